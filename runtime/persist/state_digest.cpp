// Machine digest (FNV-1a over live fields) and rollback part digests (XXH64 over section bytes).
#include "persist/state_digest.h"

#define XXH_STATIC_LINKING_ONLY  // the lanes of a stream's state, for the paired stripes below
#include <xxhash.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/base.h"
#include "core/core.h"
#include "sound/sound.h"

namespace {

struct Fnv {
  uint64_t h = kStateDigestStart;
  void bytes(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    h = fnv1a64(h, p, n);
  }
  void u8(uint8_t v) { h = fnv1a64_byte(h, v); }
  void u16(uint16_t v) {
    for (int i = 0; i < 2; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) u8(static_cast<uint8_t>(v >> (8 * i)));
  }
};

uint64_t digest_cpu() {
  Fnv f;
  for (uint32_t d : g_cpu.d) f.u32(d);
  for (uint32_t a : g_cpu.a) f.u32(a);
  f.u16(g_cpu.sr);
  f.u32(g_cpu.usp);
  return f.h;
}

uint64_t digest_timing() {
  Fnv f;
  f.u32(g_sched.total_cycles);
  f.u32(g_sched.master_offset);
  f.u32(g_sched.vblank_pending);
  f.u32(g_sched.hblank_pending);
  f.u32(g_machine.bus.line_clock);
  f.u32(g_machine.bus.z80_line_carry);
  return f.h;
}

uint8_t reverse_bits(uint8_t v, int width) {
  uint8_t r = 0;
  for (int i = 0; i < width; ++i)
    if (v & (1u << i)) r |= static_cast<uint8_t>(1u << (width - 1 - i));
  return r;
}

uint64_t digest_z80() {
  const Z80Cpu& z = g_machine.bus.z80;
  Fnv f;
  f.u64(z.cycles);
  for (uint16_t w : {z.pc, z.sp, z.ix, z.iy, z.memptr}) f.u16(w);
  for (uint8_t b : {z.a, z.b, z.c, z.d, z.e, z.h, z.l, z.a2, z.b2, z.c2, z.d2, z.e2, z.h2, z.l2, z.f2, z.i, z.r})
    f.u8(b);
  f.u8(reverse_bits(z.f, 8));  // stored S..C from bit 0; hashed in the Z80's own order
  for (uint8_t b : {z.ei_delay, z.im, z.int_data}) f.u8(b);
  f.u8(reverse_bits(z.flags & 0x1F, 5));
  return f.h;
}

uint64_t digest_z80_bus() {
  const BusBlock& b = g_machine.bus;
  Fnv f;
  f.u32(b.z80_bank);
  f.u32(b.reserved8204);
  f.u8(b.z80_busreq);
  f.u8(b.z80_reset_released);
  f.u8(b.z80_reset_edge);
  f.u16(b.pad_word[0]);
  f.u16(b.pad_word[1]);
  // Port state: six-button flags through the version register, 13 bytes.
  static_assert(offsetof(BusBlock, io_version) + 1 - offsetof(BusBlock, pad_six_button) == 13);
  f.bytes(b.pad_six_button, 13);
  f.u32(b.sram_start);
  f.u32(b.sram_end);
  f.u32(b.sram_size);
  f.u8(b.sram_present);
  f.u8(b.sram_enabled);
  f.u8(b.sram_always);
  if (b.sram_size >= 1 && b.sram_size <= kSramMax) f.bytes(b.sram, b.sram_size);
  return f.h;
}

uint64_t digest_vdp() {
  const VdpState& v = g_machine.vdp;
  Fnv f;
  f.bytes(v.vram, sizeof v.vram);
  for (uint16_t w : v.cram) f.u16(w);
  for (uint16_t w : v.vsram) f.u16(w);
  f.bytes(v.regs, sizeof v.regs);
  f.u8(v.pending);
  f.u8(v.access_code);
  f.u16(v.access_addr);
  for (uint8_t s : {v.in_vblank, v.hblank_toggle, v.dma_busy, v.sprite_overflow, v.sprite_collision, v.vint_pending})
    f.u8(s);
  f.u16(v.hint_counter);
  f.u16(v.line);
  f.u8(v.fill_pending);
  return f.h;
}

uint64_t digest_events() {
  const uint64_t n = (g_audio_events.head - g_audio_events.tail) % kAudioRingSize;
  Fnv f;
  f.u64(n);
  for (uint64_t i = 0; i < n; ++i) {
    const AudioEvent& e = g_audio_events.entries[(g_audio_events.tail + i) % kAudioRingSize];
    f.u32(e.cycle);
    f.u8(e.port);
    f.u8(e.value);
  }
  return f.h;
}

std::vector<uint8_t> g_digest_scratch;  // grows only
std::vector<uint8_t> g_replay_scratch;  // grows only

uint32_t fold(uint64_t h) { return static_cast<uint32_t>(h ^ (h >> 32)); }

// XXH64 stripes of two streams at once: one stream's four lanes in general registers, the other's in one vector,
// so the two multiply chains run side by side. Both states stand on a stripe boundary (nothing buffered).
constexpr uint64_t kXxP1 = 0x9E3779B185EBCA87ull, kXxP2 = 0xC2B2AE3D27D4EB4Full;
constexpr size_t kStripe = 32;

#if defined(__x86_64__)
inline uint64_t xx_round(uint64_t acc, const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  acc += w * kXxP2;
  return ((acc << 31) | (acc >> 33)) * kXxP1;
}

__attribute__((target("avx512f,avx512vl,avx512dq"))) void xx_stripes_pair(XXH64_state_t* a, const uint8_t* pa,
                                                                          XXH64_state_t* b, const uint8_t* pb,
                                                                          size_t stripes) {
  uint64_t v0 = a->v[0], v1 = a->v[1], v2 = a->v[2], v3 = a->v[3];
  __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b->v));
  const __m256i p1 = _mm256_set1_epi64x(static_cast<long long>(kXxP1));
  const __m256i p2 = _mm256_set1_epi64x(static_cast<long long>(kXxP2));
  for (size_t j = 0; j < stripes; ++j, pa += kStripe, pb += kStripe) {
    v0 = xx_round(v0, pa);
    v1 = xx_round(v1, pa + 8);
    v2 = xx_round(v2, pa + 16);
    v3 = xx_round(v3, pa + 24);
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pb));
    w = _mm256_mullo_epi64(_mm256_rol_epi64(_mm256_add_epi64(w, _mm256_mullo_epi64(in, p2)), 31), p1);
  }
  a->v[0] = v0;
  a->v[1] = v1;
  a->v[2] = v2;
  a->v[3] = v3;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(b->v), w);
  a->total_len += kStripe * stripes;
  b->total_len += kStripe * stripes;
}
#endif

