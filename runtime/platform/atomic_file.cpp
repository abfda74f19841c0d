// Atomic file writer over POSIX: O_EXCL temporary, fflush + fsync, rename (or renameat2 without replace).
#include "platform/atomic_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>

struct AtomicWriteStream {
  std::string target;    // full path
  std::string name;      // the file being written (temporary, or the target in direct mode)
  FILE* file = nullptr;  // modes 0 and 1
  int fd = -1;           // direct mode
  uint64_t capacity = 0;
  uint64_t written = 0;
  int mode = 0;
  bool failed = false;
  bool owns_file = false;  // delete the file when the write does not complete
  dev_t dev = 0;           // the temporary made (removed only while its name still holds it)
  ino_t ino = 0;
};

namespace {

constexpr int kAttempts = 16;  // names tried for one temporary

std::atomic<AtomicWriteFault> g_fault{nullptr};

int step_fault(const AtomicWriteStream* s, int step) {
  const AtomicWriteFault fault = g_fault.load();
  return fault ? fault(s->target.c_str(), step) : 0;
}

bool valid_utf8(const char* s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    unsigned c = *p;
    int extra;
    uint32_t cp;
    if (c < 0x80) {
      ++p;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    ++p;
    for (int i = 0; i < extra; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (*p & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  }
  return true;
}

bool full_path(const char* path, std::string& out) {
  if (path[0] == '/') {
    out = path;
    return true;
  }
  char* cwd = getcwd(nullptr, 0);
  if (!cwd) return false;
  out = cwd;
  std::free(cwd);
  if (out.empty() || out.back() != '/') out += '/';
  out += path;
  return true;
}

// Makes the rename itself durable; the new contents are already in place, so a failure here is not one of
// the write.
std::string parent_dir(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void sync_parent_dir(const std::string& path) {
  const std::string dir = parent_dir(path);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

bool rename_no_replace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // file systems without renameat2 flags: a hard link fails when the target exists
  if (link(from, to) != 0) return false;
  unlink(from);
  return true;
}

// When this process started (wall-clock seconds); now when /proc cannot tell.
time_t process_start_time() {
  const time_t now = time(nullptr);
  long long boot = -1;
  if (std::FILE* f = std::fopen("/proc/stat", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "btime %lld", &boot) == 1) break;
    std::fclose(f);
  }
  unsigned long long ticks = 0;
  bool have_ticks = false;
  if (std::FILE* f = std::fopen("/proc/self/stat", "r")) {
    char text[1024];
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    // Field 22 (start time in clock ticks since boot); the name in field 2 may hold blanks, so count after ")".
    if (const char* p = std::strrchr(text, ')')) {
      have_ticks =
          std::sscanf(p + 1, "%*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
                      &ticks) == 1;
    }
  }
  const long hz = sysconf(_SC_CLK_TCK);
  if (boot < 0 || !have_ticks || hz <= 0) return now;
  return static_cast<time_t>(boot + static_cast<long long>(ticks / static_cast<unsigned long long>(hz)));
}

// A number as std::to_string writes it (digits, no leading zero) of at most limit: the text after it, or null.
const char* plain_number(const char* p, long long limit, long* value) {
  if (!std::isdigit(static_cast<unsigned char>(*p))) return nullptr;
  long long v = 0;
  const char* start = p;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    v = v * 10 + (*p - '0');
    if (v > limit) return nullptr;
  }
  if (*start == '0' && p - start > 1) return nullptr;
  *value = static_cast<long>(v);
  return p;
}

// A temporary's tail exactly as this program's writers make it: this writer's "0x<address in lower-case
// hexadecimal>-<attempt>", or the launcher's "l<n>" (it runs in this process and writes into the same folders).
bool writer_tail(const char* tail) {
  long n = 0;
  if (tail[0] == 'l') {
    const char* end = plain_number(tail + 1, UINT_MAX, &n);
    return end && *end == '\0';
  }
  if (tail[0] != '0' || tail[1] != 'x' || tail[2] == '0') return false;
  const char* p = tail + 2;
  while (std::isdigit(static_cast<unsigned char>(*p)) || (*p >= 'a' && *p <= 'f')) ++p;
  if (p == tail + 2 || *p != '-') return false;
  const char* end = plain_number(p + 1, kAttempts - 1, &n);
  return end && *end == '\0';
}

// The writer's pid of a temporary named exactly "<file>.tmp-<pid>-<tail>", else 0.
long temp_writer_pid(const char* name) {
  const char* tag = std::strstr(name, ".tmp-");
  if (!tag || tag == name) return 0;
  for (const char* next; (next = std::strstr(tag + 1, ".tmp-")) != nullptr;) tag = next;
  long pid = 0;
  const char* end = plain_number(tag + 5, INT_MAX, &pid);
  return end && pid > 0 && *end == '-' && writer_tail(end + 1) ? pid : 0;
}

bool process_running(long pid) { return pid != getpid() && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// Why the rename of a temporary over target would be refused: a folder there cannot be replaced by a file.
int rename_refusal(const std::string& target) {
  struct stat st;
  return lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? EISDIR : 0;
}

// Closes and frees the stream, keeping errno; the temporary goes only while its name still holds the file made.
void close_and_free(AtomicWriteStream* s) {
  const int err = errno;
  if (s->file) std::fclose(s->file);
  if (s->fd >= 0) close(s->fd);
  struct stat now;
  if (s->owns_file && lstat(s->name.c_str(), &now) == 0 && now.st_dev == s->dev && now.st_ino == s->ino)
    unlink(s->name.c_str());
  delete s;
  errno = err;
}

}  // namespace

AtomicWriteStream* atomic_write_open(const char* path, uint64_t capacity, int mode) {
  if (!path || !*path || !valid_utf8(path) || mode < kAtomicReplace || mode > kAtomicTrial) {
    errno = EINVAL;
    return nullptr;
  }
  AtomicWriteStream* s = new (std::nothrow) AtomicWriteStream;
  if (!s) return nullptr;
  if (!full_path(path, s->target)) {
    delete s;
    return nullptr;
  }
  s->capacity = capacity;
  s->mode = mode;
  if (mode == kAtomicDirect) {
    s->fd = open(s->target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (s->fd < 0) {
      delete s;
      return nullptr;
    }
    s->name = s->target;
    return s;
  }
  const int fd = atomic_create_temporary(s->target, s, &s->name);
  if (fd < 0) {
    delete s;
    return nullptr;
  }
  struct stat made;
  if (fstat(fd, &made) != 0) {
    // Its identity unknown, the name is not removed here; a later start sweeps it as a stale temporary.
    const int err = errno;
    close(fd);
    delete s;
    errno = err;
    return nullptr;
  }
  s->owns_file = true;
  s->dev = made.st_dev;
  s->ino = made.st_ino;
  s->file = fdopen(fd, "wb");
  if (!s->file) {
    s->fd = fd;
    close_and_free(s);
    return nullptr;
  }
  return s;
}

bool atomic_write_append(AtomicWriteStream* s, const void* data, size_t length) {
  if (!s) return false;
  if (s->failed) return false;
  if (length > s->capacity - s->written || (length > 0 && !data)) {
    s->failed = true;
    return false;
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (s->mode == kAtomicDirect) {
    size_t done = 0;
    while (done < length) {
      ssize_t n = write(s->fd, p + done, length - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        s->failed = true;
        return false;
      }
      done += size_t(n);
    }
  } else if (length > 0 && std::fwrite(p, 1, length, s->file) != length) {
    s->failed = true;
    return false;
  }
  s->written += length;
  return true;
}

bool atomic_write_commit(AtomicWriteStream* s) {
  if (!s) return false;
  if (s->failed) {
    close_and_free(s);  // errno as the failed append left it
    return false;
  }
  int err = 0;
  if (s->mode == kAtomicDirect) {
    err = step_fault(s, kAtomicStepWritten);
    if (!err && fsync(s->fd) != 0) err = errno;
    if (close(s->fd) != 0 && !err) err = errno;
    s->fd = -1;
    if (!err) err = step_fault(s, kAtomicStepSynced);
    delete s;
    if (err) errno = err;
    return err == 0;
  }
  errno = 0;
  if (std::fflush(s->file) != 0 || std::ferror(s->file)) err = errno ? errno : EIO;
  if (!err) err = step_fault(s, kAtomicStepWritten);
  const bool synced = s->mode != kAtomicReplaceUnsynced;
  if (!err && synced && fsync(fileno(s->file)) != 0) err = errno;
  if (std::fclose(s->file) != 0 && !err) err = errno;
  s->file = nullptr;
  if (!err) err = step_fault(s, kAtomicStepSynced);
  if (!err) err = step_fault(s, kAtomicStepRenamed);
  if (!err && s->mode == kAtomicTrial) {
    err = rename_refusal(s->target);
  } else if (!err) {
    const bool renamed = s->mode == kAtomicCreateOnly ? rename_no_replace(s->name.c_str(), s->target.c_str())
                                                      : rename(s->name.c_str(), s->target.c_str()) == 0;
    if (!renamed) {
      err = errno;
    } else {
      s->owns_file = false;
      if (synced) sync_parent_dir(s->target);
    }
  }
  if (err) errno = err;
  close_and_free(s);
  return err == 0;
}

void atomic_write_abort(AtomicWriteStream* s) {
  if (s) close_and_free(s);
}

void atomic_sync_parent_dir(const char* path) {
  if (path) sync_parent_dir(path);
}

std::FILE* atomic_write_stream_file(AtomicWriteStream* s) { return s ? s->file : nullptr; }

const char* atomic_write_file_name(const AtomicWriteStream* s) { return s ? s->name.c_str() : ""; }

int atomic_create_temporary(const std::string& target, const void* tag, std::string* name) {
  atomic_sweep_folder_once(parent_dir(target).c_str());
  char tail[64];
  for (int i = 0; i < kAttempts; ++i) {
    std::snprintf(tail, sizeof tail, "-0x%" PRIxPTR "-%d", reinterpret_cast<uintptr_t>(tag), i);
    *name = target + ".tmp-" + std::to_string(static_cast<long>(getpid())) + tail;
    const int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

std::string atomic_replaced_file(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out = real;
  std::free(real);
  return out;
}

void atomic_sweep_folder_once(const char* dir) {
  if (!dir || !*dir) return;
  std::string folder = dir;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Never destroyed: writers run from exit handlers too.
  static std::mutex& lock = *new std::mutex;
  static std::set<std::string>& swept = *new std::set<std::string>;
  const std::lock_guard<std::mutex> hold(lock);
  if (swept.insert(folder).second) atomic_remove_stale_temporaries(folder.c_str());
}

int atomic_remove_stale_temporaries(const char* dir) {
  DIR* d = dir && *dir ? opendir(dir) : nullptr;
  if (!d) return 0;
  const time_t started = process_start_time();
  std::string folder = dir;
  if (folder.back() != '/') folder += '/';
  int removed = 0;
  while (dirent* e = readdir(d)) {
    const long pid = temp_writer_pid(e->d_name);
    if (pid == 0 || process_running(pid)) continue;
    const std::string path = folder + e->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_mtime >= started) continue;
    if (unlink(path.c_str()) == 0) {
      std::fprintf(stderr, "[files] removed stale temporary %s\n", path.c_str());
      ++removed;
    }
  }
  closedir(d);
  return removed;
}

bool write_file_atomic_mode(const char* path, const void* data, size_t length, int mode) {
  if (!data && length > 0) {
    errno = EINVAL;
    return false;
  }
  AtomicWriteStream* s = atomic_write_open(path, length, mode);
  if (!s) return false;
  if (!atomic_write_append(s, data, length)) {
    close_and_free(s);
    return false;
  }
  return atomic_write_commit(s);
}

bool write_file_atomic(const char* path, const void* data, size_t length) {
  return write_file_atomic_mode(path, data, length, kAtomicReplace);
}

int write_file_whole(const char* path, const void* data, size_t length, int mode) {
  if (!path || (!data && length > 0) || (mode != kAtomicReplace && mode != kAtomicReplaceUnsynced)) {
    errno = EINVAL;
    return 1;
  }
  const std::string target = atomic_replaced_file(path);
  struct stat st;
  if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    std::FILE* f = std::fopen(target.c_str(), "wb");
    if (!f) return 1;
    errno = 0;
    bool ok = std::fwrite(data, 1, length, f) == length && std::fflush(f) == 0;
    const int err = errno;
    ok = std::fclose(f) == 0 && ok;
    if (!ok && err) errno = err;
    return ok ? 0 : 2;
  }
  AtomicWriteStream* s = atomic_write_open(target.c_str(), length, mode);
  if (!s) return 1;
  if (!atomic_write_append(s, data, length)) {
    close_and_free(s);
    return 2;
  }
  return atomic_write_commit(s) ? 0 : 2;
}

void atomic_write_set_fault(AtomicWriteFault fault) { g_fault.store(fault); }
