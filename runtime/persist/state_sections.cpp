// The ten state sections and the rollback blob that strings them together.
#include "persist/state_sections.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/base.h"
#include "core/core.h"
#include "diag/diag.h"
#include "persist/state_digest.h"
#include "sound/sound.h"

namespace {

// Writes the low byte first whatever the host's byte order, so 0x01020304 is stored as 04 03 02
// 01; get32 reads it back the same way.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The contract the section savers here share: a null dst asks for the size and writes nothing, a
// buffer that is too small gets 0 and stays untouched, otherwise the byte count comes back.
size_t copy_out(uint8_t* dst, size_t capacity, const void* src, size_t size) {
  if (!dst) return size;
  if (capacity < size) return 0;
  std::memcpy(dst, src, size);
  return size;
}

}  // namespace

size_t rb_cpu_save(uint8_t* dst, size_t capacity) { return copy_out(dst, capacity, &g_cpu, kRbCpuSize); }
// The length must match exactly and is checked before the copy, so a refusal leaves g_cpu as it
// was. rb_ram_load and rb_input_load keep the same rule.
int rb_cpu_load(const uint8_t* src, size_t length) {
  if (!src || length != kRbCpuSize) return 0;
  std::memcpy(&g_cpu, src, kRbCpuSize);
  return 1;
}
// The registers travel as a raw copy of the struct, so a field that changes its size must fail
// here and not shift the blob's layout unnoticed.
static_assert(sizeof(CpuState) == kRbCpuSize);

size_t rb_ram_save(uint8_t* dst, size_t capacity) { return copy_out(dst, capacity, g_work_ram, kWorkRamSize); }
int rb_ram_load(const uint8_t* src, size_t length) {
  if (!src || length != kWorkRamSize) return 0;
  std::memcpy(g_work_ram, src, kWorkRamSize);
  return 1;
}

size_t rb_fm_save(uint8_t* dst, size_t capacity) { return fm_section_save(dst, capacity); }
int rb_fm_load(const uint8_t* src, size_t length) { return fm_section_load(src, length) ? 1 : 0; }

size_t rb_psg_save(uint8_t* dst, size_t capacity) { return psg_serialize(psg_shared_device(), dst, capacity); }
int rb_psg_load(const uint8_t* src, size_t length) { return psg_deserialize(psg_shared_device(), src, length); }

static uint32_t evq_pending() {
  return static_cast<uint32_t>((g_audio_events.head - g_audio_events.tail) % kAudioRingSize);
}

// Layout: a 32-bit count, then 8 bytes per pending event, so 3 events take 28 bytes. Events go out
// from the tail on, oldest first, and the ring position itself is not kept.
size_t rb_evq_save(uint8_t* dst, size_t capacity) {
  const uint32_t n = evq_pending();
  const size_t size = 4 + size_t{8} * n;
  if (!dst) return size;
  if (capacity < size) return 0;
  put32(dst, n);
  for (uint32_t i = 0; i < n; ++i) {
    const AudioEvent& e = g_audio_events.entries[(g_audio_events.tail + i) % kAudioRingSize];
    uint8_t* p = dst + 4 + size_t{8} * i;
    put32(p, e.cycle);
    p[4] = e.port;
    p[5] = e.value;
    // Fills the 8-byte entry with fixed values, so equal queues give equal bytes.
    p[6] = p[7] = 0;
  }
  return size;
}

int rb_evq_load(const uint8_t* src, size_t length) {
  if (!src || length < 4) return 0;
  const uint32_t n = get32(src);
  // The count is bounded before the length is compared with it, and both before an entry is read.
  if (n >= kRbEvqMaxEvents || length != 4 + size_t{8} * n) return 0;
  // Ports are checked in a pass of their own, before the first write: one port above 4 refuses the
  // section with the live queue intact.
  for (uint32_t i = 0; i < n; ++i)
    if (src[4 + size_t{8} * i + 4] > 4) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = src + 4 + size_t{8} * i;
    g_audio_events.entries[i] = AudioEvent{get32(p), p[4], p[5]};
  }
  // The events were laid down from entry 0, so the queue restarts there. evq_pending counts modulo
  // kAudioRingSize, so a head of exactly that value would read as empty.
  g_audio_events.head = n;
  g_audio_events.tail = 0;
  return 1;
}

