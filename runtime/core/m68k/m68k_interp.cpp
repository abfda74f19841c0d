// Interpreter entry points: code fetch, the per-instruction accounting step and the stop rules of each use.
#include "core/m68k/m68k_interp.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "core/bus/bus.h"
#include "core/exec/game_fiber.h"
#include "core/m68k/cpu_state.h"
#include "core/machine_hooks.h"

namespace {

uint8_t fetch8_cb(uint32_t address, uintptr_t) { return m68k_interp_fetch8(address); }

const M68kFetch kInterpFetch{nullptr, 0x1000000, fetch8_cb, 0};

// Instruction words come straight from the ROM area and work RAM (never through the front-end).
inline uint16_t fetch16(uint32_t a) {
  a &= 0xFFFFFF;
  if (a < 0x3FFFFF) return static_cast<uint16_t>((g_rom_area[a] << 8) | g_rom_area[a + 1]);
  if (a >= 0xFF0000 && a < 0xFFFFFF)
    return static_cast<uint16_t>((g_work_ram[a & 0xFFFF] << 8) | g_work_ram[(a + 1) & 0xFFFF]);
  return static_cast<uint16_t>((m68k_interp_fetch8(a) << 8) | m68k_interp_fetch8(a + 1));
}

inline bool pc_outside(uint32_t pc) { return (pc & 0xC00000) && pc < 0xFF0000; }

enum class Mode { kStep, kSteps, kRun, kIrq, kRamCall };

// Cycles of every opcode but MOVEM (whose count depends on its mask), computed once.
const uint8_t* cycle_table() {
  static uint8_t table[0x10000];
  static bool built = false;
  if (!built) {
    const M68kOpInfo* ops = m68k_decode_table();
    for (uint32_t op = 0; op < 0x10000; ++op) {
      M68kInsn insn{};
      insn.type = ops[op].type;
      insn.size = ops[op].size;
      insn.ea = ops[op].ea;
      insn.dst_ea = ops[op].dst_ea;
      insn.words[0] = static_cast<uint16_t>(op);
      int c = m68k_interp_cycles(&insn);
      if (c < 0) c = 4;
      table[op] = static_cast<uint8_t>(c);
    }
    built = true;
  }
  return table;
}

// Cycles charged for one decoded instruction.
inline uint32_t insn_cycles(const M68kInsn& insn, const uint8_t* cycles) {
  return static_cast<uint32_t>(insn.type == M68K_MOVEM ? m68k_interp_cycles(&insn) : cycles[insn.words[0]]);
}

// Decoded instructions of the code that runs, one slot per even address modulo the table size. A slot keeps
// the bytes it was decoded from and serves only while memory still holds them, so code rewritten in work RAM
// (or a ROM area written anew) is decoded afresh without any notice of the write. The caller copies the
// instruction out: an interrupt handler run while this instruction is suspended may reuse the slot.
struct DecodedSlot {
  M68kInsn insn;
  uint64_t head;       // the instruction's first 8 bytes (fewer when shorter: the rest masked off)
  uint64_t head_mask;  // bytes of head that belong to it
  uint16_t tail;       // bytes 8-9 of a 5-word instruction
  uint32_t tag;        // address + 1; 0 empty
  uint32_t cycles;
  bool covered;        // the coverage bit of its address is set
};
constexpr uint32_t kDecodedSlots = 8192;
DecodedSlot g_decoded[kDecodedSlots];
static_assert(std::endian::native == std::endian::little, "head_mask keeps the first bytes in the low bits");

// The bytes of an even address whose 10 instruction bytes lie in one block; null elsewhere (decoded afresh).
inline const uint8_t* code_bytes(uint32_t pc) {
  if (pc & 1) return nullptr;
  if (pc <= kRomAreaSize - 16) return &g_rom_area[pc];
  if (pc >= 0xFF0000 && pc <= 0xFFFFF0) return &g_work_ram[pc & 0xFFFF];
  return nullptr;
}

// Decodes the instruction at pc into its slot (bytes: the 10 bytes there) and returns the slot, or null when
// the instruction is too long for the slot's check.
[[gnu::noinline]] const DecodedSlot* slot_fill(DecodedSlot& slot, uint32_t pc, const uint8_t* bytes,
                                               const M68kOpInfo* table, const uint8_t* cycles) {
  m68k_decode_with(fetch16, pc, &slot.insn, table);
  const int n = slot.insn.length;
  slot.cycles = insn_cycles(slot.insn, cycles);
  if (n > 10) {
    slot.tag = 0;
    return nullptr;
  }
  slot.head_mask = n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
  std::memcpy(&slot.head, bytes, sizeof slot.head);
  slot.head &= slot.head_mask;
  std::memcpy(&slot.tail, bytes + 8, sizeof slot.tail);
  slot.tag = pc + 1;
  slot.covered = false;
  return &slot;
}

// The instruction at pc into *insn with its cycles, from its slot while the bytes there are unchanged; *used
// is that slot (null when decoded afresh).
[[gnu::always_inline]] inline uint32_t decode_at(uint32_t pc, M68kInsn* insn, const M68kOpInfo* table,
                                                 const uint8_t* cycles, DecodedSlot** used = nullptr) {
  const uint8_t* bytes = code_bytes(pc);
  if (used) *used = nullptr;
  if (!bytes) [[unlikely]] {
    m68k_decode_with(fetch16, pc, insn, table);
    return insn_cycles(*insn, cycles);
  }
  DecodedSlot& slot = g_decoded[(pc >> 1) & (kDecodedSlots - 1)];
  uint64_t head;
  std::memcpy(&head, bytes, sizeof head);
  uint16_t tail;
  std::memcpy(&tail, bytes + 8, sizeof tail);
  if (slot.tag != pc + 1 || ((head ^ slot.head) & slot.head_mask) != 0 || (slot.insn.length > 8 && tail != slot.tail))
      [[unlikely]] {
    if (!slot_fill(slot, pc, bytes, table, cycles)) {
      *insn = slot.insn;
      return slot.cycles;
    }
  }
  if (used) *used = &slot;
  *insn = slot.insn;
  return slot.cycles;
}

// The coverage bit of an instruction about to run below $400000; a slot remembers it is set.
inline void mark_covered(uint32_t pc, DecodedSlot* slot) {
  if (pc >= 0x400000) return;
  if (slot) {
    if (slot->covered) return;
    slot->covered = true;
  } else {
    const uint32_t bit = pc >> 1;
    if (m68k_interp_exec_coverage && (m68k_interp_exec_coverage[bit >> 3] & (1u << (bit & 7)))) return;
  }
  m68k_interp_coverage_mark(pc);
}

// Accounting after an executed instruction of c cycles; may yield inside the budget check.
inline void account(uint32_t next_pc, uint32_t c) {
  g_cpu.pc = next_pc & 0xFFFFFF;
  ++g_instruction_count;
  SchedState& s = g_sched;
  s.total_cycles += c;
  s.slice_cycles += c;
  if (s.slice_cycles >= s.event_target) {
    // The watchdog acts only past its instruction count: called then, not at every instruction.
    if (g_instruction_count - g_watchdog_baseline >= kInsnWatchdogLimit && g_machine_hooks.insn_watchdog)
      g_machine_hooks.insn_watchdog();
    if (s.fiber_active && !s.in_service && s.slice_cycles >= kBudgetCheckThreshold) m68k_cycle_budget_check(next_pc);
  }
}

InterpStatus fault(uint32_t pc, InterpStatus st) {
  m68k_interp_fault_pc = pc;
  return st;
}

// An instruction that wrote an address register through a data EA, which no 68000 does: refused, and the flag
// taken (none is left for the instruction a restored fiber finishes next).
InterpStatus refused_bad_ea(const M68kInsn& insn) {
  m68k_interp_bad_ea = false;
  m68k_interp_fault_pc = insn.address;
  m68k_interp_fault_op = insn.words[0];
  m68k_interp_fault_invalid = true;
  return INTERP_REFUSED;
}

// One of the game's 6-byte RAM jump slots (JMP abs.l in work RAM). A handler run for interrupt service
// refuses code in work RAM, but follows these slots as the CPU would, so that its calls through the RAM vector
// table reach their ROM targets instead of silently ending the handler.
inline bool ram_jump_slot(uint32_t pc) { return pc >= 0xFF0000 && fetch16(pc) == 0x4EF9; }

// A poll loop `TST.W abs / Bcc back to the TST` on a work-RAM word (the frame wait): while the fiber runs, only
// the scheduler can change the word, so the passes before the first one where the spin-read, budget, event or
// watchdog check would act are charged at once, with every counter, the bus ring and the trackers as they
// would stand after them one by one. Past the event target every instruction's accounting checks the
// instruction watchdog, and past the budget threshold the budget too: those checks only charge the cycles
// until one would act, so the passes before that one are charged the same way. Returns the passes charged
// (0: run the next pass normally).
uint32_t poll_loop_skip(const M68kInsn& tst, uint32_t c_tst, const M68kOpInfo* table, const uint8_t* cycles) {
  if (tst.type != M68K_TST || tst.size != 1) return 0;
  SchedState& s = g_sched;
  uint32_t a;
  if (tst.ea == 070)
    a = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(tst.words[1])));
  else if (tst.ea == 071)
    a = (uint32_t{tst.words[1]} << 16) | tst.words[2];
  else
    return 0;
  a &= 0xFFFFFF;
  if (a < 0xFF0000 || a == 0xFFFFFF) return 0;
  if (s.fiber_active != 1 || s.in_service != 0 || s.deferred_in_service != 0 || s.spin_addr != a) return 0;
  if (s.vblank_pending == 1 && ((g_cpu.sr >> 8) & 7) < 6) return 0;  // the first budget check opens a window
  const uint32_t branch_pc = tst.address + static_cast<uint32_t>(tst.length);
  M68kInsn b;
  const uint32_t c_b = decode_at(branch_pc, &b, table, cycles);
  if (b.type != M68K_BCC || !b.has_target || (static_cast<uint32_t>(b.target) & 0xFFFFFF) != tst.address) return 0;
  const uint32_t cond = (b.words[0] >> 8) & 15;
  const uint16_t v = bus_read16_direct(a);
  if (!(cond == 6 && v != 0) && !(cond == 7 && v == 0)) return 0;  // BNE / BEQ that loops

  const uint32_t pass = c_tst + c_b;
  int64_t n = 256 - static_cast<int64_t>(s.spin_count);  // the spin-read check acts past 256
  const int64_t budget =
      int64_t{s.line_budget} - (s.total_cycles > s.charged_cycles ? int64_t{s.total_cycles - s.charged_cycles} : 0);
  if (budget <= 0) return 0;
  // Which checks each instruction's accounting makes over the passes: none (below the event target), the
  // watchdog's (below the budget threshold), or the watchdog's and the budget's.
  const bool insn_checks = s.event_target <= s.slice_cycles;
  const bool insn_budget_checks = insn_checks && s.slice_cycles >= kBudgetCheckThreshold;
  if (!insn_checks) {
    n = std::min<int64_t>(n, (int64_t{s.event_target} - s.slice_cycles - 1) / pass);  // no event check
  } else {
    const uint64_t ran = g_instruction_count - g_watchdog_baseline;
    if (ran >= kInsnWatchdogLimit) return 0;
    n = std::min<int64_t>(n, static_cast<int64_t>((kInsnWatchdogLimit - 1 - ran) / 2));  // below the watchdog
    if (!insn_budget_checks)
      n = std::min<int64_t>(n, (int64_t{kBudgetCheckThreshold} - s.slice_cycles - 1) / pass);
    n = std::min<int64_t>(n, (int64_t{UINT32_MAX} - s.slice_cycles) / pass);  // no counter wrap
  }
  // Every pass's budget checks leave the budget above 0: the last one sees the cycles of every pass but the
  // last (its read's) or of every pass (its instructions').
  n = std::min<int64_t>(n, insn_budget_checks ? (budget - 1) / pass : (budget - 1) / pass + 1);
  n = std::min<int64_t>(n, int64_t{9999999} - s.bus_accesses);              // below the bus watchdog
  n = std::min<int64_t>(n, (int64_t{UINT32_MAX} - s.total_cycles) / pass);  // no counter wrap
  if (n <= 0) return 0;
  const uint32_t k = static_cast<uint32_t>(n);
  const uint32_t seen = insn_budget_checks ? k : k - 1;  // passes whose cycles the last budget check charged

  if (tst.address < 0x400000) m68k_interp_coverage_mark(tst.address);
  if (branch_pc < 0x400000) m68k_interp_coverage_mark(branch_pc);
  s.bus_accesses += k;
  for (uint32_t i = 0; i < std::min<uint32_t>(k, 64); ++i)
    g_bus_ring.entries[(g_bus_ring.write_index + i) & 63] = {a, 1};  // R16
  g_bus_ring.write_index += k;
  g_bus_ring.total += k;
  s.spin_count += k;
  s.bus_cycles += 10 * k;
  s.undivided_cycles = 0;
  s.line_budget = static_cast<int32_t>(budget - int64_t{pass} * seen);
  s.charged_cycles = s.total_cycles + pass * seen;
  s.total_cycles += pass * k;
  s.slice_cycles += pass * k;
  g_instruction_count += 2ull * k;
  m68k_interp_bad_ea = false;
  return k;
}

