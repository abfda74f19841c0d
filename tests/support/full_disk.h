// A full file system of the test's own: a small tmpfs mounted in a child process's private namespaces (no root
// needed where user namespaces are allowed), filled to its last block while inodes stay free, as a disk that
// still takes new empty files but no more bytes.
#pragma once
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace full_disk_detail {

inline bool write_text(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// In the child: its own user and mount namespaces, the tmpfs over folder, the files `prepare` makes, then the
// rest of the space taken by one file. Empty, or why it could not be made.
inline std::string mount_full(const std::string& folder, const std::function<void(const std::string&)>& prepare) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  if (!write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
      !write_text("/proc/self/setgroups", "deny\n") ||
      !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
    return "the namespace's user map could not be written";
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("private mounts: ") + std::strerror(errno);
  if (mount("full", folder.c_str(), "tmpfs", 0, "size=64k,nr_inodes=64") != 0)
    return std::string("tmpfs: ") + std::strerror(errno);
  prepare(folder);
  const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::string("filler: ") + std::strerror(errno);
  static const char block[4096] = {};
  while (write(fd, block, sizeof block) > 0) {}
  while (write(fd, block, 1) > 0) {}
  const int err = errno;
  close(fd);
  return err == ENOSPC ? "" : std::string("filling: ") + std::strerror(err);
}

}  // namespace full_disk_detail

// What happened in the child: `unavailable` when the file system could not be made here (then `said` says why),
// else `said` is what `check` answered (empty when all was as it should be).
struct FullDiskRun {
  bool unavailable = false;
  std::string said;
};

// Runs check in a child process over folder (an empty folder of the test's) made a full file system holding what
// prepare wrote into it first. The child's answer comes back through a pipe; the child never returns to the test.
inline FullDiskRun on_a_full_disk(const std::string& folder, const std::function<void(const std::string&)>& prepare,
                                  const std::function<std::string(const std::string&)>& check) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {true, "pipe"};
  const pid_t pid = fork();
  if (pid < 0) return {true, "fork"};
  if (pid == 0) {
    close(out[0]);
    const std::string why = full_disk_detail::mount_full(folder, prepare);
    const std::string answer = why.empty() ? "=" + check(folder) : "!" + why;
    size_t done = 0;
    while (done < answer.size()) {
      const ssize_t n = write(out[1], answer.data() + done, answer.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(out[1]);
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (answer.empty()) return {false, "the child ended without an answer"};
  return {answer[0] == '!', answer.substr(1)};
}
