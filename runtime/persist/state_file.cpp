// Save-state files: magic, CPU block, work RAM, machine block, FM and PSG blocks; slots and thumbnails.
#include "persist/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/base.h"
#include "core/core.h"
#include "diag/diag.h"
#include "host/host.h"
#include "persist/rewind.h"
#include "persist/state_identity.h"
#include "persist/state_sections.h"
#include "platform/platform.h"
#include "sound/sound.h"

StateSlotInfo g_state_slots[9];

namespace {

// Why a file cannot be loaded at all, for the player.
constexpr char kDamagedReason[] = "damaged (checksum mismatch)";
constexpr char kTruncatedReason[] = "truncated or damaged";
constexpr char kForeignReason[] = "not a save state of this program";

std::string g_state_dir;
// Why the last write or read failed, for the player.
std::string g_state_error;

int state_failed(const std::string& why) {
  g_state_error = why;
  return 0;
}
// A path longer than the runtime keeps: the whole path's length is what is too long, not the file's name.
std::string path_too_long(const std::string& path) {
  return "the path to it has " + std::to_string(path.size()) + " characters, at most " + std::to_string(kPathMaxChars);
}

// Files put back, while they hold the bytes that were loaded: the slot browser shows them as refused, with why.
struct PutBackFile {
  std::string path;
  uint64_t size;
  uint32_t crc;
  std::string why;
};
std::vector<PutBackFile> g_put_back_files;

void put_back_forget(const std::string& path) {
  std::erase_if(g_put_back_files, [&path](const PutBackFile& p) { return p.path == path; });
}

// Why the file's bytes were put back after a load, or null.
const PutBackFile* put_back_of(const std::string& path, const uint8_t* bytes, size_t size) {
  for (const PutBackFile& p : g_put_back_files)
    if (p.path == path && p.size == size && p.crc == crc32_ieee(bytes, size)) return &p;
  return nullptr;
}
// The system's reason for the error in errno, or a fallback when there is none.
std::string errno_text(int err, const char* fallback) { return err ? std::strerror(err) : fallback; }

// Every block in file order; false at the first failing write.
bool write_blocks(std::FILE* f) {
  if (std::fwrite(kStateFileMagic, 1, 8, f) != 8) return false;
  if (!m68k_cpu_block_write(f)) return false;
  if (std::fwrite(g_work_ram, 1, kWorkRamSize, f) != kWorkRamSize) return false;
  if (!machine_state_write(f)) return false;
  if (!fm_state_write(f)) return false;
  if (!psg_save(psg_shared_device(), f)) return false;
  return std::fflush(f) == 0 && !std::ferror(f);
}

// Offset of the FM block's chip-state length, and what the file holds besides that chip state.
constexpr size_t kStateFmLengthOffset = 156230;
constexpr uint64_t kStateFixedBytes = 156274 + 64;
constexpr uint32_t kStateFmStateMax = 1048576;

// Magic right and the blocks' lengths adding up to the file's size (a truncated or foreign file fails).
bool state_blocks_fit(const uint8_t* bytes, size_t size) {
  if (size < kStateFmLengthOffset + 4 || std::memcmp(bytes, kStateFileMagic, 8) != 0) return false;
  const uint32_t l = load_le32(bytes + kStateFmLengthOffset);
  return l <= kStateFmStateMax && size == kStateFixedBytes + l;
}

// The checksum beside a state file: "<file>.sum" holding "CRC32 <8 hex digits> <size>\n" of the whole file, then
// the identity of the build that wrote it (state_identity.h).
std::string checksum_path(const std::string& target) { return target + ".sum"; }

std::string checksum_text(uint32_t crc, uint64_t size) {
  char line[48];
  std::snprintf(line, sizeof line, "CRC32 %08X %llu\n", crc, static_cast<unsigned long long>(size));
  return line;
}

enum class Checksum { kNone, kMatches, kDamaged };

// The checksum file's line, and in *identity what follows it; kNone when there is none. A file that is empty or
// all zero bytes is what a crash can leave of a checksum whose data never reached the disk (it is written
// unsynced): taken as none too.
Checksum checksum_line(const std::string& target, char (&want)[64], std::string* identity) {
  static std::vector<uint8_t> bytes;
  identity->clear();
  const long long n = read_regular_file(checksum_path(target).c_str(), bytes, 255);
  if (n < 0) return errno == ENOENT ? Checksum::kNone : Checksum::kDamaged;
  if (std::all_of(bytes.data(), bytes.data() + n, [](uint8_t c) { return c == 0; })) return Checksum::kNone;
  // The first line with its line feed, as much of it as fits.
  size_t len = 0;
  while (len < static_cast<size_t>(n) && len < sizeof want - 1 && (len == 0 || bytes[len - 1] != '\n')) ++len;
  std::memcpy(want, bytes.data(), len);
  want[len] = '\0';
  identity->assign(bytes.data() + len, bytes.data() + n);
  return Checksum::kMatches;
}

// A file written before checksums existed has none and is taken as it is; one whose checksum is unreadable or
// differs from the bytes is damaged.
Checksum checksum_check(const std::string& target, const uint8_t* bytes, size_t size, std::string* identity) {
  char want[64] = {};
  const Checksum c = checksum_line(target, want, identity);
  if (c != Checksum::kMatches) return c;
  return checksum_text(crc32_ieee(bytes, size), size) == want ? c : Checksum::kDamaged;
}

// A stream that appends to a byte buffer: the blocks' writers gather a whole state in memory. The buffer is
// kept from save to save and only grows.
struct Gathered {
  std::vector<uint8_t> bytes;
  size_t used;
};

ssize_t gather_write(void* cookie, const char* data, size_t n) {
  auto* g = static_cast<Gathered*>(cookie);
  if (g->bytes.size() - g->used < n) {
    try {
      g->bytes.resize(std::max(g->bytes.size() * 2, g->used + n));
    } catch (const std::bad_alloc&) {
      errno = ENOMEM;
      return -1;
    }
  }
  std::memcpy(g->bytes.data() + g->used, data, n);
  g->used += n;
  return static_cast<ssize_t>(n);
}

bool gather_blocks(Gathered& g) {
  g.used = 0;
  std::FILE* f = ::fopencookie(&g, "wb", cookie_io_functions_t{nullptr, gather_write, nullptr, nullptr});
  if (!f) return false;
  static char buffer[1 << 16];  // small blocks gather here, large ones go straight through
  std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
  const bool ok = write_blocks(f);
  return std::fclose(f) == 0 && ok;
}

bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool is_regular_or_missing(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return true;
  return S_ISREG(st.st_mode);
}

}  // namespace