template <Mode kMode>
InterpStatus run_loop(uint32_t* exit_pc, uint32_t stop_pc = 0xFFFFFFFF) {
  static const M68kOpInfo* const table = m68k_decode_table();
  static const uint8_t* const cycles = cycle_table();
  int64_t depth = 0;
  int64_t trap_depth = 0;
  uint64_t run = 0;
  M68kInsn insn;
  DecodedSlot* slot;
  for (;;) {
    const uint32_t pc = g_cpu.pc & 0xFFFFFF;
    if constexpr (kMode == Mode::kSteps) {
      if (pc == stop_pc) return INTERP_OK;
    }
    if (kMode == Mode::kIrq ? (pc & 0xC00000) != 0 && !ram_jump_slot(pc) : pc_outside(pc))
      return fault(pc, INTERP_PC_OUTSIDE);
    const uint32_t insn_c = decode_at(pc, &insn, table, cycles, &slot);
    if constexpr (kMode != Mode::kIrq) {
      if (insn.type == M68K_TST) {
        const uint32_t passes = poll_loop_skip(insn, insn_c, table, cycles);
        if constexpr (kMode != Mode::kStep) {
          run += 2ull * passes;
          if (run > kInterpRunLimit) return fault(pc, INTERP_LIMIT);
        }
      }
    }

    if constexpr (kMode == Mode::kRun || kMode == Mode::kRamCall) {
      if (depth == 0 && (insn.type == M68K_RTS || insn.type == M68K_RTR)) {
        if (exit_pc) {
          const uint32_t a = g_cpu.a[7] + (insn.type == M68K_RTR ? 2 : 0);
          *exit_pc = m68k_read32(a) & 0xFFFFFF;
        }
        return INTERP_OK;
      }
    }
    if constexpr (kMode == Mode::kRamCall) {
      if (insn.type == M68K_RTE && trap_depth == 0) {
        g_cpu.a[7] += static_cast<uint32_t>(4 * depth);
        *m68k_current_unwind() = 1;
        account(pc + 2, insn_c);
        return INTERP_OK;
      }
    }
    if constexpr (kMode == Mode::kIrq) {
      if (insn.type == M68K_RTE && depth == 0 && trap_depth == 0) {
        account(pc + 2, insn_c);
        return INTERP_OK;
      }
    }

    m68k_interp_bad_ea = false;
    mark_covered(pc, slot);
    uint32_t next_pc;
    // TST of an absolute address does nothing before its read: a yield in that read (a poll's spin-read or
    // budget yield) stops the program before the instruction, which then runs again from its start.
    const bool test_abs = insn.type == M68K_TST && (insn.ea == 070 || insn.ea == 071);
    if (test_abs) g_exec_armed = {pc, 1};
    const InterpStatus st = m68k_interp_exec(&insn, &next_pc);
    if (test_abs) g_exec_armed.valid = 0;
    if (st != INTERP_OK) return st;
    if (m68k_interp_bad_ea) return refused_bad_ea(insn);
    account(next_pc, insn_c);

    if constexpr (kMode == Mode::kStep) {
      return INTERP_OK;
    } else if constexpr (kMode == Mode::kSteps) {
      continue;
    } else {
      switch (insn.type) {
        case M68K_JSR:
        case M68K_BSR: ++depth; break;
        case M68K_RTS:
        case M68K_RTR: --depth; break;
        case M68K_TRAP: ++trap_depth; break;
        case M68K_RTE:
          if (trap_depth > 0) --trap_depth;
          break;
        default: break;
      }
      if (++run > kInterpRunLimit) return fault(g_cpu.pc & 0xFFFFFF, INTERP_LIMIT);
    }
  }
}