size_t rb_input_save(uint8_t* dst, size_t capacity) {
  if (!dst) return kRbInputSize;
  if (capacity < kRbInputSize) return 0;
  std::memcpy(dst, &g_runner_last_input, sizeof(InputRecord));
  // Only the low 32 bits of the tick counter are kept, right after the raw input record.
  put32(dst + sizeof(InputRecord), static_cast<uint32_t>(g_runner_tick_counter));
  return kRbInputSize;
}
static_assert(sizeof(InputRecord) + 4 == kRbInputSize);

int rb_input_load(const uint8_t* src, size_t length) {
  if (!src || length != kRbInputSize) return 0;
  std::memcpy(&g_runner_last_input, src, sizeof(InputRecord));
  g_runner_tick_counter = get32(src + sizeof(InputRecord));
  return 1;
}

// An empty section that still holds its place in the table; loading accepts nothing but length 0.
size_t rb_game_save(uint8_t*, size_t) { return 0; }
int rb_game_load(const uint8_t*, size_t length) { return length == 0; }

static size_t exec_save(uint8_t* dst, size_t capacity) { return fiber_snapshot_save(dst, capacity); }
static size_t machine_save(uint8_t* dst, size_t capacity) { return machine_section_save(dst, capacity); }

// Table order is both the blob's layout and the order of loading. The blob stores neither names
// nor numbers, so a section is known by position alone: moving one makes existing blobs load into
// the wrong place.
const StateSection g_state_sections[kStateSectionCount] = {
    {"exec", 0, exec_save, fiber_snapshot_load, rb_digest_exec},
    {"cpu", 1, rb_cpu_save, rb_cpu_load, rb_digest_section},
    {"sched", 2, m68k_sched_section_save, m68k_sched_section_load, rb_digest_section},
    {"ram", 3, rb_ram_save, rb_ram_load, rb_digest_section},
    {"machine", 4, machine_save, machine_section_load, rb_digest_machine},
    {"fm", 7, rb_fm_save, rb_fm_load, rb_digest_section},
    {"psg", 8, rb_psg_save, rb_psg_load, rb_digest_section},
    {"evq", 9, rb_evq_save, rb_evq_load, rb_digest_section},
    {"input", 10, rb_input_save, rb_input_load, rb_digest_section},
    {"game", 11, rb_game_save, rb_game_load, rb_digest_section},
};

// Asks the savers afresh because the size varies, for example with the number of queued sound
// events.
size_t rb_state_size() {
  size_t total = kRbStateHeader;
  for (const StateSection& s : g_state_sections) total += 4 + s.save(nullptr, 0);
  return total;
}

size_t rb_state_save(uint8_t* buffer, size_t capacity) {
  if (!buffer || capacity < kRbStateHeader) return 0;
  put32(buffer, kRbStateMagic);
  put32(buffer + 4, kStateSectionCount);
  // Stays 0 in a plain save; rb_state_checkpoint fills it in afterwards.
  put64(buffer + 8, 0);
  size_t at = kRbStateHeader;
  for (const StateSection& s : g_state_sections) {
    const size_t want = s.save(nullptr, 0);
    // at never passes capacity, so the subtraction cannot wrap; the 4 covers the length word.
    if (capacity - at < want + 4) return 0;
    // An empty section is written as a bare zero length here, because a 0 from the saver below
    // counts as failure.
    if (want == 0) {
      put32(buffer + at, 0);
      at += 4;
      continue;
    }
    const size_t got = s.save(buffer + at + 4, want);
    if (got == 0 || got > want) {
      std::fprintf(stderr, "[rb_state] save: section %s failed\n", s.name);
      return 0;
    }
    // The length word is written last, since a saver may use fewer bytes than it asked for.
    put32(buffer + at, static_cast<uint32_t>(got));
    at += 4 + got;
  }
  return at;
}

