// Advances the Z80 to a cycle target within the line.
#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "sound/z80/z80_core_ops.h"

using namespace z80core;

namespace {

// A polling loop that comes back to its head in the same state having written nothing repeats itself for as long
// as the Z80 RAM it reads and the YM2612 status it reads stay the same. One pass of it is recorded boundary by
// boundary on the board's handlers; later runs that start on one of its boundaries go straight to the boundary
// where the target falls, once the RAM the pass read still holds what it read and no timer can change the status
// before the target.
constexpr size_t kRegsAt = offsetof(Z80Cpu, pc);  // pc to flags: what a boundary is compared on
constexpr size_t kRegsEnd = offsetof(Z80Cpu, pad76);
constexpr size_t kRAt = offsetof(Z80Cpu, r);
constexpr int kMaxSteps = 48;
constexpr int kMaxReads = 48;
constexpr unsigned kMaxBackoff = 64;
constexpr uint32_t kMaxPassCycles = 1152;  // 48 instructions of up to 23 cycles
static_assert(sizeof(BusBlock::z80_ram) % 16 == 0);

using Chunk = uint64_t __attribute__((vector_size(16)));

// A boundary: the Z80's registers from pc to flags.
struct alignas(32) Regs {
  uint8_t b[kRegsEnd - kRegsAt];
  uint16_t pc() const { return static_cast<uint16_t>(b[0] | b[1] << 8); }
  uint8_t r() const { return b[kRAt - kRegsAt]; }
  uint8_t flags() const { return b[offsetof(Z80Cpu, flags) - kRegsAt]; }
};
static_assert(offsetof(Z80Cpu, pc) == kRegsAt);
const uint8_t* block(const Z80Cpu& c) { return reinterpret_cast<const uint8_t*>(&c) + kRegsAt; }
Regs regs_of(const Z80Cpu& c) {
  Regs r;
  std::memcpy(r.b, block(c), sizeof r.b);
  return r;
}

// Laid out for the replay: what it reads on every call first and together.
struct LoopPass {
  int steps;        // boundaries of a pass; state[steps] is the head again
  int chunks;       // the reads as masked 16-byte chunks of Z80 RAM
  bool status_read;  // the pass reads the YM2612 status, always as `status`
  uint8_t status;
  uint8_t gain;      // R's count over a pass
  uint64_t pc_bits;  // bit pc % 64 set for the pc of every boundary
  uint64_t used[4];  // bytes of the compared block the pass may read or write
  uint16_t chunk_at[kMaxReads];
  struct {
    Chunk mask, value;
  } chunk[kMaxReads];
  uint32_t at[kMaxSteps + 1];  // cycles from the head
  Regs state[kMaxSteps + 1];
  uint8_t first_at[kMaxPassCycles + 1];  // per cycle offset c in a pass, the first boundary k with at[k] >= c
  int reads;
  uint16_t read_addr[kMaxReads];  // Z80 RAM offsets the pass reads, its code included (in address order once
  uint8_t read_value[kMaxReads];  // the pass is kept)
};

LoopPass g_pass;   // the pass runs may replay
bool g_pass_ready;
int g_hint;        // the boundary the last replay reached
LoopPass g_build;  // the pass being recorded
bool g_recording, g_build_failed;
uint8_t g_read_slot[0x2000];  // per Z80 RAM offset, 1 + its entry among the recording's reads (0: not read)
unsigned g_cooldown, g_backoff = 1;  // backward jumps to let pass before the next recording

// The first timer time at which a status read changes anything: a running timer's next overflow.
uint64_t timer_quiet_until(const BusBlock* b) {
  uint64_t t = ~0ull;
  if (b->fm_timer_a_running) t = b->fm_timer_a_next;
  if (b->fm_timer_b_running && b->fm_timer_b_period && b->fm_timer_b_next < t) t = b->fm_timer_b_next;
  return t;
}

uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The boundary comparison: pc to flags, of R only bit 7.
static_assert(kRegsEnd - kRegsAt == 32 && kRAt - kRegsAt == 26);
constexpr uint64_t kRLowBits = uint64_t{0x7F} << (8 * (kRAt - kRegsAt - 24));
bool same_regs(const uint8_t* x, const uint8_t* y) {
  return ((load64(x) ^ load64(y)) | (load64(x + 8) ^ load64(y + 8)) | (load64(x + 16) ^ load64(y + 16)) |
          ((load64(x + 24) ^ load64(y + 24)) & ~kRLowBits)) == 0;
}

// Register groups an unprefixed opcode may read or write besides PC, A, F and WZ; a prefix counts as all.
constexpr uint8_t kGBC = 1, kGDE = 2, kGHL = 4, kGSP = 8, kGIX = 16, kGIY = 32, kGAlt = 64, kGI = 128, kGAll = 255;
constexpr uint8_t reg_group(unsigned r) {  // r of the opcode's 3-bit register fields; 6 is (HL), 7 is A
  constexpr uint8_t g[8] = {kGBC, kGBC, kGDE, kGDE, kGHL, kGHL, kGHL, 0};
  return g[r & 7];
}
constexpr uint8_t pair_group(unsigned p) {  // rp: BC, DE, HL, SP
  constexpr uint8_t g[4] = {kGBC, kGDE, kGHL, kGSP};
  return g[p & 3];
}
constexpr uint8_t opcode_groups(unsigned op) {
  const unsigned x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
  if (x == 1) return op == 0x76 ? 0 : static_cast<uint8_t>(reg_group(y) | reg_group(z));
  if (x == 2) return reg_group(z);
  if (x == 0) {
    switch (z) {
      case 0: return static_cast<uint8_t>(op == 0x08 ? kGAlt : op == 0x10 ? kGBC : 0);
      case 1: return static_cast<uint8_t>(pair_group(p) | (q ? kGHL : 0));
      case 2: return static_cast<uint8_t>(p == 0 ? kGBC : p == 1 ? kGDE : p == 2 ? kGHL : 0);
      case 3: return pair_group(p);
      case 4:
      case 5:
      case 6: return reg_group(y);
      default: return 0;
    }
  }
  switch (z) {
    case 0: return kGSP;                                      // RET cc
    case 1:
      if (!q) return static_cast<uint8_t>(kGSP | (p == 3 ? 0 : pair_group(p)));  // POP
      return static_cast<uint8_t>(p == 0 ? kGSP : p == 1 ? kGBC | kGDE | kGHL | kGAlt : p == 2 ? kGHL : kGSP | kGHL);
    case 2: return 0;                                         // JP cc
    case 3: return static_cast<uint8_t>(op == 0xCB ? kGAll : op == 0xE3 ? kGSP | kGHL : op == 0xEB ? kGDE | kGHL : 0);
    case 4: return kGSP;                                      // CALL cc
    case 5:
      if (!q) return static_cast<uint8_t>(kGSP | (p == 3 ? 0 : pair_group(p)));  // PUSH
      return p == 0 ? kGSP : kGAll;                           // CALL, or the DD, ED and FD prefixes
    case 6: return 0;
    default: return kGSP;                                     // RST
  }
}
constexpr std::array<uint8_t, 256> kOpcodeGroups = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned op = 0; op < 256; ++op) t[op] = opcode_groups(op);
  return t;
}();
static_assert(kOpcodeGroups[0x10] == kGBC && kOpcodeGroups[0x2A] == kGHL && kOpcodeGroups[0x7E] == kGHL &&
              kOpcodeGroups[0xC9] == kGSP && kOpcodeGroups[0xD9] == (kGBC | kGDE | kGHL | kGAlt) &&
              kOpcodeGroups[0xF5] == kGSP && kOpcodeGroups[0xDD] == kGAll && kOpcodeGroups[0xCD] == kGSP);

