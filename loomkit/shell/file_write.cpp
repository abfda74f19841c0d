// Whole-file replacement for every launcher file: exclusive temporary beside the target, data synced, rename,
// folder synced; and the clean-up of temporaries that a killed run left behind.
#include "loomkit/shell/file_write.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

namespace {

std::atomic<LauncherWriteStepHook> g_step_hook{nullptr};
std::atomic<unsigned> g_counter{0};

// False when a test's hook fails the write at this step.
bool step(const std::string& target, int n) {
  const LauncherWriteStepHook hook = g_step_hook.load();
  if (!hook || hook(target.c_str(), n)) return true;
  errno = EIO;
  return false;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void sync_folder(const std::string& path) {
  const int d = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return;
  ::fsync(d);
  ::close(d);
}

bool write_all(int fd, const unsigned char* p, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The file that is replaced: a link's target when links are followed and it resolves, else the path itself.
std::string target_of(const char* path, unsigned flags) {
  struct stat st;
  if ((flags & kWriteReplaceLink) || ::lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char real[PATH_MAX];
  // A dangling link is replaced itself: it may have been planted to point the write elsewhere.
  return ::realpath(path, real) ? std::string(real) : std::string(path);
}

// "<target>.tmp-<pid>-l<n>": the writer's pid is in the name, for the clean-up of a later run.
std::string temp_name(const std::string& target) {
  return target + ".tmp-" + std::to_string(static_cast<long>(::getpid())) + "-l" + std::to_string(g_counter++);
}

// A number as std::to_string writes it (digits, no leading zero) of at most limit: the text after it, or null.
const char* plain_number(const char* p, unsigned long limit, unsigned long* value) {
  if (!std::isdigit(static_cast<unsigned char>(*p))) return nullptr;
  unsigned long v = 0;
  const char* start = p;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    v = v * 10 + static_cast<unsigned long>(*p - '0');
    if (v > limit) return nullptr;
  }
  if (*start == '0' && p - start > 1) return nullptr;
  *value = v;
  return p;
}

// The writer's pid of a temporary named exactly as temp_name names it, "<file>.tmp-<pid>-l<n>"; else 0.
long temp_writer_pid(const char* name) {
  const char* tag = std::strstr(name, ".tmp-");
  if (!tag || tag == name) return 0;
  for (const char* next; (next = std::strstr(tag + 1, ".tmp-")) != nullptr;) tag = next;
  unsigned long pid = 0, n = 0;
  const char* p = plain_number(tag + 5, INT_MAX, &pid);
  if (!p || pid == 0 || std::strncmp(p, "-l", 2) != 0) return 0;
  p = plain_number(p + 2, UINT_MAX, &n);
  return p && *p == '\0' ? static_cast<long>(pid) : 0;
}

// When this process started, near enough: a temporary changed since then is not a killed run's.
const time_t g_started = ::time(nullptr);

bool fail(LauncherWriteError* why, int error, bool renaming = false) {
  if (why) {
    why->error = error ? error : EIO;
    why->rename_failed = renaming;
  }
  errno = error ? error : EIO;
  return false;
}

}  // namespace

void launcher_write_set_step_hook(LauncherWriteStepHook hook) { g_step_hook.store(hook); }

bool launcher_is_temporary_name(const char* name) { return name && temp_writer_pid(name) != 0; }

void launcher_sweep_folder_once(const char* folder) {
  if (!folder || !*folder) return;
  std::string dir = folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Never destroyed: writers run from exit handlers too.
  static std::mutex& lock = *new std::mutex;
  static std::set<std::string>& swept = *new std::set<std::string>;
  const std::lock_guard<std::mutex> hold(lock);
  if (swept.insert(dir).second) launcher_remove_stale_temporaries(dir.c_str());
}

int launcher_create_temporary(const std::string& target, unsigned mode, std::string* name) {
  launcher_sweep_folder_once(folder_of(target).c_str());
  // Never through something already at the temporary's name: O_EXCL refuses it, links included.
  for (int attempt = 0; attempt < 16; ++attempt) {
    *name = temp_name(target);
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool launcher_write_file_atomic(const char* path, const void* data, size_t length, unsigned flags,
                                LauncherWriteError* why) {
  if (why) *why = LauncherWriteError{};
  if (!path || !*path) return fail(why, ENOENT);
  if (!data && length > 0) return fail(why, EINVAL);
  const std::string target = target_of(path, flags);
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && (flags & kWriteCreateOnly)) return fail(why, EEXIST);
  // A device, pipe or socket is never replaced; a folder makes the rename fail below.
  if (exists && !S_ISREG(old.st_mode) && !S_ISDIR(old.st_mode)) return fail(why, EINVAL);
  std::string temp;
  const int fd = launcher_create_temporary(target, exists ? 0600 : 0666, &temp);
  if (fd < 0) return fail(why, errno);
  const auto* bytes = static_cast<const unsigned char*>(data);
  const size_t half = length / 2;
  bool ok = step(target, 1) && (!exists || !S_ISREG(old.st_mode) || ::fchmod(fd, old.st_mode & 07777) == 0) && write_all(fd, bytes, half) &&
            step(target, 2) && write_all(fd, bytes + half, length - half) && ::fsync(fd) == 0;
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && !step(target, 3)) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return fail(why, error);
  }
  // rename replaces the file in one step; link() refuses a path that appeared meanwhile.
  const bool placed = (flags & kWriteCreateOnly) ? ::link(temp.c_str(), target.c_str()) == 0
                                                 : ::rename(temp.c_str(), target.c_str()) == 0;
  if (!placed || (flags & kWriteCreateOnly)) {
    error = errno;
    ::unlink(temp.c_str());
    if (!placed) return fail(why, error, true);
  }
  step(target, 4);
  sync_folder(target);
  step(target, 5);
  return true;
}

int launcher_remove_stale_temporaries(const char* folder) {
  if (!folder || !*folder) return 0;
  const std::string dir = folder;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  const std::string prefix = dir.back() == '/' ? dir : dir + "/";
  int removed = 0;
  while (const dirent* e = ::readdir(d)) {
    const long pid = temp_writer_pid(e->d_name);
    if (pid == 0 || pid == static_cast<long>(::getpid())) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;  // its writer still runs
    const std::string path = prefix + e->d_name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_mtime >= g_started) continue;
    if (::unlink(path.c_str()) == 0) {
      std::fprintf(stderr, "[launcher] removed stale temporary %s\n", path.c_str());
      ++removed;
    }
  }
  ::closedir(d);
  return removed;
}