// Whether both streams can take paired stripes: the processor has the vector multiply and nothing is buffered.
bool pair_ready(const XXH64_state_t* a, const XXH64_state_t* b) {
#if defined(__x86_64__)
  return g_replay_hash_pairs && cpu_has_avx512dq() && a->memsize == 0 && b->memsize == 0;
#else
  (void)a, (void)b;
  return false;
#endif
}

// Hashes `n` bytes of each stream when paired (n a whole number of stripes), else of each alone.
void update_both(XXH64_state_t* a, const uint8_t* pa, XXH64_state_t* b, const uint8_t* pb, size_t n, bool paired) {
#if defined(__x86_64__)
  if (paired) return xx_stripes_pair(a, pa, b, pb, n / kStripe);
#endif
  XXH64_update(a, pa, n);
  XXH64_update(b, pb, n);
}

// The machine stream begins with VRAM, which most ticks change only in part: the stream's state after each
// 2 KiB block of it is kept with a copy of the block, and a tick's hash takes up from the state after the last
// unchanged leading block.
constexpr size_t kVramBlock = 2048;
constexpr size_t kVramBlocks = sizeof(VdpState::vram) / kVramBlock;
static_assert(offsetof(MachineBlock, vdp) == 0 && offsetof(VdpState, vram) == 0);
static_assert(kVramBlock % kStripe == 0 && kWorkRamSize % kVramBlock == 0);
struct VramPrefix {
  bool ready;
  size_t known;                            // leading blocks whose copy and following state are kept
  uint8_t copy[sizeof(VdpState::vram)];    // the blocks as last hashed
  XXH64_state_t* after[kVramBlocks + 1];  // the stream's state after k blocks
};
VramPrefix g_vram_prefix;