// Bytes of the compared block (pc to flags) that hold each group.
struct Masks {
  uint64_t m[4];
};
constexpr Masks group_masks(uint8_t groups) {
  Masks r{};
  auto set = [&r](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) r.m[(k - kRegsAt) / 8] |= uint64_t{0xFF} << (8 * ((k - kRegsAt) % 8));
  };
  if (groups & kGBC) set(offsetof(Z80Cpu, b), offsetof(Z80Cpu, c) + 1);
  if (groups & kGDE) set(offsetof(Z80Cpu, d), offsetof(Z80Cpu, e) + 1);
  if (groups & kGHL) set(offsetof(Z80Cpu, h), offsetof(Z80Cpu, l) + 1);
  if (groups & kGSP) set(offsetof(Z80Cpu, sp), offsetof(Z80Cpu, sp) + 2);
  if (groups & kGIX) set(offsetof(Z80Cpu, ix), offsetof(Z80Cpu, ix) + 2);
  if (groups & kGIY) set(offsetof(Z80Cpu, iy), offsetof(Z80Cpu, iy) + 2);
  if (groups & kGAlt) set(offsetof(Z80Cpu, a2), offsetof(Z80Cpu, f2) + 1);
  if (groups & kGI) set(offsetof(Z80Cpu, i), offsetof(Z80Cpu, i) + 1);
  return r;
}
constexpr Masks kGroupBytes = group_masks(kGAll);

