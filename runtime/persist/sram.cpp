// Battery-RAM persistence: load at start-up, change detection per tick, background and final writes.
#include "persist/sram.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/base.h"
#include "core/core.h"
#include "diag/diag.h"
#include "platform/platform.h"

SramState g_sram;

namespace {

// The largest foreign file kept as a backup before the first write; a larger one turns battery saves off.
constexpr size_t kSramBackupMax = size_t{64} << 20;

SramWriteFn g_write_override;
SramStatusFn g_status;
std::string g_write_problem;  // the last failure: file, reason, what is kept
uint8_t* g_startup_copy;
uint32_t g_startup_size;
bool g_startup_copy_taken;
bool g_exit_flush_registered;

uint8_t* sram_bytes() { return g_machine.bus.sram; }

size_t sram_length() {
  const BusBlock& b = g_machine.bus;
  if (!b.sram_present) return 0;
  return b.sram_size < kSramMax ? b.sram_size : kSramMax;
}

// While a report is played back its own battery RAM rules and nothing goes to disk.
bool sram_diagnosing() { return g_replay.diagnosis_running; }

SramWriteFn sram_writer() { return g_write_override ? g_write_override : sram_write_file_cb; }

void sram_replace_flusher(const uint8_t* committed, size_t length) {
  sram_flusher_free(g_sram.flusher);
  g_sram.flusher = sram_flusher_create(g_sram.path, committed, length, sram_writer());
  sram_flusher_set_done(g_sram.flusher, sram_flush_done, nullptr);
}

const char* file_name_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Battery saves off for the run (said on standard error by the caller): the player is told too, with the file's
// name and why, unless the file would not have been used anyway (a report played back, a benchmark).
void sram_turn_off(const std::string& detail) {
  g_sram.active = false;
  g_sram.dirty = false;
  if (sram_diagnosing() || g_sram.benchmark) return;
  g_write_problem = detail;
  if (g_status) g_status(kSramOffStatus);
}

// Loads the file into the battery RAM when it has exactly the cartridge's size; false turns persistence off
// (a file that exists but cannot be read is never overwritten).
bool sram_read_file(const char* path, uint8_t* sram, size_t size) {
  const auto refused = [path](const std::string& why) {
    std::fprintf(stderr, "[SRAM] cannot open %s (%s); save file left untouched, battery saves off\n", path,
                 why.c_str());
    sram_turn_off(std::string(file_name_of(path)) + ": " + why + "; the file is left as it is.");
    return false;
  };
  std::string why;
  std::FILE* f = open_regular_file(path, "rb", &why);
  if (!f) {
    if (errno == ENOENT || errno == ENOTDIR) {
      std::fprintf(stderr, "[SRAM] no save file yet (%s) - starting fresh\n", path);
      return true;
    }
    return refused(why);
  }
  struct stat st;
  if (fstat(fileno(f), &st) != 0) {
    why = std::strerror(errno);
    std::fclose(f);
    return refused(why);
  }
  const long file_size = static_cast<long>(st.st_size);
  if (static_cast<uint64_t>(st.st_size) != size) {
    std::fprintf(stderr,
                 "[SRAM] IGNORING %s - file %ld B != cart SRAM %zu B (truncated/oversized/foreign); starting fresh\n",
                 path, file_size, size);
    std::fclose(f);
    g_sram.backup_pending = true;
    return true;
  }
  uint8_t buffer[kSramMax] = {};
  const size_t got = std::fread(buffer, 1, size, f);
  const bool whole = got == size && std::fgetc(f) == EOF && std::feof(f) && !std::ferror(f);
  std::fclose(f);
  if (whole) std::memcpy(sram, buffer, size);
  g_sram.loaded_at_start = whole;
  std::fprintf(stderr, "[SRAM] %s %zu/%zu bytes from %s%s\n", whole ? "loaded" : "could not load", got, size, path, "");
  return true;
}

// Copies the file found at start-up to "<name>.bak" (or ".bak1", ".bak2", ... when that exists), once, before
// anything replaces it; false when no copy could be made (the file must then not be replaced).
bool sram_backup_before_first_write() {
  if (!g_sram.backup_pending) return true;
  // Regular files only, and not without end: a FIFO or device swapped in since the start is not kept.
  std::vector<uint8_t> bytes;
  const long long got = read_regular_file(g_sram.path, bytes, kSramBackupMax);
  if (got < 0 && errno == ENOENT) {
    g_sram.backup_pending = false;  // gone meanwhile: nothing left to keep
    return true;
  }
  const bool read_ok = got >= 0 && static_cast<uint64_t>(got) <= kSramBackupMax;
  for (int i = 0; read_ok && i < 100; ++i) {
    std::string backup = std::string(g_sram.path) + ".bak" + (i ? std::to_string(i) : "");
    if (write_file_atomic_mode(backup.c_str(), bytes.data(), static_cast<size_t>(got), kAtomicCreateOnly)) {
      g_sram.backup_pending = false;
      std::fprintf(stderr, "[SRAM] kept the earlier %s as %s before replacing it\n", g_sram.path, backup.c_str());
      return true;
    }
  }
  std::fprintf(stderr, "[SRAM] cannot keep a backup of %s; battery saves off so that it is not replaced\n",
               g_sram.path);
  sram_turn_off(std::string(file_name_of(g_sram.path)) +
                ": no copy of the earlier file could be kept, so it is not replaced.");
  return false;
}

void sram_keep_startup_copy(const uint8_t* sram, size_t size) {
  if (g_startup_copy_taken) return;
  g_startup_copy_taken = true;
  g_startup_copy = static_cast<uint8_t*>(std::malloc(size));
  if (!g_startup_copy) {
    std::fputs("[feedback-replay] cannot preserve startup SRAM; recording disabled\n", stderr);
    g_replay.recording_enabled = false;
    return;
  }
  std::memcpy(g_startup_copy, sram, size);
  g_startup_size = static_cast<uint32_t>(size);
}

// A failing write is said once, on standard error and to the player (with the file, the reason and whether an
// earlier save is still there); retries stay silent until one works.
void sram_note_write_failed(const char* format) {
  if (g_sram.write_failing) return;
  g_sram.write_failing = true;
  std::fprintf(stderr, format, g_sram.path);
  const bool earlier = access(g_sram.path, F_OK) == 0;
  g_write_problem = std::string(file_name_of(g_sram.path)) + ": " + platform_write_problem(g_sram.path) +
                    (earlier ? "; previous save kept" : "; nothing saved yet");
  if (g_status) g_status(earlier ? kSramFailingStatus : kSramFailingNothingSavedStatus);
}

void sram_note_write_ok() {
  if (!g_sram.write_failing) return;
  g_sram.write_failing = false;
  std::fprintf(stderr, "[SRAM] battery saves work again: %s\n", g_sram.path);
  if (g_status) g_status(nullptr);
}

// The last chance at the end of the run: a save that still could not be written is said again.
void sram_report_unsaved() {
  if (g_sram.unsaved_reported || !g_sram.active || !g_sram.dirty || !g_sram.write_failing) return;
  g_sram.unsaved_reported = true;
  std::fprintf(stderr, "[SRAM] battery RAM not saved at exit; previous save retained: %s\n", g_sram.path);
}

// Hashes once more and writes when the battery RAM changed since the last tick or is still dirty.
void sram_final_write() {
  if (g_sram.active && !g_sram.benchmark) {
    const uint64_t h = sram_hash(sram_bytes(), sram_length());
    if (h != g_sram.last_hash) {
      g_sram.last_hash = h;
      g_sram.dirty = true;
    }
    if (g_sram.dirty) sram_flush();
  }
  sram_flush_check();
  sram_flusher_free(g_sram.flusher);
  g_sram.flusher = nullptr;
  sram_report_unsaved();
}

}  // namespace