void begin_call(uint32_t address, uint32_t* exit_pc) {
  if (exit_pc) *exit_pc = 0;
  g_cpu.pc = address & 0xFFFFFF;
  m68k_interp_call_targets.count = 0;
}

inline bool serving_interrupt() { return g_sched.in_service != 0 || g_sched.deferred_in_service != 0; }

// An interrupt handler may run while the game fiber is suspended in the middle of another interpreter call
// (a yield inside an instruction, e.g. a floor capsule over its budget). A call made for the handler keeps
// that call's bad-EA flag and call-target list as they were, so the floor never files the handler's
// targets under its capsule and the suspended instruction is not refused for the handler's fault.
class InterruptedCallRecords {
 public:
  explicit InterruptedCallRecords(bool keep) : keep_(keep) {
    if (!keep_) return;
    bad_ea_ = m68k_interp_bad_ea;
    count_ = m68k_interp_call_targets.count;
    std::memcpy(targets_, m68k_interp_call_targets.address, count_ * sizeof targets_[0]);
  }
  ~InterruptedCallRecords() {
    if (!keep_) return;
    m68k_interp_bad_ea = bad_ea_;
    m68k_interp_call_targets.count = count_;
    std::memcpy(m68k_interp_call_targets.address, targets_, count_ * sizeof targets_[0]);
  }
  InterruptedCallRecords(const InterruptedCallRecords&) = delete;
  InterruptedCallRecords& operator=(const InterruptedCallRecords&) = delete;