// Starts the machine stream st (reset, seed 0) and feeds it the VRAM; the work RAM stream ram (reset) is fed
// side by side with it from its start, `*ram_at` bytes of it. False, with neither stream fed, when a state cannot
// be made.
bool feed_vram(XXH64_state_t* st, XXH64_state_t* ram, size_t* ram_at) {
  VramPrefix& p = g_vram_prefix;
  if (!p.ready) {
    for (XXH64_state_t*& a : p.after)
      if (!a && !(a = XXH64_createState())) return false;
    XXH64_reset(p.after[0], 0);
    p.known = 0;
    p.ready = true;
  }
  const uint8_t* vram = g_machine.vdp.vram;
  size_t k = 0;
  while (k < p.known && std::memcmp(vram + k * kVramBlock, p.copy + k * kVramBlock, kVramBlock) == 0) ++k;
  XXH64_copyState(st, p.after[k]);
  const bool paired = pair_ready(st, ram);
  for (; k < kVramBlocks; ++k) {
    std::memcpy(p.copy + k * kVramBlock, vram + k * kVramBlock, kVramBlock);
    if (*ram_at < kWorkRamSize) {
      update_both(ram, g_work_ram + *ram_at, st, vram + k * kVramBlock, kVramBlock, paired);
      *ram_at += kVramBlock;
    } else {
      XXH64_update(st, vram + k * kVramBlock, kVramBlock);
    }
    XXH64_copyState(p.after[k + 1], st);
  }
  p.known = kVramBlocks;
  return true;
}

std::vector<uint8_t> g_machine_tail;  // the machine stream after VRAM, gathered each call (grows only)

// A feed that passes over the first `skip` bytes it is given and appends the rest to g_machine_tail from `at`.
struct SkipFeed {
  size_t skip;
  size_t at;
};
void skip_feed(void* context, const void* bytes, size_t n) {
  auto* f = static_cast<SkipFeed*>(context);
  const size_t drop = n < f->skip ? n : f->skip;
  f->skip -= drop;
  if (n > drop) {
    std::memcpy(g_machine_tail.data() + f->at, static_cast<const uint8_t*>(bytes) + drop, n - drop);
    f->at += n - drop;
  }
}

// Appends one section as the stream has it (its length first) at `*at`; false when its saver fails or writes
// more than it announced.
bool gather_section(size_t row, size_t announced, size_t* at) {
  const StateSection& s = g_state_sections[row];
  size_t got = 0;
  if (announced > 0) {
    got = s.save(g_machine_tail.data() + *at + 4, announced);
    if (got == 0 || got > announced) return false;
  }
  store_le32(g_machine_tail.data() + *at, static_cast<uint32_t>(got));
  *at += 4 + got;
  return true;
}

// Feeds one section through its saver; false when it fails or writes more than it announced.
bool feed_section(XXH64_state_t* st, size_t row, size_t announced, bool with_length) {
  const StateSection& s = g_state_sections[row];
  size_t got = 0;
  if (announced > 0) {
    got = s.save(g_replay_scratch.data(), announced);
    if (got == 0 || got > announced) return false;
  }
  if (with_length) {
    const uint8_t len[4] = {uint8_t(got), uint8_t(got >> 8), uint8_t(got >> 16), uint8_t(got >> 24)};
    XXH64_update(st, len, 4);
  }
  if (got) XXH64_update(st, g_replay_scratch.data(), got);
  return true;
}

}  // namespace

bool g_replay_hash_pairs = true;

uint64_t digest_machine(uint64_t* parts) {
  uint64_t p[10];
  p[0] = digest_cpu();
  p[1] = digest_timing();
  Fnv ram;
  ram.bytes(g_work_ram, kWorkRamSize);
  p[2] = ram.h;
  p[3] = digest_z80();
  Fnv zram;
  zram.bytes(g_machine.bus.z80_ram, kZ80RamSize);
  p[4] = zram.h;
  p[5] = digest_z80_bus();
  p[6] = digest_vdp();
  p[7] = fm_state_hash();
  p[8] = psg_hash(psg_shared_device());
  p[9] = digest_events();
  Fnv all;
  for (uint64_t v : p) all.u64(v);
  if (parts) std::memcpy(parts, p, sizeof p);
  return all.h;
}

void rb_digest_section(uint32_t id, const uint8_t* data, size_t length, uint64_t* parts) {
  parts[id + 1] = XXH64(data, length, parts[id + 1]);
}

void rb_digest_exec(uint32_t, const uint8_t*, size_t, uint64_t* parts) { parts[1] = fiber_snapshot_digest(parts[1]); }

void rb_digest_machine(uint32_t, const uint8_t* data, size_t length, uint64_t* parts) {
  constexpr size_t kVdp = 65824, kBus = 24672, kZ80At = kVdp + kBus;
  static_assert(kZ80At == 90496);
  if (length < 90584) return;
  parts[5] = XXH64(data, kVdp, parts[5]);
  parts[6] = XXH64(data + kVdp, kBus, parts[6]);
  parts[7] = XXH64(data + kZ80At, length - kZ80At, parts[7]);
}