uint64_t sram_hash(const uint8_t* bytes, size_t length) { return fnv1a64(kSramHashBasis, bytes, length); }

namespace {

// The battery file's name for a ROM path, whatever its length.
std::string battery_file_name(const char* rom_path) {
  std::string p = rom_path ? rom_path : "";
  const size_t slash = p.find_last_of("/\\");
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name + ".srm";
}

}  // namespace

bool sram_file_name(const char* rom_path, char* out, size_t out_size) {
  // At most 255 characters; a name cut to fit would be another game's battery file.
  return path_copy_whole("[SRAM] battery saves off:", battery_file_name(rom_path), out,
                         out_size < 256 ? out_size : 256);
}

void sram_load(const char* rom_path, const char* state_dir) {
  const size_t size = sram_length();
  if (size == 0) return;
  g_sram.path[0] = '\0';
  char name[256];
  if (!sram_file_name(rom_path, name, sizeof name)) {
    sram_turn_off("The battery file's name has " + std::to_string(battery_file_name(rom_path).size()) +
                  " characters, at most 255.");
  } else {
    const std::string path = std::string(state_dir ? state_dir : "") + name;
    // A ".srm" that is a link is read and written at the end of its chain: a write replaces the target's
    // contents and keeps the link.
    std::string target = path;
    if (const char* why = follow_links(target)) {
      std::fprintf(stderr, "[SRAM] cannot follow the link %s; save file left untouched, battery saves off\n",
                   path.c_str());
      sram_turn_off(std::string(name) + ": " + why + "; it is left as it is.");
      return;
    }
    if (!path_copy_whole("[SRAM] battery saves off:", target, g_sram.path, sizeof g_sram.path))
      sram_turn_off(std::string(name) + " links to a path of " + std::to_string(target.size()) +
                    " characters, at most " + std::to_string(sizeof g_sram.path - 1) + ".");
    else if (target != path)
      std::fprintf(stderr, "[SRAM] %s links to %s; saves go there\n", path.c_str(), target.c_str());
  }
  uint8_t* sram = sram_bytes();
  if (sram_diagnosing()) {
    // The report's battery RAM, never the file: nothing is read from or written to disk during a diagnosis.
    int flag = 0;
    if (replay_startup_sram(sram, static_cast<uint32_t>(size), &flag) == 0) {
      std::fputs("[feedback-replay] invalid startup SRAM attachment\n", stderr);
      runtime_fatal_exit(2);
    }
    g_sram.loaded_at_start = flag != 0;
    g_sram.active = true;
    g_sram.last_hash = sram_hash(sram, size);
    return;
  }
  if (!g_sram.path[0]) return;  // refused above: no file is ever read or written
  if (!sram_read_file(g_sram.path, sram, size)) return;
  g_sram.active = true;
  sram_keep_startup_copy(sram, size);
  g_sram.last_hash = sram_hash(sram, size);
  g_sram.change_tick = 0;
  g_sram.dirty = false;
  g_sram.outstanding = false;
  sram_replace_flusher(sram, size);
  if (!g_exit_flush_registered) {
    g_exit_flush_registered = true;
    runtime_register_exit_flush(sram_exit_flush);
  }
}