 private:
  bool keep_;
  bool bad_ea_ = false;
  uint32_t count_ = 0;
  uint32_t targets_[kInterpCallTargetMax];
};

}  // namespace

uint8_t m68k_interp_fetch8(uint32_t address) {
  const uint32_t a = address & 0xFFFFFF;
  if (a >= 0xFF0000) return g_work_ram[a & 0xFFFF];
  if (a & 0xC00000) return 0xFF;
  return g_rom_area[a];
}

const M68kFetch* m68k_interp_fetch() { return &kInterpFetch; }

InterpStatus m68k_interp_step() { return run_loop<Mode::kStep>(nullptr); }

InterpStatus m68k_interp_steps_until(uint32_t stop_pc) { return run_loop<Mode::kSteps>(nullptr, stop_pc); }

InterpStatus m68k_interp_run(uint32_t address, uint32_t* exit_pc) {
  const InterruptedCallRecords keep(serving_interrupt());
  begin_call(address, exit_pc);
  return run_loop<Mode::kRun>(exit_pc);
}

InterpStatus m68k_interp_irq(uint32_t address) {
  // only ever runs a handler: always keeps the records of the call it may have interrupted
  const InterruptedCallRecords keep(true);
  begin_call(address, nullptr);
  return run_loop<Mode::kIrq>(nullptr);
}