// The boundary comparison of a pass: the bytes it may use (passed-through registers skipped), of R only bit 7.
bool same_used_regs(const uint8_t* x, const uint8_t* y, const uint64_t* used) {
  return (((load64(x) ^ load64(y)) & used[0]) | ((load64(x + 8) ^ load64(y + 8)) & used[1]) |
          ((load64(x + 16) ^ load64(y + 16)) & used[2]) | ((load64(x + 24) ^ load64(y + 24)) & used[3])) == 0;
}

void note_ram(uint16_t a, uint8_t v) {
  LoopPass& p = g_build;
  if (const uint8_t k = g_read_slot[a]) {
    if (p.read_value[k - 1] != v) g_build_failed = true;
    return;
  }
  if (p.reads == kMaxReads) {
    g_build_failed = true;
    return;
  }
  p.read_addr[p.reads] = a;
  p.read_value[p.reads++] = v;
  g_read_slot[a] = static_cast<uint8_t>(p.reads);
}

uint8_t watch_read(void* user, uint16_t a) {
  if (a < 0x4000) {
    const uint8_t v = static_cast<const BusBlock*>(user)->z80_ram[a & 0x1FFF];  // as the handler answers
    note_ram(a & 0x1FFF, v);
    return v;
  }
  const uint8_t v = bus_z80_read_cb(user, a);
  if (a < 0x6000) {
    if (!g_build.status_read) {
      g_build.status_read = true;
      g_build.status = v;
    } else if (g_build.status != v) {
      g_build_failed = true;
    }
  } else if (a >= 0x8000) {
    g_build_failed = true;  // the 68000 window
  }
  return v;
}
void watch_write(void* user, uint16_t a, uint8_t v) {
  g_build_failed = true;
  bus_z80_write_cb(user, a, v);
}
uint8_t watch_in(Z80Cpu* c, uint8_t port) {
  g_build_failed = true;
  return bus_z80_in_cb(c, port);
}
void watch_out(Z80Cpu* c, uint8_t port, uint8_t v) {
  g_build_failed = true;
  bus_z80_out_cb(c, port, v);
}

void watch(Z80Cpu* c, bool on) {
  c->read = on ? watch_read : bus_z80_read_cb;
  c->write = on ? watch_write : bus_z80_write_cb;
  c->port_in = on ? watch_in : bus_z80_in_cb;
  c->port_out = on ? watch_out : bus_z80_out_cb;
  g_z80_board_ram = on ? nullptr : static_cast<BusBlock*>(c->user)->z80_ram;
}

void stop_recording(Z80Cpu* c, bool kept) {
  g_recording = false;
  watch(c, false);
  if (kept) {
    LoopPass& p = g_build;
    for (int k = 1; k < p.reads; ++k)
      for (int m = k; m > 0 && p.read_addr[m - 1] > p.read_addr[m]; --m) {
        std::swap(p.read_addr[m - 1], p.read_addr[m]);
        std::swap(p.read_value[m - 1], p.read_value[m]);
      }
    p.chunks = 0;
    for (int k = 0; k < p.reads; ++k) {
      const uint16_t at = static_cast<uint16_t>(p.read_addr[k] & ~15u);
      if (!p.chunks || p.chunk_at[p.chunks - 1] != at) {
        p.chunk_at[p.chunks] = at;
        p.chunk[p.chunks].mask = p.chunk[p.chunks].value = Chunk{0, 0};
        ++p.chunks;
      }
      const unsigned half = (p.read_addr[k] >> 3) & 1u, shift = 8 * (p.read_addr[k] & 7u);
      p.chunk[p.chunks - 1].mask[half] |= uint64_t{0xFF} << shift;
      p.chunk[p.chunks - 1].value[half] |= uint64_t{p.read_value[k]} << shift;
    }
    p.pc_bits = 0;
    uint8_t groups = 0;
    const uint8_t* ram = static_cast<const BusBlock*>(c->user)->z80_ram;
    for (int k = 0; k <= p.steps; ++k) {
      const uint16_t pc = p.state[k].pc();
      p.pc_bits |= uint64_t{1} << (pc & 63);
      // the opcode of each boundary (its code is among the reads); a halted step or code outside RAM: all
      const bool plain = pc < 0x4000 && !(p.state[k].flags() & kZ80Halted);
      groups |= plain ? kOpcodeGroups[ram[pc & 0x1FFF]] : kGAll;
    }
    const Masks touched = group_masks(groups);
    for (int k = 0; k < 4; ++k) p.used[k] = ~(kGroupBytes.m[k] & ~touched.m[k]);
    p.used[3] &= ~kRLowBits;
    p.gain = u8(p.state[p.steps].r() - p.state[0].r());
    for (uint32_t c = 0, k = 0; c <= p.at[p.steps]; ++c) {
      while (p.at[k] < c) ++k;
      p.first_at[c] = static_cast<uint8_t>(k);
    }
    std::memcpy(&g_pass, &g_build, sizeof g_pass);
    g_pass_ready = true;
    g_hint = 0;
    g_backoff = 1;
  } else {
    g_cooldown = g_backoff;
    if (g_backoff < kMaxBackoff) g_backoff *= 2;
  }
}