const uint8_t* sram_startup_image(uint32_t* size) {
  if (size) *size = g_startup_copy ? g_startup_size : 0;
  return g_startup_copy;
}

void sram_startup_release() {
  std::free(g_startup_copy);
  g_startup_copy = nullptr;
  g_startup_size = 0;
}

void sram_tick(uint32_t tick) {
  if (!g_sram.active || g_sram.benchmark || sram_diagnosing()) return;
  const size_t size = sram_length();
  const uint64_t h = sram_hash(sram_bytes(), size);
  if (h != g_sram.last_hash) {
    g_sram.last_hash = h;
    g_sram.change_tick = tick;
    g_sram.dirty = true;
  } else if (!g_sram.dirty) {
    return;
  }
  if (static_cast<uint32_t>(tick - g_sram.change_tick) < kSramSettleTicks) return;
  if (!sram_backup_before_first_write()) return;
  if (g_sram.flusher) {
    g_sram.outstanding = true;
    if (sram_flusher_submit_forced(g_sram.flusher, sram_bytes()) < 0) sram_flush_check();
  } else {
    sram_flush();
  }
}

void sram_flush_check() {
  if (!g_sram.flusher || !g_sram.outstanding) return;
  if (sram_flusher_wait(g_sram.flusher)) {
    g_sram.outstanding = false;
    return;
  }
  sram_flusher_free(g_sram.flusher);
  g_sram.flusher = nullptr;
  g_sram.dirty = true;
  g_sram.outstanding = false;
  sram_note_write_failed("[SRAM] atomic flush failed; previous save retained, retry pending: %s\n");
}

void sram_flush() {
  if (sram_diagnosing() || !g_sram.path[0]) return;
  sram_flush_check();
  if (!g_sram.active || !sram_backup_before_first_write()) return;
  const size_t size = sram_length();
  const uint8_t* sram = sram_bytes();
  const SramWriteFn write = g_write_override ? g_write_override : write_file_atomic;
  if (!write(g_sram.path, sram, size)) {
    sram_note_write_failed("[SRAM] atomic flush failed: %s\n");
    return;
  }
  sram_replace_flusher(sram, size);
  g_sram.dirty = false;
  sram_note_write_ok();
  std::fprintf(stderr, "[SRAM] flushed %zu bytes to %s\n", size, g_sram.path);
  replay_note_sram_flush();
}

void sram_flush_done(const char* path, const uint8_t* image, size_t length, void*) {
  g_sram.outstanding = false;
  g_sram.dirty = length != sram_length() || std::memcmp(image, sram_bytes(), length) != 0;
  sram_note_write_ok();
  std::fprintf(stderr, "[SRAM] flushed %zu bytes to %s\n", length, path);
  replay_note_sram_flush();
}

void sram_shutdown() {
  sram_flush_check();
  if (g_sram.dirty) sram_flush();
  sram_flusher_free(g_sram.flusher);
  g_sram.flusher = nullptr;
  sram_report_unsaved();
}

void sram_script_exit() { sram_final_write(); }

void sram_exit_flush() { sram_final_write(); }

void sram_set_write_function(SramWriteFn write) { g_write_override = write; }

void sram_set_status_function(SramStatusFn status) { g_status = status; }

const char* sram_write_problem() { return g_write_problem.c_str(); }