size_t rb_state_checkpoint(uint8_t* buffer, size_t capacity) {
  // While a report is recorded the blob carries its "K" number, so a later restore can name it.
  const size_t n = rb_state_save(buffer, capacity);
  if (n) put64(buffer + 8, replay_note_checkpoint());
  return n;
}

// Only walks the length words and changes no machine state. Offsets point past each length word,
// at the section's data. On false the arrays may be partly filled.
bool rb_state_parse(const uint8_t* blob, size_t length, size_t offsets[kStateSectionCount],
                    size_t lengths[kStateSectionCount]) {
  if (!blob || length < kRbStateHeader) return false;
  if (get32(blob) != kRbStateMagic || get32(blob + 4) != kStateSectionCount) return false;
  size_t at = kRbStateHeader;
  for (size_t i = 0; i < kStateSectionCount; ++i) {
    if (length - at < 4) return false;
    const size_t n = get32(blob + at);
    at += 4;
    // Compared as a remainder, so a huge length cannot overflow the sum at + n.
    if (length - at < n) return false;
    offsets[i] = at;
    lengths[i] = n;
    at += n;
  }
  // Bytes left over after the last section also make the blob malformed.
  return at == length;
}

// The variable is read on the first call and remembered, so the message appears once; an empty
// value counts as unset.
static const char* negctl_section() {
  static bool read = false;
  static const char* value = nullptr;
  if (!read) {
    read = true;
    const char* v = env_value("GENESIS_RB_NEGCTL_SKIP");
    if (v && *v) {
      value = v;
      std::fprintf(stderr, "[rb_state] NEGATIVE CONTROL: section '%s' is not restored\n", v);
    }
  }
  return value;
}

bool rb_state_load(const uint8_t* blob, size_t length) {
  const char* skip = negctl_section();
  size_t off[kStateSectionCount], len[kStateSectionCount];
  if (!rb_state_parse(blob, length, off, len)) {
    std::fprintf(stderr, "[rb_state] load: malformed blob (%zu bytes)\n", length);
    return false;
  }
  // A section refused half-way must not leave a half-restored machine: keep the current one to put back.
  static std::vector<uint8_t> undo;  // grows only
  const size_t undo_size = rb_state_size();
  if (undo.size() < undo_size) undo.resize(undo_size);
  const size_t undo_len = rb_state_save(undo.data(), undo.size());
  machine_abandon_hd_job();
  for (size_t i = 0; i < kStateSectionCount; ++i) {
    const StateSection& s = g_state_sections[i];
    // Empty in the blob and in the running machine: nothing to do. If only the blob's is empty,
    // the loader still decides.
    if (len[i] == 0 && s.save(nullptr, 0) == 0) continue;
    if (skip && std::strcmp(skip, s.name) == 0) continue;
    // The undo below covers only the sections before this one, so a loader must leave its own
    // section unchanged when it refuses.
    if (!s.load(blob + off[i], len[i])) {
      std::fprintf(stderr, "[rb_state] load: section %s rejected (%zu bytes)\n", s.name, len[i]);
      size_t uo[kStateSectionCount], ul[kStateSectionCount];
      if (undo_len && rb_state_parse(undo.data(), undo_len, uo, ul))
        for (size_t j = 0; j < i; ++j)
          if (ul[j] || g_state_sections[j].save(nullptr, 0)) g_state_sections[j].load(undo.data() + uo[j], ul[j]);
      return false;
    }
  }
  uint64_t checkpoint;
  std::memcpy(&checkpoint, blob + 8, 8);
  // Reached only when no section was refused, so a failed load is not noted as a restore.
  replay_note_restore(checkpoint);
  return true;
}
