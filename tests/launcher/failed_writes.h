// Test helpers around the launcher's files: writes that fail as on a full disk, the writer's temporaries left
// in a folder, file permissions that bind root too, and a writer killed at each step of its write.
#pragma once
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "loomkit/shell/file_write.h"
#include "support/files.h"
#include "support/run_process.h"

// Launcher writes that fail while in scope: every write, or only those of one file name.
class FailedWrites {
 public:
  explicit FailedWrites(std::string name = "") {
    name_() = std::move(name);
    launcher_write_set_step_hook(&hook);
  }
  ~FailedWrites() { launcher_write_set_step_hook(nullptr); }
  FailedWrites(const FailedWrites&) = delete;
  FailedWrites& operator=(const FailedWrites&) = delete;

 private:
  static std::string& name_() {
    static std::string name;
    return name;
  }
  static bool hook(const char* target, int step) {
    const std::string t = target,& n = name_();
    const bool named = n.empty() || (t.size() >= n.size() && t.compare(t.size() - n.size(), n.size(), n) == 0);
    return step != 1 || !named;
  }
};

// The launcher writer's temporaries in a folder (none should outlive a write, failed or not).
inline int temporaries_in(const std::filesystem::path& folder) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    n += launcher_is_temporary_name(e.path().filename().c_str());
  return n;
}

// While in scope, file permissions bind this thread as any user's (root's override of them is dropped).
class PermissionsApply {
 public:
  PermissionsApply() {
    if (syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    ok_ = syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~PermissionsApply() {
    if (ok_) syscall(SYS_capset, &header_, saved_);
  }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool ok_ = false;
};

// ---- kill -9 during a launcher writer -------------------------------------------------------------------------------

// A folder of the test's own, removed afterwards; d / "name" is a file in it.
struct WriteFolder : TempDir {
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// One writer of the launcher: the file it changes, what is there before, and the change.
struct KilledWriter {
  const char* name;
  const char* file;
  std::string before;
  std::function<void(const WriteFolder&)> write;
};

// The writer's child process: the step hook, for writes of the watched file only, either stops at one step (it
// tells the parent through the pipe and waits there for ever, to be killed) or, with step 0, sends the file's
// contents each time a write of it is complete.
struct KilledWriterChild {
  static int& stop() {
    static int n;
    return n;
  }
  static int& fd() {
    static int n;
    return n;
  }
  static std::string& file() {
    static std::string name;
    return name;
  }
  static bool hook(const char* target, int step) {
    const std::string t = target, tail = "/" + file();
    if (t.size() < tail.size() || t.compare(t.size() - tail.size(), tail.size(), tail) != 0) return true;
    if (stop() == 0 && step == 4) {
      const std::string now = read_file_text(t);
      const uint32_t n = static_cast<uint32_t>(now.size());
      if (::write(fd(), &n, sizeof n) != sizeof n || ::write(fd(), now.data(), n) != static_cast<ssize_t>(n)) _exit(3);
    } else if (step == stop()) {
      const char c = static_cast<char>(step);
      if (::write(fd(), &c, 1) == 1)
        for (;;) ::pause();
    }
    return true;
  }
};

// Runs the write in a child. With a step: stopped there and killed; false when it never got there (the write did
// not go through the launcher's writer). With step 0: to its end; *states receives the file after each write.
inline bool run_killed_writer(const KilledWriter& w, const WriteFolder& d, int stop,
                              std::vector<std::string>* states = nullptr) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    KilledWriterChild::stop() = stop;
    KilledWriterChild::fd() = pipe_fds[1];
    KilledWriterChild::file() = w.file;
    launcher_write_set_step_hook(&KilledWriterChild::hook);
    w.write(d);
    _exit(0);
  }
  ::close(pipe_fds[1]);
  bool reached = false;
  if (stop == 0) {
    uint32_t n = 0;
    while (::read(pipe_fds[0], &n, sizeof n) == sizeof n) {
      std::string state(n, '\0');
      size_t got = 0;
      for (ssize_t r; got < n && (r = ::read(pipe_fds[0], state.data() + got, n - got)) > 0;) got += size_t(r);
      if (states) states->push_back(state);
    }
  } else {
    char got = 0;
    reached = ::read(pipe_fds[0], &got, 1) == 1 && got == stop;  // EOF: the child ended first
    if (reached) ::kill(child, SIGKILL);
  }
  ::close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return stop == 0 ? WIFEXITED(status) && WEXITSTATUS(status) == 0 : reached;
}

// Each write, killed at each step of the launcher's writer, leaves the old file or one its whole run leaves, and the
// next start removes what the killed run left.
inline void expect_kills_leave_old_or_new(const KilledWriter& w) {
  // The files the write leaves whole, one after each of its writes of the file.
  WriteFolder fresh;
  write_file_text(fresh / w.file, w.before);
  std::vector<std::string> whole;
  ASSERT_TRUE(run_killed_writer(w, fresh, 0, &whole));
  ASSERT_FALSE(whole.empty()) << "the writer does not write through the launcher's writer";
  ASSERT_EQ(whole.back(), read_file_text(fresh / w.file));
  ASSERT_NE(whole.back(), w.before) << "the write changes the file";
  whole.push_back(w.before);
  for (int step = 1; step <= 4; ++step) {
    SCOPED_TRACE("killed at step " + std::to_string(step));
    WriteFolder d;
    write_file_text(d / w.file, w.before);
    ASSERT_TRUE(run_killed_writer(w, d, step));
    const std::string now = read_file_text(d / w.file);
    if (step < 4)
      EXPECT_EQ(now, w.before) << "the first write had not put its file in place";
    else
      EXPECT_NE(std::find(whole.begin(), whole.end(), now), whole.end()) << now;
    // The next start, later on, removes what the killed run left.
    for (const auto& e : std::filesystem::directory_iterator(d.path))
      std::filesystem::last_write_time(e.path(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    launcher_remove_stale_temporaries(d.path.c_str());
    EXPECT_EQ(temporaries_in(d.path), 0);
  }
}
