// A display for tests that open real windows: the one in DISPLAY, else an Xvfb server this process starts
// (and stops). The SDL video driver is set to X11 for the process.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// Gives a test an X display for as long as an XvfbDisplay object lives. The constructor does the
// work: it takes DISPLAY as it finds it, or tries server numbers until one has its socket. Callers
// must check ok() first. The destructor ends only a server started here, since pid_ stays 0
// otherwise.
extern char** environ;

class XvfbDisplay {
 public:
  XvfbDisplay() {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    const char* d = std::getenv("DISPLAY");
    if (d && *d) {
      ok_ = true;
      return;
    }
    // The process id spreads the starting number, so that test processes running together rarely
    // collide: pid 1234 tries 124, 131, 138 and so on.
    for (int n = 90 + getpid() % 400; n < 990 && !ok_; n += 7) {
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      struct stat st;
      if (stat(lock.c_str(), &st) == 0) continue;
      const std::string display = ":" + std::to_string(n);
      const char* argv[] = {"Xvfb", display.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", nullptr};
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", 0x1 /* O_WRONLY */, 0);
      const int rc = posix_spawnp(&pid_, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
      posix_spawn_file_actions_destroy(&fa);
      if (rc != 0) return;
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      // At most 200 waits of 20 ms, about 4 seconds.
      for (int i = 0; i < 200; ++i) {
        if (stat(socket.c_str(), &st) == 0) {
          setenv("DISPLAY", display.c_str(), 1);
          ok_ = true;
          break;
        }
        int status;
        // The server has exited and is now reaped, so pid_ is cleared to keep stop() from
        // signalling a stale id.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = 0;
          break;
        }
        usleep(20000);
      }
      if (!ok_ && pid_ > 0) stop();
    }
  }
  ~XvfbDisplay() { stop(); }
  bool ok() const { return ok_; }

 private:
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
      unsetenv("DISPLAY");
    }
    pid_ = 0;
  }
  pid_t pid_ = 0;
  bool ok_ = false;
};