void rb_digest_combine(const uint8_t* blob, const size_t offsets[kStateSectionCount],
                       const size_t lengths[kStateSectionCount], uint64_t result[kRbDigestValues]) {
  for (size_t i = 1; i < kRbDigestValues; ++i) result[i] = kStateDigestStart;
  for (size_t i = 0; i < kStateSectionCount; ++i) {
    const StateSection& s = g_state_sections[i];
    s.digest(s.id, blob + offsets[i], lengths[i], result);
  }
  Fnv all;
  for (size_t i = 1; i < kRbDigestValues; ++i) all.u64(result[i]);
  result[0] = all.h;
}

void rb_state_digest(uint64_t result[kRbDigestValues]) {
  for (size_t i = 0; i < kRbDigestValues; ++i) result[i] = 0;
  const size_t size = rb_state_size();
  if (g_digest_scratch.size() < size) {
    try {
      g_digest_scratch.resize(size);
    } catch (...) {
      return;
    }
  }
  const size_t n = rb_state_save(g_digest_scratch.data(), g_digest_scratch.size());
  size_t off[kStateSectionCount], len[kStateSectionCount];
  if (n == 0 || !rb_state_parse(g_digest_scratch.data(), n, off, len)) return;
  rb_digest_combine(g_digest_scratch.data(), off, len, result);
}

bool rb_replay_hashes(uint32_t out[4], size_t limit) {
  if (!out || limit < kRbStateHeader + 4 * kStateSectionCount) return false;
  size_t len[kStateSectionCount];
  uint64_t total = kRbStateHeader + 4 * kStateSectionCount;
  size_t largest = 0;
  for (size_t i = 0; i < kStateSectionCount; ++i) {
    len[i] = g_state_sections[i].save(nullptr, 0);
    if (len[i] > 0xFFFFFFFFull) return false;
    total += len[i];
    if (total > limit) return false;
    if (i != 0 && i != 1 && i != 3 && len[i] > largest) largest = len[i];
  }
  if (g_replay_scratch.size() < largest) {
    try {
      g_replay_scratch.resize(largest);
    } catch (...) {
      return false;
    }
  }
  static XXH64_state_t* st[4];  // made once, reused by every call
  bool ok = true;
  for (auto& p : st) {
    if (!p) p = XXH64_createState();
    if (p) XXH64_reset(p, 0);
    ok = ok && p;
  }
  // Rows: 1 cpu, 2 sched | 3 ram | 4 machine, 5 fm, 6 psg, 7 evq, 8 input | 9 game.
  if (ok) {
    XXH64_update(st[0], &g_cpu, kRbCpuSize);
    ok = feed_section(st[0], 2, len[2], true);
  }
  // The machine section straight from the block (the same bytes as its saver writes, VRAM first), hashed
  // beside the work RAM; the rest of the machine stream is gathered first, so both go by whole stripes.
  size_t tail = kMachineSectionSize - sizeof(VdpState::vram);
  for (size_t row = 5; row <= 8; ++row) tail += 4 + len[row];
  if (ok && g_machine_tail.size() < tail) {
    try {
      g_machine_tail.resize(tail);
    } catch (...) {
      ok = false;
    }
  }
  size_t ram_at = 0;
  if (ok && len[4] == kMachineSectionSize) {
    SkipFeed rest{sizeof(VdpState::vram), 0};
    machine_section_feed(skip_feed, &rest);
    size_t at = rest.at;  // a saver may write less than it announced
    for (size_t row = 5; ok && row <= 8; ++row) ok = gather_section(row, len[row], &at);
    if (ok && !feed_vram(st[2], st[1], &ram_at)) XXH64_update(st[2], g_machine.vdp.vram, sizeof(VdpState::vram));
    if (ok) {
      const size_t both = std::min(kWorkRamSize - ram_at, at) / kStripe * kStripe;
      update_both(st[1], g_work_ram + ram_at, st[2], g_machine_tail.data(), both, pair_ready(st[1], st[2]));
      XXH64_update(st[1], g_work_ram + ram_at + both, kWorkRamSize - ram_at - both);
      XXH64_update(st[2], g_machine_tail.data() + both, at - both);
    }
  } else if (ok) {
    XXH64_update(st[1], g_work_ram, kWorkRamSize);
    ok = feed_section(st[2], 4, len[4], false);
    for (size_t row = 5; ok && row <= 8; ++row) ok = feed_section(st[2], row, len[row], true);
  }
  if (ok) ok = feed_section(st[3], 9, len[9], false);
  if (ok)
    for (int i = 0; i < 4; ++i) out[i] = fold(XXH64_digest(st[i]));
  return ok;
}
