// An X display for the OpenGL tests: DISPLAY when one is set, else an Xvfb of this process (it ends with it).
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

// ":N", or empty when no display could be had. Sets DISPLAY for this process. Safe to call from any thread.
inline std::string test_x_display() {
  static std::mutex lock;
  static std::string display;
  static pid_t server = 0;
  const std::lock_guard<std::mutex> hold(lock);
  if (!display.empty()) return display;
  if (const char* d = std::getenv("DISPLAY"); d && *d) return display = d;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  const pid_t parent = getpid();
  server = fork();
  if (server == 0) {
    // The server dies with this process; it writes its display number to fd 3 once it listens.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    dup2(fds[1], 3);
    // -noreset: the server would reset when its last client leaves and refuse the next one meanwhile.
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset", nullptr);
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  // Read until the number's line ends, or until the end of file of a server that could not start.
  char c = 0;
  while (server > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
    server = 0;
    return {};
  }
  display = ":" + number;
  setenv("DISPLAY", display.c_str(), 1);
  std::atexit([] {
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
  });
  return display;
}
