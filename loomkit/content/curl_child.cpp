// The system's curl as a child process: an argument vector (no shell), https only, the answer size capped while it
// arrives, a deadline after which the child is killed and reaped, and the HTTP code read from its standard output.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"
#include "loomkit/shell/file_write.h"

extern char** environ;

using namespace content;

namespace {

int64_t now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool url_char_ok(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '/' || c == '-';
}

int64_t file_size_of(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 ? int64_t(st.st_size) : 0;
}

// A new file at path, never through a link: whatever is at its name is removed first, and something that appears
// there meanwhile makes the open fail.
int create_new_file(const char* path, mode_t mode) {
  ::unlink(path);
  return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

// run_curl with the code file already open; the descriptor is closed.
bool run_curl_to(const char* curl_path, const char* url, const char* output_path, int code_fd,
                 const CurlLimits& limits) {
  std::string max_size = std::to_string(limits.max_bytes);
  // "-q" first: no ~/.curlrc may add options to this command line.
  const char* argv[] = {curl_path, "-q", "-s", "-S", "-L", "--max-time", "20", "--proto", "=https",
                        "--proto-redir", "=https", "--max-filesize", max_size.c_str(), "-o", output_path, "-w",
                        "%{http_code}", "--url", url, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, code_fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, curl_path, &actions, &attr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(code_fd);
  if (rc != 0) return false;

  int64_t deadline = now_ms() + limits.timeout_ms;
  int status = 0;
  bool killed = false;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return false;
    // Too large (an answer without a length passes curl's own cap) or too slow: kill and reap.
    if (now_ms() >= deadline || uint64_t(file_size_of(output_path)) > limits.max_bytes) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      killed = true;
      break;
    }
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  // The last bytes may have arrived between two looks: the size is checked once more after the end.
  if (uint64_t(file_size_of(output_path)) > limits.max_bytes) return false;
  return !killed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool run_curl(const char* curl_path, const char* url, const char* output_path, const char* code_path,
              const CurlLimits& limits) {
  if (empty(curl_path) || empty(url) || empty(output_path) || empty(code_path)) return false;
  const int code_fd = create_new_file(code_path, 0600);
  return code_fd >= 0 && run_curl_to(curl_path, url, output_path, code_fd, limits);
}

int curl_fetch(const char* curl_path, const char* url, const char* output_path, const CurlLimits& limits) {
  if (!url || std::strncmp(url, "https://", 8) != 0 || !url[8] || std::strlen(url) > 447) return 2;
  for (const char* p = url + 8; *p; ++p)
    if (!url_char_ok(*p)) return 2;
  if (empty(output_path) || std::strlen(output_path) >= 1040) return 2;
  return curl_download(curl_path, url, output_path, limits);
}

int curl_download(const char* curl_path, const char* url, const char* output_path, const CurlLimits& limits) {
  if (empty(curl_path) || empty(url) || empty(output_path)) return 2;
  // The answer goes into a file made new here, the HTTP code into a temporary of its own: neither is ever
  // written through a link planted at its name.
  const int out_fd = create_new_file(output_path, 0666);
  if (out_fd < 0) return 2;
  ::close(out_fd);
  std::string code_path;
  const int code_fd = launcher_create_temporary(std::string(output_path) + ".code", 0600, &code_path);
  if (code_fd < 0) {
    ::unlink(output_path);
    return 2;
  }
  bool ran = run_curl_to(curl_path, url, output_path, code_fd, limits);
  char code[9] = {};
  std::string head;
  const ssize_t got = launcher_read_head(code_path.c_str(), 8, &head) == LauncherFileResult::kOk
                          ? static_cast<ssize_t>(head.size())
                          : 0;
  std::memcpy(code, head.data(), head.size());
  ::unlink(code_path.c_str());
  bool valid = got >= 3 && std::isdigit(uint8_t(code[0])) && std::isdigit(uint8_t(code[1])) &&
               std::isdigit(uint8_t(code[2])) && (got == 3 || !std::isdigit(uint8_t(code[3])));
  int http = valid ? (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0') : 0;
  if (ran && http == 200) return 0;
  ::unlink(output_path);
  return ran && http == 404 ? 1 : 2;
}

std::string curl_system_path() {
  static const char* const kPlaces[] = {"/usr/bin/curl", "/bin/curl", "/usr/local/bin/curl"};
  for (const char* p : kPlaces) {
    struct stat st;
    if (::stat(p, &st) == 0 && S_ISREG(st.st_mode) && ::access(p, X_OK) == 0) return p;
  }
  return std::string();
}

int curl_fetch_system(void*, const char* url, const char* output_path) {
  std::string curl = curl_system_path();
  if (curl.empty()) return 3;
  return curl_fetch(curl.c_str(), url, output_path);
}