const char* state_file_error() { return g_state_error.c_str(); }

void state_set_directory(const char* dir) { g_state_dir = dir ? dir : ""; }

std::string state_resolve_path(const char* path) { return path_resolve(g_state_dir, path); }

std::string state_slot_path(int slot) {
  char name[32];
  std::snprintf(name, sizeof name, "native_save_%d.bin", slot);
  return state_resolve_path(name);
}

const char* state_not_continuable() {
  const char* why = nullptr;
  if (!glue_exec_point_continuable(&why)) return why;
  if (g_audio_events.head != g_audio_events.tail) return "sound writes are still queued";
  if (g_vdp_side.dma_cycles != 0) return "a DMA transfer is under way";
  return nullptr;
}

namespace {

struct PendingSave {
  std::string path;
  StateDone done;
  void* user;
  int ticks;
};
std::vector<PendingSave> g_pending_saves;

void pending_saves_give_up(const char* why) {
  std::vector<PendingSave> given_up;
  given_up.swap(g_pending_saves);
  for (const PendingSave& p : given_up) {
    std::fprintf(stderr, "[SAVE] failed: %s: %s\n", state_resolve_path(p.path.c_str()).c_str(), why);
    state_failed(why);
    if (p.done) p.done(p.user, p.path.c_str(), 0);
  }
}

}  // namespace

int state_file_save(const char* path, StateDone done, void* user) {
  if (!state_not_continuable()) {
    const int ok = state_file_write(path);
    if (done) done(user, path, ok);
    return ok;
  }
  g_pending_saves.push_back({path ? path : "", done, user, 0});
  return kStateSaveWaiting;
}

void state_pending_saves_tick() {
  if (g_pending_saves.empty()) return;
  const char* why = state_not_continuable();
  if (!why) {
    std::vector<PendingSave> due;
    due.swap(g_pending_saves);
    for (const PendingSave& p : due) {
      const int ok = state_file_write(p.path.c_str());
      if (p.done) p.done(p.user, p.path.c_str(), ok);
    }
    return;
  }
  for (PendingSave& p : g_pending_saves)
    if (++p.ticks >= kStateSaveWaitTicks) {
      char reason[160];
      std::snprintf(reason, sizeof reason, "no point the game can be continued from within %d frames (%s)",
                    kStateSaveWaitTicks, why);
      pending_saves_give_up(reason);
      return;
    }
}

