// Open-file dialog through zenity, spawned with an argument vector (no shell) and read through a pipe.
#include "platform/file_dialog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <vector>

// Runs zenity as a child with its standard output on a pipe, collects the printed path until end
// of file, then reaps the child and turns its exit status into the result. The caller's path is
// cleared first and filled only when a readable file was chosen.
extern char** environ;

int platform_open_file_dialog(const char* title, const FileDialogFilter* filters, int filter_count, std::string* path) {
  path->clear();
  std::vector<std::string> args = {"zenity", "--file-selection", std::string("--title=") + title};
  for (int i = 0; i < filter_count; ++i) {
    std::string pats = filters[i].patterns;
    // Zenity wants blanks between patterns, so "*.bin;*.md" becomes "*.bin *.md".
    for (char& c : pats)
      if (c == ';') c = ' ';
    if (pats == "*.*") pats = "*";
    args.push_back(std::string("--file-filter=") + filters[i].name + " | " + pats);
  }
  std::vector<char*> argv;
  // These pointers refer into the strings of args, which must stay unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 0;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "zenity", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // While the parent held this write end, the read loop would never see end of file.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return rc == ENOENT ? -1 : 0;
  }
  std::string out;
  char buf[512];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      // Once 4096 bytes are stored, further output is read but dropped, so the child cannot block
      // on a full pipe.
      if (out.size() < 4096) out.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (!WIFEXITED(status)) return 0;
  if (WEXITSTATUS(status) == 127) return -1;  // the exec itself failed
  if (WEXITSTATUS(status) != 0) return 0;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (out.empty() || access(out.c_str(), R_OK) != 0) return 0;
  *path = out;
  return 1;
}