// From a boundary of the recorded pass: the first boundary at or after target, its state and the published time
// of the instruction before it. Returns pos when the CPU is on none of its boundaries or the pass may differ.
uint32_t replay(Z80Cpu* c, uint32_t pos, uint32_t target) {
  const LoopPass& p = g_pass;
  if (pos >= target) return pos;
  int i = g_hint;
  const uint8_t* now = block(*c);
  if (i >= p.steps || !same_used_regs(now, p.state[i].b, p.used)) {
    if (!((p.pc_bits >> (c->pc & 63)) & 1)) return pos;
    for (i = 0; i < p.steps; ++i)
      if (p.state[i].pc() == c->pc && same_used_regs(now, p.state[i].b, p.used)) break;
    if (i == p.steps) return pos;
  }
  const auto* b = static_cast<const BusBlock*>(c->user);
  if (p.status_read) {
    // Passes replay up to the first instruction whose status read could see a timer overflow.
    if (b->fm_status != p.status) return pos;
    const uint64_t quiet = timer_quiet_until(b), base = bus_timer_time(g_frame_clock.line_start);
    if (quiet < base + uint64_t{15} * target) {
      if (quiet <= base + uint64_t{15} * pos) return pos;
      target = static_cast<uint32_t>((quiet - base + 14) / 15);
    }
  }
  Chunk differ{0, 0};
  for (int k = 0; k < p.chunks; ++k) {
    Chunk v;
    std::memcpy(&v, b->z80_ram + p.chunk_at[k], sizeof v);  // in bounds: Z80 RAM is whole chunks
    differ |= (v & p.chunk[k].mask) ^ p.chunk[k].value;
  }
  if (differ[0] | differ[1]) return pos;
  const uint32_t length = p.at[p.steps];
  const uint32_t head = pos - p.at[i];
  // A line covers a pass or two: counted by subtraction, a division only for long runs.
  uint32_t rem = target - head, passes = 0;
  if (rem >= 4 * length) {
    passes = rem / length;
    rem %= length;
  }
  for (; rem >= length; rem -= length) ++passes;
  int j = p.first_at[rem];
  if (j == p.steps) {
    j = 0;
    ++passes;
  }
  const uint32_t to = head + passes * length + p.at[j];
  const uint32_t before = j ? head + passes * length + p.at[j - 1] : head + (passes - 1) * length + p.at[p.steps - 1];
  const unsigned drift = static_cast<unsigned>(c->r - p.state[i].r());
  const uint8_t r = u8((c->r & 0x80) | ((p.state[j].r() + drift + passes * p.gain) & 0x7F));
  // the registers the pass uses as at boundary j, the others as they are
  auto* x = reinterpret_cast<uint8_t*>(c) + kRegsAt;
  const uint8_t* y = p.state[j].b;
  for (int k = 0; k < 4; ++k) {
    const uint64_t v = (load64(y + 8 * k) & p.used[k]) | (load64(x + 8 * k) & ~p.used[k]);
    std::memcpy(x + 8 * k, &v, 8);
  }
  c->r = r;
  c->cycles += to - pos;
  g_z80_replayed_cycles += to - pos;
  g_frame_clock.z80_line_master = before * 15;
  g_hint = j;
  return to;
}