void state_pending_saves_end() {
  if (!g_pending_saves.empty()) pending_saves_give_up("the run ended before the game reached a point to save");
}

int state_file_write(const char* path) {
  const std::string target = state_resolve_path(path);
  if (!path_fits("[SAVE]", target)) return state_failed(path_too_long(target));
  if (const char* why = state_not_continuable()) {
    std::fprintf(stderr, "[SAVE] not saved %s: %s\n", target.c_str(), why);
    return state_failed(std::string("the game cannot be continued from here: ") + why);
  }
  // A regular file is replaced through a temporary beside it, so a failed save keeps the previous one;
  // anything else (a device, a pipe) is written directly.
  const bool replace = is_regular_or_missing(target);
  std::string temp = target;
  int fd = -1;
  if (replace) {
    fd = atomic_create_temporary(target, &temp, &temp);
    if (fd >= 0) ::fchmod(fd, 0644);
  } else {
    fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  if (fd < 0) {
    const int err = errno;
    std::fprintf(stderr, "[SAVE] failed to open %s\n", target.c_str());
    return state_failed(err ? file_error_text(err, target) : "cannot be created");
  }
  // The whole state is gathered in memory (the buffer kept from save to save), written with one call and
  // checksummed from memory.
  static Gathered state;
  errno = 0;
  bool ok = gather_blocks(state) && write_all(fd, state.bytes.data(), state.used);
  // Synced before the rename: a crash leaves the previous state or this one, never a torn file.
  if (ok && replace) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  int write_errno = ok ? 0 : errno;
  // The old checksum goes before the file is replaced, so a crash between leaves a file without checksum
  // (taken as it is), never a good file that reads as damaged.
  const std::string sum = checksum_path(target);
  if (ok && replace) ok = ::unlink(sum.c_str()) == 0 || errno == ENOENT;
  if (ok && replace) {
    ok = ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) write_errno = errno;
  }
  if (ok && replace) {
    // The checksum's data is not synced: a crash leaves it missing or unreadable, and the state then loads
    // unchecked. One folder sync makes both renames durable before the save is reported.
    const std::string line =
        checksum_text(crc32_ieee(state.bytes.data(), state.used), state.used) + state_identity_line();
    if (!write_file_atomic_mode(sum.c_str(), line.data(), line.size(), kAtomicReplaceUnsynced))
      std::fprintf(stderr, "[SAVE] could not write the checksum %s; the state loads unchecked\n", sum.c_str());
    atomic_sync_parent_dir(target.c_str());
  }
  if (!ok) {
    if (replace) ::unlink(temp.c_str());
    std::fprintf(stderr, "[SAVE] failed while writing %s\n", target.c_str());
    return state_failed(errno_text(write_errno, "the write did not complete"));
  }
  std::fprintf(stderr, "[SAVE] saved %s\n", target.c_str());
  put_back_forget(target);
  return 1;
}

namespace {

// Someone waiting to hear how a load went: told once the loaded state's first frame has run.
struct LoadWaiter {
  StateDone done;
  void* user;
  std::string path;  // as asked for
};

// A load on trial: from the load to the end of the first tick after it (loads taken before that tick join it).
// If the program stops in that tick, everything goes back to the machine before the first of them.
struct LoadTrial {
  std::vector<uint8_t> before;  // a checkpoint of the machine before the load, and its length
  size_t before_length = 0;
  GameFiberAside aside;  // what of the game fiber the checkpoint does not hold
  std::string target;    // the file loaded last, its length and CRC-32
  uint64_t target_size = 0;
  uint32_t target_crc = 0;
  std::vector<LoadWaiter> waiters;
};
LoadTrial g_trial;


// The machine just before a load, kept for a failed read (the buffer kept from load to load: fresh pages on every
// load cost more than the load itself).
std::vector<uint8_t> g_safety;

size_t take_safety_copy() {
  size_t length = g_safety.empty() ? 0 : rb_state_checkpoint(g_safety.data(), g_safety.size());
  if (length == 0) {
    const size_t need = rb_state_size();
    if (need > g_safety.size()) {
      try {
        g_safety.resize(need + 4096);  // room for the parts that vary: the sound queues, the fiber's stack
        length = rb_state_checkpoint(g_safety.data(), g_safety.size());
      } catch (const std::bad_alloc&) {
        g_safety = {};
      }
    }
  }
  return length;
}

// The machine (and the game fiber's own record) back as the copy holds it; a copy that does not go back ends the
// program, as no machine is left to run.
void put_back(const uint8_t* blob, size_t length, const GameFiberAside& aside) {
  if (!rb_state_load(blob, length)) {
    std::fputs("[LOAD] fatal: could not restore pre-load state\n", stderr);
    std::abort();
  }
  glue_fiber_aside_set(aside);
}

// The trial ends: the rewind history set aside at the load is forgotten (the load held) or comes back, and everyone
// waiting is told.
void trial_finish(int ok) {
  g_state_load_on_trial = false;
  if (ok)
    rewind_drop_aside();
  else
    rewind_take_back();
  std::vector<LoadWaiter> waiters;
  waiters.swap(g_trial.waiters);
  for (const LoadWaiter& w : waiters) w.done(w.user, w.path.c_str(), ok);
}

}  // namespace