InterpStatus m68k_interp_ram_call(uint32_t address, uint32_t* exit_pc) {
  const InterruptedCallRecords keep(serving_interrupt());
  begin_call(address, exit_pc);
  return run_loop<Mode::kRamCall>(exit_pc);
}

InterpCallRecords m68k_interp_call_records() { return {m68k_interp_bad_ea, m68k_interp_call_targets}; }

void m68k_interp_call_records_set(const InterpCallRecords& records) {
  m68k_interp_bad_ea = records.bad_ea;
  m68k_interp_call_targets = records.targets;
}

void m68k_interp_stop_text(InterpStatus status, char* text, size_t size) {
  const unsigned pc = m68k_interp_fault_pc & 0xFFFFFF, op = m68k_interp_fault_op;
  const uint32_t type = m68k_decode_table()[op].type;
  if (status == INTERP_PC_OUTSIDE)
    std::snprintf(text, size, "a jump into unmapped memory at $%06X", pc);
  else if (status == INTERP_LIMIT)
    std::snprintf(text, size, "no return within %llu instructions (at $%06X)",
                  static_cast<unsigned long long>(kInterpRunLimit), pc);
  else if (m68k_interp_fault_invalid)
    std::snprintf(text, size, "a word no 68000 runs ($%04X) at $%06X", op, pc);
  else if (type == M68K_DIVU || type == M68K_DIVS)
    std::snprintf(text, size, "a division by zero at $%06X", pc);
  else if (type == M68K_ILLEGAL)
    std::snprintf(text, size, "an illegal instruction ($%04X) at $%06X", op, pc);
  else
    std::snprintf(text, size, "an instruction the interpreter does not run ($%04X) at $%06X", op, pc);
}