// After an instruction while recording: the boundary it reached; the pass is complete at the head again.
void record(Z80Cpu* c, uint8_t op, uint16_t at, uint32_t cycles) {
  LoopPass& p = g_build;
  const bool sets_r = op == 0xED && at < 0x4000 && static_cast<BusBlock*>(c->user)->z80_ram[(at + 1) & 0x1FFF] == 0x4F;
  if (g_build_failed || sets_r || p.steps == kMaxSteps) return stop_recording(c, false);
  if (p.at[p.steps] + cycles > kMaxPassCycles) return stop_recording(c, false);
  ++p.steps;
  p.at[p.steps] = p.at[p.steps - 1] + cycles;
  p.state[p.steps] = regs_of(*c);
  if (c->pc == p.state[0].pc() && same_regs(block(*c), p.state[0].b)) stop_recording(c, true);
}

void start_recording(Z80Cpu* c) {
  LoopPass& p = g_build;
  p.steps = 0;
  p.at[0] = 0;
  p.state[0] = regs_of(*c);
  for (int k = 0; k < p.reads; ++k) g_read_slot[p.read_addr[k]] = 0;
  p.reads = 0;
  p.status_read = false;
  g_build_failed = false;
  g_recording = true;
  watch(c, true);
}

}  // namespace

uint64_t g_z80_replayed_cycles;

uint32_t z80_run_until(Z80Cpu* cpu, uint32_t start, uint32_t target) {
  cpu->cycles = 0;
  if (start >= target) return start;
  // The bus's handlers answer Z80 RAM plainly: reach it directly for this run.
  g_z80_board_ram = cpu->read == bus_z80_read_cb && cpu->write == bus_z80_write_cb
                        ? static_cast<BusBlock*>(cpu->user)->z80_ram
                        : nullptr;
  const bool board = g_z80_board_ram && cpu->port_in == bus_z80_in_cb && cpu->port_out == bus_z80_out_cb;
  uint32_t pos = start, seen = 0;
  if (g_recording) {
    // A recording goes on only from the boundary it stopped at.
    if (board && std::memcmp(block(*cpu), g_build.state[g_build.steps].b, sizeof(Regs)) == 0) {
      watch(cpu, true);
    } else {
      g_recording = false;
      g_cooldown = g_backoff;
    }
  } else if (board && g_pass_ready) {
    pos = replay(cpu, pos, target);
    seen = cpu->cycles;
  }
  while (pos < target) {
    g_frame_clock.z80_line_master = pos * 15;
    uint8_t op = 0;
    const uint16_t at = cpu->pc;
    if (!(cpu->flags & kZ80Halted)) op = rd8(cpu, at);
    // A busy-wait DJNZ or the halted step: the passes that start before the target at once.
    if ((op == 0x10 || op == 0x00) && g_z80_board_ram) {
      const uint32_t to = z80_idle_batch(cpu, pos, target);
      if (to != pos) {
        seen = cpu->cycles;
        pos = to;
        continue;
      }
    }
    if (!(cpu->flags & kZ80Halted)) cpu->pc = static_cast<uint16_t>(cpu->pc + 1);
    z80_exec_opcode(cpu, op);
    // Nothing to do after most instructions: no EI delay, no NMI, no acceptable IRQ.
    if (cpu->ei_delay || (cpu->flags & kZ80NmiPending) ||
        (cpu->flags & (kZ80Iff1 | kZ80IrqPending)) == (kZ80Iff1 | kZ80IrqPending)) {
      g_build_failed = true;
      z80_process_interrupts(cpu);
    }
    uint32_t c = cpu->cycles;
    pos += c - seen;
    if (g_recording) {
      record(cpu, op, at, c - seen);
    } else if (cpu->pc < at && board && (op == 0x18 || op == 0xC3 || (op & 0xE7) == 0x20 || (op & 0xC7) == 0xC2)) {
      // A jump back: the head of a loop, replayed when recorded, else perhaps recorded now.
      if (g_pass_ready) {
        pos = replay(cpu, pos, target);
        c = cpu->cycles;
      }
      if (pos < target) {
        if (g_cooldown)
          --g_cooldown;
        else
          start_recording(cpu);
      }
    }
    seen = c;
  }
  if (g_recording) watch(cpu, false);
  g_z80_board_ram = nullptr;
  return pos;
}