bool g_state_load_on_trial;

int state_file_read(const char* path) {
  if (!g_hold_to_load.fired) g_hold_to_load.source = 0;
  const std::string target = state_resolve_path(path);
  if (!path_fits("[LOAD]", target)) return state_failed(path_too_long(target));
  // The file is read whole (one read into a buffer kept from load to load), checked and parsed from memory; of a
  // file longer than any state only the start is read, which fails below as one.
  static std::vector<uint8_t> file_bytes;
  std::string why;
  const long long got = read_regular_file(target.c_str(), file_bytes, kStateFixedBytes + kStateFmStateMax, &why);
  if (got < 0) {
    if (why == kNotRegularFile || why == kLinkLoop || why == kLinkChainTooLong || why == kLinkLoopInFolders)
      std::fprintf(stderr, "[LOAD] %s is %s\n", target.c_str(), why.c_str());
    else
      std::fprintf(stderr, "[LOAD] empty/missing %s\n", target.c_str());
    return state_failed(why);
  }
  std::string identity;
  if (checksum_check(target, file_bytes.data(), static_cast<size_t>(got), &identity) == Checksum::kDamaged) {
    std::fprintf(stderr, "[LOAD] %s is DAMAGED (checksum mismatch); not loaded\n", target.c_str());
    return state_failed(kDamagedReason);
  }
  std::FILE* f = got > 0 ? ::fmemopen(file_bytes.data(), static_cast<size_t>(got), "rb") : nullptr;
  if (got > 0 && !f) {
    std::fprintf(stderr, "[LOAD] %s cannot be read\n", target.c_str());
    return state_failed(errno_text(errno, "cannot be read"));
  }
  char magic[8];
  if (!f || std::fread(magic, 1, 8, f) != 8 || std::memcmp(magic, kStateFileMagic, 8) != 0) {
    std::fprintf(stderr, "[LOAD] %s is not an own-backend save (old format?)\n", target.c_str());
    if (f) std::fclose(f);
    return state_failed(kForeignReason);
  }
  // Another image's or build's state, or one whose program cannot continue, is refused before anything changes.
  if (std::string reason, detail;
      state_refused_here(identity, file_bytes.data(), static_cast<size_t>(got), &reason, &detail)) {
    std::fprintf(stderr, "[LOAD] %s %s; not loaded\n", target.c_str(), detail.c_str());
    std::fclose(f);
    return state_failed(reason);
  }
  const size_t safety_length = take_safety_copy();
  if (safety_length == 0) {
    std::fprintf(stderr, "[LOAD] could not preserve current state: %s\n", target.c_str());
    std::fclose(f);
    return state_failed("no memory to keep the running game");
  }
  const GameFiberAside aside = glue_fiber_aside();
  bool ok = m68k_cpu_block_read(f) && std::fread(g_work_ram, 1, kWorkRamSize, f) == kWorkRamSize &&
            machine_state_read(f) && fm_state_read(f) && psg_load(psg_shared_device(), f);
  if (ok) ok = std::fgetc(f) == EOF && !std::ferror(f);
  std::fclose(f);
  if (!ok) {
    put_back(g_safety.data(), safety_length, aside);  // the fiber as it was, stopped where it was
    std::fprintf(stderr, "[LOAD] failed/truncated %s\n", target.c_str());
    return state_failed(kTruncatedReason);
  }
  // The first load since the last tick keeps the machine before it, and sets the rewind history aside, until
  // the loaded state's first tick has shown that its program goes on (a trial left by a machine that started
  // over since is over).
  if (g_state_load_on_trial && !aside.trial) trial_finish(1);
  if (!g_state_load_on_trial) {
    std::swap(g_trial.before, g_safety);
    g_trial.before_length = safety_length;
    g_trial.aside = aside;
    rewind_set_aside();  // rewind never crosses a load
    g_state_load_on_trial = true;
  }
  g_trial.target = target;
  g_trial.target_size = static_cast<uint64_t>(got);
  g_trial.target_crc = crc32_ieee(file_bytes.data(), static_cast<size_t>(got));
  g_audio_events.head = g_audio_events.tail = 0;
  g_vdp_side.dma_cycles = 0;
  glue_resume_loaded_state();
  std::fprintf(stderr, "[LOAD] loaded %s\n", target.c_str());
  if (!g_pending_saves.empty()) pending_saves_give_up("a state was loaded before the game reached a point to save");
  replay_note_loaded_state(target.c_str());
  audio_output_flush();
  return 1;
}

int state_file_load(const char* path, StateDone done, void* user) {
  const std::string asked = path ? path : "";
  const int ok = state_file_read(path);
  if (!done) return ok;
  if (ok)
    g_trial.waiters.push_back({done, user, asked});
  else
    done(user, asked.c_str(), 0);
  return ok;
}

bool state_load_settle() {
  if (!g_state_load_on_trial) return false;
  std::string why;
  if (!glue_loaded_trial_end(&why)) {
    trial_finish(1);
    return false;
  }
  put_back(g_trial.before.data(), g_trial.before_length, g_trial.aside);
  std::fprintf(stderr, "[LOAD] %s could not go on: %s; the game is back as it was before the load\n",
               g_trial.target.c_str(), why.c_str());
  state_failed("the game could not go on from it: " + why);
  put_back_forget(g_trial.target);
  g_put_back_files.push_back({g_trial.target, g_trial.target_size, g_trial.target_crc, "could not go on: " + why});
  trial_finish(0);
  return true;
}

void state_loads_end() {
  if (g_state_load_on_trial) trial_finish(1);
}

void state_slots_scan() {
  static std::vector<uint8_t> bytes;
  std::vector<uint8_t> buf(kStateThumbFileSize);
  for (int n = 1; n <= 9; ++n) {
    StateSlotInfo& s = g_state_slots[n - 1];
    const std::string path = state_slot_path(n);
    const long long got = read_regular_file(path.c_str(), bytes, kStateFixedBytes + kStateFmStateMax);
    s.present = got >= 0;
    s.refused = 0;
    // Why it cannot be loaded, said before a load is tried: a file broken or not ours, or refused here.
    std::string identity, why, detail;
    const size_t size = s.present ? static_cast<size_t>(got) : 0;
    if (!s.present) {
      why.clear();
    } else if (size < 8 || std::memcmp(bytes.data(), kStateFileMagic, 8) != 0) {
      why = kForeignReason;
    } else if (!state_blocks_fit(bytes.data(), size)) {
      why = kTruncatedReason;
    } else if (checksum_check(path, bytes.data(), size, &identity) == Checksum::kDamaged) {
      why = kDamagedReason;
    } else if (const PutBackFile* p = put_back_of(path, bytes.data(), size)) {
      why = p->why;  // a load of it was put back
      s.refused = 1;
    } else {
      s.refused = state_refused_here(identity, bytes.data(), size, &why, &detail) ? 1 : 0;
    }
    s.usable = s.present && why.empty();
    std::snprintf(s.why, sizeof s.why, "%s", why.c_str());
    s.thumb_valid = 0;
    std::FILE* t = open_regular_file((path + ".thumb").c_str(), "rb");
    if (!t) continue;
    if (std::fread(buf.data(), 1, buf.size(), t) == buf.size() && std::memcmp(buf.data(), kStateThumbMagic, 8) == 0) {
      // Every pixel is opaque in a thumbnail of ours: anything else is damage.
      bool opaque = true;
      for (size_t i = 0; i < kStateThumbPixels && opaque; ++i) opaque = buf[8 + 4 * i + 3] == 0xFF;
      if (opaque) {
        std::memcpy(s.pixels, buf.data() + 8, kStateThumbPixels * 4);
        s.thumb_valid = 1;
      }
    }
    std::fclose(t);
  }
}

void state_thumb_write(int slot, const uint32_t* pixels) {
  if (slot < 1 || slot > 9 || !pixels) return;
  std::vector<uint8_t> buf(kStateThumbFileSize);
  std::memcpy(buf.data(), kStateThumbMagic, 8);
  for (size_t i = 0; i < kStateThumbPixels; ++i)
    for (int b = 0; b < 4; ++b) buf[8 + 4 * i + b] = static_cast<uint8_t>(pixels[i] >> (8 * b));
  write_file_atomic((state_slot_path(slot) + ".thumb").c_str(), buf.data(), buf.size());
  state_slots_scan();
}
