// Decoder and interpreter cases the single-instruction vectors do not reach: refusals, extension-word
// lengths, code fetch limits, entry-point stop rules, statuses, accounting, coverage and the interrupt window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/bus/bus.h"
#include "core/core.h"
#include "core/exec/game_fiber.h"
#include "core/m68k/cpu_state.h"
#include "core/m68k/m68k_decode.h"
#include "core/m68k/m68k_interp.h"

namespace {

// ---- decoder over a small buffer ----

struct DecodeCase {
  uint32_t address;
  std::vector<uint16_t> words;
  uint32_t type;
  int length;
  int ea;
  int reg;
  int imm;
  int has_target;
  uint32_t target;
};

M68kInsn decode_words(uint32_t address, const std::vector<uint16_t>& words) {
  static uint8_t buf[0x10000];
  std::memset(buf, 0, sizeof buf);
  for (size_t i = 0; i < words.size(); ++i) {
    buf[(address + 2 * i) & 0xFFFF] = static_cast<uint8_t>(words[i] >> 8);
    buf[(address + 2 * i + 1) & 0xFFFF] = static_cast<uint8_t>(words[i]);
  }
  const M68kFetch f{buf, sizeof buf, nullptr, 0};
  M68kInsn insn;
  EXPECT_TRUE(m68k_decode(&f, address, &insn));
  return insn;
}

TEST(M68kDecode, TypesLengthsAndFields) {
  constexpr int X = -99;  // field not checked
  const DecodeCase cases[] = {
      {0x1000, {0x4E75}, M68K_RTS, 2, X, X, X, 0, 0},
      {0x1000, {0x4EB9, 0x0001, 0x2345}, M68K_JSR, 6, 7 * 8 + 1, X, X, 1, 0x12345},
      {0x1000, {0x4EBB, 0x0000}, M68K_JSR, 4, 7 * 8 + 3, X, X, 0, 0},
      {0x1000, {0x4EB8, 0x8000}, M68K_JSR, 4, 7 * 8 + 0, X, X, 1, 0xFFFF8000},
      {0x1000, {0x4EFA, 0x0010}, M68K_JMP, 4, 7 * 8 + 2, X, X, 1, 0x1012},
      {0x1000, {0x6100, 0x0010}, M68K_BSR, 4, X, X, X, 1, 0x1012},
      {0x1000, {0x6102}, M68K_BSR, 2, X, X, X, 1, 0x1004},
      {0x1000, {0x60FF, 0x0000, 0x0100}, M68K_BRA, 6, X, X, X, 1, 0x1102},
      {0x1000, {0x67FE}, M68K_BCC, 2, X, X, X, 1, 0x1000},
      {0x1000, {0x203C, 0x1234, 0x5678}, M68K_MOVE, 6, 7 * 8 + 4, X, X, 0, 0},
      {0x1000, {0x1040}, M68K_MOVEA, 2, 0, 0, X, 0, 0},
      {0x1000, {0x7100}, M68K_UNKNOWN, 2, X, X, X, 0, 0},
      {0x1000, {0x4AFC}, M68K_ILLEGAL, 2, X, X, X, 0, 0},
      {0x1000, {0xA000}, M68K_ILLEGAL, 2, X, X, X, 0, 0},
      {0x1000, {0xFFFF}, M68K_ILLEGAL, 2, X, X, X, 0, 0},
      {0x1000, {0x5188}, M68K_SUBQ, 2, 8, X, 8, 0, 0},
      {0x1000, {0x51C8, 0xFFFE}, M68K_DBCC, 4, X, 0, X, 1, 0x1000},
      {0x1000, {0xE74C}, M68K_LSL, 2, -1, 4, 3, 0, 0},
      {0x1000, {0xE169}, M68K_LSL, 2, 0, 1, 0, 0, 0},
      {0x1000, {0xE1D0}, M68K_ASL, 2, 2 * 8 + 0, X, X, 0, 0},
      {0x1000, {0x7080}, M68K_MOVEQ, 2, X, 0, -128, 0, 0},
      {0x1000, {0x4E4F}, M68K_TRAP, 2, X, X, 15, 0, 0},
      {0x1000, {0x4E72, 0x2700}, M68K_STOP, 4, X, X, 0x2700, 0, 0},
      // extension words: own words first, then source EA, then destination EA
      {0x1000, {0x23E8, 0x0010, 0x00FF, 0x0000}, M68K_MOVE, 8, 5 * 8 + 0, X, X, 0, 0},
      {0x1000, {0x00B0, 0x1234, 0x5678, 0x1004}, M68K_ORI, 8, 6 * 8 + 0, X, 0x12345678, 0, 0},
      {0x1000, {0x0839, 0x0003, 0x00FF, 0x0000}, M68K_BTST, 8, 7 * 8 + 1, -1, 3, 0, 0},
      {0x1000, {0x013C, 0x00AA}, M68K_BTST, 4, 7 * 8 + 4, 0, X, 0, 0},
      {0x1000, {0x4CE9, 0x00FF, 0x0010}, M68K_MOVEM, 6, 5 * 8 + 1, X, X, 0, 0},
      {0x1000, {0x0188, 0x0010}, M68K_MOVEP, 4, 5 * 8 + 0, 0, X, 0, 0},
      {0x1000, {0x007C, 0x2700}, M68K_ORI_SR, 4, 7 * 8 + 4, X, 0x2700, 0, 0},
      {0x1000, {0x023C, 0x00FE}, M68K_ANDI_CCR, 4, 7 * 8 + 4, X, 0xFE, 0, 0},
      {0x1000, {0xD0BC, 0x0001, 0x0000}, M68K_ADD, 6, 7 * 8 + 4, 0, X, 0, 0},
      {0x1000, {0x0C7A, 0x1234, 0x0010}, M68K_CMPI, 6, 7 * 8 + 2, X, 0x1234, 0, 0},
      {0x1000, {0x4E57, 0xFFF0}, M68K_LINK, 4, X, 7, X, 0, 0},
      {0x1000, {0xCD09}, M68K_ABCD, 2, 8 + 1, 6, X, 0, 0},
      {0x1000, {0xB34A}, M68K_CMPM, 2, 8 + 2, 1, X, 0, 0},
      {0x1000, {0xC348}, M68K_EXG, 2, X, X, X, 0, 0},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << c.words[0]);
    const M68kInsn i = decode_words(c.address, c.words);
    EXPECT_EQ(i.type, c.type);
    EXPECT_EQ(i.length, c.length);
    EXPECT_EQ(i.word_count, c.length / 2);
    for (int k = 0; k < i.word_count && k < static_cast<int>(c.words.size()); ++k) EXPECT_EQ(i.words[k], c.words[k]);
    if (c.ea != X) {
      EXPECT_EQ(i.ea, c.ea);
    }
    if (c.reg != X) {
      EXPECT_EQ(i.reg, c.reg);
    }
    if (c.imm != X) {
      EXPECT_EQ(i.imm, c.imm);
    }
    EXPECT_EQ(i.has_target, c.has_target);
    if (c.has_target) {
      EXPECT_EQ(static_cast<uint32_t>(i.target), c.target);
    }
  }
}

TEST(M68kDecode, RefusedWordsAreTypeZero) {
  for (uint16_t op : {0x00C0, 0x00FF, 0x02C0, 0x04C0, 0x06FF, 0x0AC0, 0x0CC0, 0x0E00, 0x0E50, 0x0EFF, 0x4100, 0x417F,
                      0x4300, 0x4F00, 0x7100, 0x7300, 0x7FFF}) {
    const M68kInsn i = decode_words(0x2000, {op, 0, 0, 0});
    EXPECT_EQ(i.type, M68K_UNKNOWN) << std::hex << op;
    EXPECT_EQ(i.length, 2) << std::hex << op;
  }
  // every opcode decodes to a length of 2..10 bytes and a type in range
  const M68kOpInfo* t = m68k_decode_table();
  for (uint32_t op = 0; op < 0x10000; ++op) {
    ASSERT_LE(t[op].type, 84u);
    ASSERT_GE(t[op].word_count, 1);
    ASSERT_LE(t[op].word_count, 5);
  }
}

TEST(M68kDecode, CodeFetchLimits) {
  const M68kFetch* f = m68k_interp_fetch();
  g_rom_area[0x3FFFFE] = 0x4E;
  g_rom_area[0x3FFFFF] = 0x71;
  EXPECT_EQ(m68k_interp_fetch16(f, 0x3FFFFE), 0x4E71);
  EXPECT_EQ(m68k_interp_fetch16(f, 0x3FFFFF), 0x71FF);  // crosses into $400000: low byte $FF
  M68kInsn i;
  m68k_decode(f, 0x500000, &i);
  EXPECT_EQ(i.words[0], 0xFFFF);
  EXPECT_EQ(i.type, M68K_ILLEGAL);
  g_work_ram[0x1234] = 0x4E;
  g_work_ram[0x1235] = 0x75;
  m68k_decode(f, 0xFF1234, &i);
  EXPECT_EQ(i.type, M68K_RTS);
  // extension words of one EA field appended behind the opcode: abs.l two, #data by size, (An)+ none
  const uint8_t ext_buf[8] = {0x20, 0x39, 0x00, 0x12, 0x34, 0x56, 0xAB, 0xCD};
  const M68kFetch e{ext_buf, 8, nullptr, 0};
  struct ExtCase {
    int mode, reg, size, words;
  };
  for (const ExtCase& c : {ExtCase{7, 1, 1, 2}, ExtCase{7, 4, 2, 2}, ExtCase{7, 4, -1, 1}, ExtCase{3, 0, 2, 0}}) {
    M68kInsn x{};
    x.words[0] = 0x2039;
    x.word_count = 1;
    uint32_t cursor = 2;
    m68k_interp_ext_words(&e, &cursor, &x, c.mode, c.reg, c.size);
    EXPECT_EQ(x.word_count, 1 + c.words);
    EXPECT_EQ(cursor, 2u + 2u * static_cast<uint32_t>(c.words));
    EXPECT_EQ(x.length, 2 + 2 * c.words);
    if (c.words) {
      EXPECT_EQ(x.words[1], 0x0012);
    }
  }
  // a buffer source answers $FFFF past its end
  const uint8_t small[3] = {0x4E, 0x71, 0x4E};
  const M68kFetch b{small, 3, nullptr, 0};
  EXPECT_EQ(m68k_interp_fetch16(&b, 0), 0x4E71);
  EXPECT_EQ(m68k_interp_fetch16(&b, 2), 0xFFFF);
  g_rom_area[0x3FFFFE] = g_rom_area[0x3FFFFF] = 0;
  g_work_ram[0x1234] = g_work_ram[0x1235] = 0;
}

// The cycle model row by row: e = EA cycles of the main field (byte/word or long column by the
// instruction's size), d = those of MOVE's destination, L = long.
struct CycleCase {
  std::vector<uint16_t> words;
  int cycles;
};

const std::vector<CycleCase>& cycle_cases() {
  static const std::vector<CycleCase> cases = {
      {{0x7001}, 4},
      {{0x4E71}, 4},
      {{0x4E72, 0x2700}, 4},
      {{0x4880}, 4},
      {{0x4840}, 4},
      {{0x4AD0}, 4},  // TAS (A0): the EA is not added
      {{0x4E60}, 4},
      {{0x4E76}, 4},  // MOVE USP, TRAPV
      {{0x4E90}, 4 + 18},
      {{0x4EB9, 0, 0x1234}, 12 + 18},  // JSR (A0), JSR abs.l (unsized: word column)
      {{0x6102}, 18},                  // BSR
      {{0x4EFA, 0x0010}, 8 + 10},
      {{0x4190}, 4 + 10},  // JMP (d16,PC), CHK (A0),D0
      {{0x6002}, 10},
      {{0x6702}, 10},  // BRA, BEQ
      {{0x51C8, 0xFFFE}, 12},
      {{0x4E58}, 12},  // DBF, UNLK
      {{0x4E75}, 16},
      {{0x4E50, 0xFFF0}, 16},  // RTS, LINK
      {{0x4E73}, 20},
      {{0x4E77}, 20},  // RTE, RTR
      {{0x4E40}, 34},
      {{0x4AFC}, 34},
      {{0xA000}, 34},
      {{0xF000}, 34},
      {{0x2250}, 8 + 4},
      {{0x3240}, 0 + 4},                    // MOVEA.L (A0),A1; MOVEA.W D0,A1
      {{0x48E7, 0xC000}, 10 + 8 * 2 + 12},  // MOVEM.L D0-D1,-(A7)
      {{0x4C98, 0x0007}, 4 + 4 * 3 + 8},    // MOVEM.W (A0)+,D0-D2
      {{0x43D0}, 8},
      {{0x41C0}, 4},  // LEA (A0),A1 (long column); LEA with e = 0
      {{0x4850}, 8 + 12},
      {{0x44C0}, 0 + 12},
      {{0x42D0}, 4 + 12},  // PEA (A0); MOVE to/from CCR
      {{0x4A00}, 4},
      {{0x4A80}, 6},
      {{0x4290}, 6},
      {{0x4440}, 4},
      {{0x4080}, 6},
      {{0x4600}, 4},
      {{0x0000, 0x0001}, 8},
      {{0x0280, 0, 1}, 16},
      {{0x0450, 1}, 8},
      {{0x0680, 0, 1}, 16},
      {{0x0A00, 1}, 8},
      {{0x0C80, 0, 1}, 14},
      {{0x0C40, 1}, 8},  // CMPI.L, CMPI.W
      {{0xD090}, 8 + 6},
      {{0x9041}, 0 + 4},
      {{0xC028, 0x0004}, 8 + 4},
      {{0x8190}, 8 + 6},
      {{0xB158}, 4 + 4},
      {{0xB0BC, 0, 1}, 8 + 6},  // ADD SUB AND OR EOR CMP
      {{0xD1C0}, 0 + 6},
      {{0xD0C0}, 0 + 8},
      {{0xB3D0}, 8 + 6},
      {{0x92D0}, 4 + 8},  // ADDA, SUBA, CMPA
      {{0x5280}, 8},
      {{0x5350}, 4},
      {{0xD380}, 8},
      {{0x9308}, 4},  // ADDQ, SUBQ, ADDX, SUBX
      {{0xE74C}, 6 + 2 * 3},
      {{0xE188}, 6 + 2 * (8 + 1)},  // LSL.W #3; LSL.L #8
      {{0xE169}, 14},
      {{0xE0A1}, 16},  // LSL.W D0,D1; ASR.L D0,D1
      {{0xE1D0}, 6 + 2 * 8},
      {{0xE6E0}, 14},  // memory forms by their opcode bits
      {{0x57C0}, 6},
      {{0xC101}, 6},
      {{0x8101}, 6},
      {{0x4800}, 6},
      {{0x40C0}, 6},
      {{0x46FC, 0x2700}, 6},
      {{0xC141}, 6},
      {{0x0101}, 6},  // Scc ABCD SBCD NBCD MOVE SR EXG BTST
      {{0x0140}, 8},
      {{0x0880, 1}, 8},
      {{0x01C0}, 8},  // BCHG BCLR BSET
      {{0xC1C1}, 70},
      {{0xC0C1}, 70},
      {{0x81C1}, 150},
      {{0x80C1}, 140},
      {{0x01C8, 0}, 24},
      {{0x0108, 0}, 16},
      {{0x4E70}, 132},  // MOVEP.L, MOVEP.W, RESET
      {{0x2290}, 8 + 8 + 4},
      {{0x13FC, 0x0012, 0x00FF, 0x0000}, 4 + 12 + 4},
      {{0x23F9, 0, 0, 0, 0}, 16 + 16 + 4},  // MOVE
      {{0x4E7A, 0x0801}, 4},
      {{0x003C, 0x0001}, 4 + 4},
      {{0x027C, 0x2700}, 4 + 4},
      {{0xB389}, 4},
  };
  return cases;
}

TEST(M68kCycles, ModelChargesEachRow) {
  for (const CycleCase& c : cycle_cases()) {
    SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << c.words[0]);
    const M68kInsn i = decode_words(0x1000, c.words);
    ASSERT_EQ(i.length, static_cast<int>(2 * c.words.size()));
    EXPECT_EQ(m68k_interp_cycles(&i), c.cycles);
  }
}

// ---- interpreter on the real memory map: code in ROM and work RAM ----

class M68kInterp : public testing::Test {
 protected:
  void SetUp() override {
    std::memset(&g_cpu, 0, sizeof g_cpu);
    std::memset(&g_sched, 0, sizeof g_sched);
    g_sched.event_target = kEventTargetDefault;
    g_sched.cycle_divisor = 1;
    std::memset(g_work_ram, 0, sizeof g_work_ram);
    std::memset(g_rom_area, 0, 0x10000);
    g_cpu.a[7] = 0xFFFE00;
    g_cpu.sr = 0x2700;
    g_machine_hooks.yield = nullptr;
    yields.clear();
  }
  void TearDown() override { g_machine_hooks.yield = nullptr; }

  static void put(uint32_t address, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
      uint8_t* p = address >= 0xFF0000 ? &g_work_ram[address & 0xFFFF] : &g_rom_area[address];
      p[0] = static_cast<uint8_t>(w >> 8);
      p[1] = static_cast<uint8_t>(w);
      address += 2;
    }
  }
  static uint32_t ram32(uint32_t address) {
    const uint8_t* p = &g_work_ram[address & 0xFFFF];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  }
  static void record_yield(uint32_t reason) { yields.push_back(reason); }
  static inline std::vector<uint32_t> yields;
};

TEST_F(M68kInterp, RunEndsAtDepthZeroReturnWithoutExecutingIt) {
  put(0xFF8000, {0x4E75});  // RTS
  g_cpu.a[7] = 0xFFFE00;
  put(0xFFFE00, {0x0001, 0x2346});
  const uint32_t cycles = g_sched.total_cycles;
  const uint64_t count = g_instruction_count;
  uint32_t exit_pc = 99;
  EXPECT_EQ(m68k_interp_run(0xFF8000, &exit_pc), INTERP_OK);
  EXPECT_EQ(exit_pc, 0x12346u);
  EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
  EXPECT_EQ(g_sched.total_cycles, cycles);
  EXPECT_EQ(g_instruction_count, count);
}

TEST_F(M68kInterp, InnerReturnRunsOuterEndsAndTargetsAreListedOnce) {
  // $FF8000: MOVEQ #2,D2; loop: JSR $FF8100; DBF D2,loop; RTR    $FF8100: ADDQ.L #1,D1; RTS
  put(0xFF8000, {0x7402, 0x4EB9, 0x00FF, 0x8100, 0x51CA, 0xFFF8, 0x4E77});
  put(0xFF8100, {0x5281, 0x4E75});
  put(0xFFFE00, {0x0000, 0x0000, 0x4321});  // RTR: CCR word, then the return address
  uint32_t exit_pc = 0;
  EXPECT_EQ(m68k_interp_run(0xFF8000, &exit_pc), INTERP_OK);
  EXPECT_EQ(g_cpu.d[1], 3u);
  EXPECT_EQ(exit_pc, 0x4321u);
  EXPECT_EQ(g_cpu.pc, 0xFF800Cu);  // at the RTR, which the caller executes
  ASSERT_EQ(m68k_interp_call_targets.count, 1u);
  EXPECT_EQ(m68k_interp_call_targets.address[0], 0xFF8100u);
}

TEST_F(M68kInterp, CallTargetListKeepsTheFirst512) {
  // 600 steps of ADDQ.L #4,A0; JMP (A0), each jumping to the next, then RTS
  uint32_t a = 0x010000;
  for (int k = 0; k < 600; ++k, a += 4) put(a, {0x5888, 0x4ED0});
  put(a, {0x4E75});
  g_cpu.a[0] = 0x010000;
  EXPECT_EQ(m68k_interp_run(0x010000, nullptr), INTERP_OK);
  ASSERT_EQ(m68k_interp_call_targets.count, kInterpCallTargetMax);
  EXPECT_EQ(m68k_interp_call_targets.address[0], 0x010004u);
  EXPECT_EQ(m68k_interp_call_targets.address[511], 0x010000u + 4 * 512);
  std::memset(g_rom_area + 0x010000, 0, 0x1000);
}

TEST_F(M68kInterp, StatusesAndFaultRecords) {
  struct Case {
    const char* what;
    std::initializer_list<uint16_t> code;
    uint32_t at;
    int entry;  // 0 run, 1 irq, 2 step
    InterpStatus status;
    uint32_t fault_pc;
    uint16_t fault_op;
  };
  const Case cases[] = {
      {"PC outside ROM and RAM", {}, 0x400000, 0, INTERP_PC_OUTSIDE, 0x400000, 0},
      {"irq refuses work RAM", {0x4E71}, 0xFFFBF0, 1, INTERP_PC_OUTSIDE, 0xFFFBF0, 0},
      {"unrecognised word", {0x7100}, 0xFF8000, 0, INTERP_REFUSED, 0xFF8000, 0x7100},
      {"not implemented (CHK)", {0x4E71, 0x4181}, 0xFF8000, 0, INTERP_REFUSED, 0xFF8002, 0x4181},
      {"write through An", {0x4248}, 0x001000, 0, INTERP_REFUSED, 0x001000, 0x4248},
      {"division by zero", {0x80C1}, 0x001000, 2, INTERP_REFUSED, 0x001000, 0x80C1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (c.code.size()) put(c.at, c.code);
    g_cpu.d[0] = 0x12345678;
    g_cpu.a[0] = 0xFF0000;
    g_cpu.sr = 0x271F;
    m68k_interp_fault_op = 0;
    const CpuState before = g_cpu;
    InterpStatus st;
    if (c.entry == 0) {
      st = m68k_interp_run(c.at, nullptr);
    } else if (c.entry == 1) {
      st = m68k_interp_irq(c.at);
    } else {
      g_cpu.pc = c.at;
      st = m68k_interp_step();
    }
    EXPECT_EQ(st, c.status);
    EXPECT_EQ(m68k_interp_fault_pc, c.fault_pc);
    if (c.status == INTERP_REFUSED) {
      EXPECT_EQ(m68k_interp_fault_op, c.fault_op);
    }
    EXPECT_EQ(std::memcmp(g_cpu.d, before.d, sizeof before.d), 0);
    EXPECT_EQ(std::memcmp(g_cpu.a, before.a, sizeof before.a), 0);
    // a write through An completes the rest of the instruction (CLR's flags); others change nothing
    EXPECT_EQ(g_cpu.sr, c.code.size() && *c.code.begin() == 0x4248 ? 0x2714 : before.sr);
  }
}

TEST_F(M68kInterp, IrqFollowsRamJumpSlotsButRefusesOtherRamCode) {
  // handler: JSR ($FA76).w; MOVE.W #$1234,$FF2000; RTE    slot $FFFA76: JMP $000380    $000380: RTS
  put(0x000340, {0x4EB8, 0xFA76, 0x33FC, 0x1234, 0x00FF, 0x2000, 0x4E73});
  put(0xFFFA76, {0x4EF9, 0x0000, 0x0380});
  put(0x000380, {0x4E75});
  EXPECT_EQ(m68k_interp_irq(0x000340), INTERP_OK);
  EXPECT_EQ(g_work_ram[0x2000], 0x12);
  EXPECT_EQ(g_work_ram[0x2001], 0x34);
  // a slot named directly by the vector is followed too
  g_work_ram[0x2000] = 0;
  put(0xFFFBF0, {0x4EF9, 0x0000, 0x0340});
  EXPECT_EQ(m68k_interp_irq(0xFFFBF0), INTERP_OK);
  EXPECT_EQ(g_work_ram[0x2000], 0x12);
  // other code in work RAM still ends the handler
  put(0xFF8000, {0x4E71, 0x4E73});
  EXPECT_EQ(m68k_interp_irq(0xFF8000), INTERP_PC_OUTSIDE);
}

TEST_F(M68kInterp, RunawayLoopStopsAfterTheLimit) {
  put(0x001000, {0x60FE});  // BRA *
  const uint64_t count = g_instruction_count;
  EXPECT_EQ(m68k_interp_run(0x001000, nullptr), INTERP_LIMIT);
  EXPECT_EQ(g_instruction_count - count, kInterpRunLimit + 1);
  EXPECT_EQ(m68k_interp_fault_pc, 0x001000u);
}

TEST_F(M68kInterp, IrqChargesItsRteAndRamCallUnwindsOnRte) {
  put(0x002000, {0x7001, 0x4E73});  // MOVEQ #1,D0; RTE
  const uint32_t before = g_sched.total_cycles;
  EXPECT_EQ(m68k_interp_irq(0x002000), INTERP_OK);
  EXPECT_EQ(g_cpu.d[0], 1u);
  EXPECT_EQ(g_sched.total_cycles - before, 4u + 20u);
  EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);

  // $FF8000: JSR $FF8100    $FF8100: RTE (ends the call, dropping the open return address)
  put(0xFF8000, {0x4EB9, 0x00FF, 0x8100});
  put(0xFF8100, {0x4E73});
  *m68k_current_unwind() = 0;
  uint32_t exit_pc = 7;
  EXPECT_EQ(m68k_interp_ram_call(0xFF8000, &exit_pc), INTERP_OK);
  EXPECT_EQ(g_cpu.a[7], 0xFFFE00u);
  EXPECT_EQ(*m68k_current_unwind(), 1u);
  EXPECT_EQ(exit_pc, 0u);
  *m68k_current_unwind() = 0;
}

// A handler's call, made while another call is suspended inside an instruction, leaves that call's
// call-target list and bad-EA flag alone; an ordinary call starts both afresh.
TEST_F(M68kInterp, InterruptServiceCallsKeepTheSuspendedCallsRecords) {
  put(0x002000, {0x4EB9, 0x0000, 0x2100, 0x4E75});  // JSR $002100; RTS
  put(0x002100, {0x4E75});                          // RTS
  put(0x003000, {0x4EB9, 0x0000, 0x2100, 0x4E73});  // JSR $002100; RTE
  struct Case {
    const char* what;
    int entry;  // 0 run, 1 ram_call, 2 irq
    uint32_t in_service, deferred_in_service;
    bool kept;
  };
  const Case cases[] = {
      {"floor capsule", 0, 0, 0, false},          {"dispatch RAM call", 1, 0, 0, false},
      {"RAM call from a handler", 1, 1, 0, true}, {"run from a deferred handler", 0, 0, 1, true},
      {"interpreted handler", 2, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m68k_interp_call_targets.count = 1;
    m68k_interp_call_targets.address[0] = 0x00ABCD;
    m68k_interp_bad_ea = true;
    g_sched.in_service = c.in_service;
    g_sched.deferred_in_service = c.deferred_in_service;
    g_cpu.a[7] = 0xFFFE00;
    InterpStatus st = c.entry == 0   ? m68k_interp_run(0x002000, nullptr)
                      : c.entry == 1 ? m68k_interp_ram_call(0x002000, nullptr)
                                     : m68k_interp_irq(0x003000);
    EXPECT_EQ(st, INTERP_OK);
    ASSERT_EQ(m68k_interp_call_targets.count, 1u);
    EXPECT_EQ(m68k_interp_call_targets.address[0], c.kept ? 0x00ABCDu : 0x002100u);
    EXPECT_EQ(m68k_interp_bad_ea, c.kept);
  }
}

TEST_F(M68kInterp, StepAccountingAndJsr) {
  put(0xFF0100, {0x4EB9, 0x0000, 0x1234});  // JSR $001234
  g_cpu.pc = 0xFF0100;
  const uint64_t count = g_instruction_count;
  EXPECT_EQ(m68k_interp_step(), INTERP_OK);
  EXPECT_EQ(g_cpu.pc, 0x1234u);
  EXPECT_EQ(g_cpu.a[7], 0xFFFDFCu);
  EXPECT_EQ(ram32(0xFFFDFC), 0xFF0106u);
  EXPECT_EQ(g_instruction_count - count, 1u);
  EXPECT_EQ(g_sched.total_cycles, 12u + 18u);  // abs.l EA + 18
  EXPECT_EQ(g_sched.slice_cycles, g_sched.total_cycles);
}

// What the accounting step charges (its per-opcode table, MOVEM by its mask) is the model's figure;
// a refused instruction charges nothing.
TEST_F(M68kInterp, StepChargesTheModelsCycles) {
  for (const CycleCase& c : cycle_cases()) {
    SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << c.words[0]);
    SetUp();
    for (size_t k = 0; k < c.words.size(); ++k) put(0x1000 + 2 * static_cast<uint32_t>(k), {c.words[k]});
    g_cpu.pc = 0x1000;
    g_cpu.d[1] = 1;  // divisor
    g_cpu.a[0] = 0xFF0100;
    g_cpu.a[1] = 0xFF0200;
    const M68kInsn insn = [] {
      M68kInsn i;
      m68k_decode(m68k_interp_fetch(), 0x1000, &i);
      return i;
    }();
    const InterpStatus st = m68k_interp_step();
    const bool refused = insn.type == M68K_STOP || insn.type == M68K_MOVEP || insn.type == M68K_CHK ||
                         insn.type == M68K_MOVEC || insn.type >= M68K_RESET;
    EXPECT_EQ(st, refused ? INTERP_REFUSED : INTERP_OK);
    EXPECT_EQ(g_sched.total_cycles, refused ? 0u : static_cast<uint32_t>(c.cycles));
  }
}

TEST_F(M68kInterp, FlagAndOperandEdges) {
  // NEGX.B D0 of 0 with X set: $FF, X and C set, Z cleared by the non-zero result
  put(0x1000, {0x4000});
  g_cpu.pc = 0x1000;
  g_cpu.sr = 0x2714;  // X and Z
  ASSERT_EQ(m68k_interp_step(), INTERP_OK);
  EXPECT_EQ(g_cpu.d[0] & 0xFF, 0xFFu);
  EXPECT_EQ(g_cpu.sr & 0x1F, 0x19);  // X N C

  // DIVS: $8000/1 overflows; $8000/$FFFF and $FFFF8000/1 give $8000
  struct Div {
    uint32_t dividend;
    uint16_t divisor;
    bool overflow;
    uint32_t result;
  };
  for (const Div& d : {Div{0x00008000, 1, true, 0x00008000}, Div{0x00008000, 0xFFFF, false, 0x00008000},
                       Div{0xFFFF8000, 1, false, 0x00008000}}) {
    put(0x1000, {0x81FC, d.divisor});  // DIVS #imm,D0
    g_cpu.pc = 0x1000;
    g_cpu.d[0] = d.dividend;
    g_cpu.sr = 0x2700;
    ASSERT_EQ(m68k_interp_step(), INTERP_OK);
    EXPECT_EQ(g_cpu.d[0], d.result);
    EXPECT_EQ((g_cpu.sr & 0x02) != 0, d.overflow);
    if (d.overflow) {
      EXPECT_EQ(g_cpu.sr & 0x0F, 0x0A);  // V and N set, Z and C clear
    }
  }

  // RTR with $FFFF: X N Z V C set, bits 7-5 stay clear
  put(0x1000, {0x4E77});
  put(0xFFFE00, {0xFFFF, 0x0000, 0x2000});
  g_cpu.pc = 0x1000;
  g_cpu.sr = 0x2700;
  ASSERT_EQ(m68k_interp_step(), INTERP_OK);
  EXPECT_EQ(g_cpu.sr, 0x271F);
  EXPECT_EQ(g_cpu.pc, 0x2000u);

  // CLR.B (A0)+: one read and one write at the old A0; A0 once incremented. MOVE.B D0,-(A7) steps by 2.
  put(0x1000, {0x4218, 0x1F00});
  g_cpu.pc = 0x1000;
  g_cpu.a[0] = 0xFF0011;
  g_cpu.a[7] = 0xFFFE00;
  g_work_ram[0x11] = 0x5A;
  const uint64_t accesses = g_bus_ring.total;
  ASSERT_EQ(m68k_interp_step(), INTERP_OK);
  ASSERT_EQ(g_bus_ring.total - accesses, 2u);
  EXPECT_EQ(g_bus_ring.entries[(g_bus_ring.write_index - 2) & 63].kind, 0);  // R8
  EXPECT_EQ(g_bus_ring.entries[(g_bus_ring.write_index - 1) & 63].kind, 3);  // W8
  EXPECT_EQ(g_bus_ring.entries[(g_bus_ring.write_index - 1) & 63].address, 0xFF0011u);
  EXPECT_EQ(g_work_ram[0x11], 0);
  EXPECT_EQ(g_cpu.a[0], 0xFF0012u);
  ASSERT_EQ(m68k_interp_step(), INTERP_OK);
  EXPECT_EQ(g_cpu.a[7], 0xFFFDFEu);
}

TEST_F(M68kInterp, CoverageMarksRomWordsOnly) {
  put(0x3FFFFE, {0x4E71});
  g_cpu.pc = 0x3FFFFE;
  ASSERT_EQ(m68k_interp_step(), INTERP_OK);
  ASSERT_NE(m68k_interp_exec_coverage, nullptr);
  const uint32_t bit = 0x1FFFFF;
  EXPECT_TRUE(m68k_interp_exec_coverage[bit >> 3] & (1u << (bit & 7)));
  std::vector<uint8_t> snapshot(m68k_interp_exec_coverage, m68k_interp_exec_coverage + kExecCoverageBytes);
  put(0xFF0000, {0x4E71});
  g_cpu.pc = 0xFF0000;
  ASSERT_EQ(m68k_interp_step(), INTERP_OK);
  EXPECT_EQ(std::memcmp(snapshot.data(), m68k_interp_exec_coverage, kExecCoverageBytes), 0);
  g_rom_area[0x3FFFFE] = g_rom_area[0x3FFFFF] = 0;
}

// Code written again at an address that already ran (a new ROM image, work-RAM code rewritten between runs or
// by itself) runs as now written, whichever word changed.
TEST_F(M68kInterp, RewrittenCodeRunsAsNowWritten) {
  for (const uint32_t at : {0x002000u, 0xFF8000u}) {
    SCOPED_TRACE(testing::Message() << std::hex << at);
    put(at, {0x23FC, 0x1122, 0x3344, 0x00FF, 0x9000, 0x4E75});  // MOVE.L #$11223344,$FF9000; RTS
    ASSERT_EQ(m68k_interp_run(at, nullptr), INTERP_OK);
    EXPECT_EQ(ram32(0xFF9000), 0x11223344u);
    put(at + 8, {0x9004});  // the fifth word: another destination
    ASSERT_EQ(m68k_interp_run(at, nullptr), INTERP_OK);
    EXPECT_EQ(ram32(0xFF9004), 0x11223344u);
    put(at + 2, {0x5566});  // an immediate word
    ASSERT_EQ(m68k_interp_run(at, nullptr), INTERP_OK);
    EXPECT_EQ(ram32(0xFF9004), 0x55663344u);
    put(at, {0x7005, 0x4E75});  // a shorter instruction in its place: MOVEQ #5,D0; RTS
    ASSERT_EQ(m68k_interp_run(at, nullptr), INTERP_OK);
    EXPECT_EQ(g_cpu.d[0], 5u);
  }
  // In one run: MOVEQ #1,D0 runs, then a MOVE.W turns it into MOVEQ #9,D0 and DBF runs it again.
  put(0xFF8000, {0x7001, 0x33FC, 0x7009, 0x00FF, 0x8000, 0x51C9, 0xFFF4, 0x4E75});
  g_cpu.d[1] = 1;
  ASSERT_EQ(m68k_interp_run(0xFF8000, nullptr), INTERP_OK);
  EXPECT_EQ(g_cpu.d[0], 9u);
  EXPECT_EQ(g_cpu.d[1] & 0xFFFF, 0xFFFFu);
  std::memset(g_rom_area + 0x2000, 0, 16);
}

TEST_F(M68kInterp, InterruptWindowYieldsAfterSrIsSet) {
  g_machine_hooks.yield = record_yield;
  g_sched.fiber_active = 1;
  g_sched.line_budget = 10000;
  g_sched.vblank_pending = 1;
  g_sched.bus_accesses = 55;
  struct Case {
    uint16_t op;
    uint16_t value;
    bool yields;
  };
  const Case cases[] = {
      {0x46FC, 0x2000, true},   // MOVE #$2000,SR
      {0x46FC, 0x2600, false},  // mask 6: the VBlank stays masked
      {0x027C, 0xF8FF, true},   // ANDI #$F8FF,SR from $2700
      {0x0A7C, 0x0200, true},   // EORI #$0200,SR: $2700 -> $2500
      {0x007C, 0x0000, false},  // ORI never opens the mask
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.op << " #" << c.value);
    yields.clear();
    put(0x1000, {c.op, c.value});
    g_cpu.pc = 0x1000;
    g_cpu.sr = 0x2700;
    ASSERT_EQ(m68k_interp_step(), INTERP_OK);
    EXPECT_EQ(yields.size(), c.yields ? 1u : 0u);
    if (c.yields) {
      EXPECT_EQ(yields[0], uint32_t(YIELD_INTERRUPT_WINDOW));
      EXPECT_EQ(g_sched.yield_reason, uint32_t(YIELD_INTERRUPT_WINDOW));
      EXPECT_EQ(g_sched.bus_accesses, 0u);
    }
    EXPECT_EQ(g_cpu.pc, 0x1004u);
  }
  // interrupt service running: no window
  yields.clear();
  g_sched.in_service = 1;
  put(0x1000, {0x46FC, 0x2000});
  g_cpu.pc = 0x1000;
  ASSERT_EQ(m68k_interp_step(), INTERP_OK);
  EXPECT_TRUE(yields.empty());
}

}  // namespace

// ---- the frame wait's poll loop, charged in whole runs of passes ----

namespace {

// What the scheduler sees at each yield of a polling loop, and how it answers: a new line budget on every
// budget yield, a new slice at every tenth, and the word cleared at the 60th yield.
struct PollYield {
  uint32_t reason, slice, total, charged, bus_cycles, spin_count, bus_accesses;
  int32_t budget;
  uint64_t insns;
  bool operator==(const PollYield&) const = default;
};
std::vector<PollYield> g_poll_yields;
uint64_t g_poll_insn_base;
uint32_t g_poll_new_slice;  // slice_cycles of every tenth yield's new slice

void poll_record(uint32_t reason) {
  const SchedState& s = g_sched;
  g_poll_yields.push_back({reason, s.slice_cycles, s.total_cycles, s.charged_cycles, s.bus_cycles, s.spin_count,
                           s.bus_accesses, s.line_budget, g_instruction_count - g_poll_insn_base});
}

void poll_scheduler(uint32_t reason) {
  SchedState& s = g_sched;
  poll_record(reason);
  if (reason == YIELD_BUDGET) s.line_budget += 488;
  if (g_poll_yields.size() % 10 == 0) s.slice_cycles = g_poll_new_slice;
  if (g_poll_yields.size() == 60) g_work_ram[0xFF96] = g_work_ram[0xFF97] = 0;
}

// The instruction watchdog as a record (0 for its reason), then a fresh count as after a yield.
void poll_watchdog() {
  if (g_instruction_count - g_watchdog_baseline < kInsnWatchdogLimit) return;
  poll_record(0);
  g_watchdog_baseline = g_instruction_count;
}

}  // namespace

TEST_F(M68kInterp, PollLoopPassesAreChargedAsIfRunOneByOne) {
  // $1000: TST.W $FF96.W; BNE.S $1000; RTS (the frame wait's form, charged in runs)
  // $2000: TST.W (A0); BNE.S $2000; RTS (the same accesses and cycles, run pass by pass)
  struct Case {
    const char* name;
    uint32_t sr;
    uint32_t vblank;
    uint32_t event_target;
    uint32_t slice;           // slice_cycles at the start and of every new slice
    uint64_t watchdog_left;   // instructions before the watchdog acts (0: far away)
  };
  const Case cases[] = {
      {"budget and spin-read yields", 0x2700, 0, 3000, 0, 0},
      {"slices past the event target", 0x2700, 0, 700, 0, 0},
      {"VBlank pending, mask open", 0x2300, 1, 3000, 0, 0},
      {"VBlank pending, mask closed", 0x2700, 1, 3000, 0, 0},
      {"every instruction checks the budget", 0x2700, 0, 700, kBudgetCheckThreshold + 5, 0},
      {"crossing the budget threshold", 0x2700, 0, 700, kBudgetCheckThreshold - 1500, 0},
      {"instruction watchdog due", 0x2700, 0, 700, kBudgetCheckThreshold + 5, 777},
      {"watchdog between event target and threshold", 0x2700, 0, 700, 5000, 1001},
  };
  void (*const installed_watchdog)() = g_machine_hooks.insn_watchdog;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PollYield> runs[2];
    SchedState after[2];
    BusRing ring[2];
    for (int variant = 0; variant < 2; ++variant) {
      SetUp();
      put(0x1000, {0x4A78, 0xFF96, 0x66FA, 0x4E75});
      put(0x2000, {0x4A50, 0x66FC, 0x4E75});
      put(0xFFFE00, {0x0000, 0x4000});
      g_machine_hooks.yield = poll_scheduler;
      g_machine_hooks.insn_watchdog = poll_watchdog;
      g_poll_yields.clear();
      g_poll_insn_base = g_instruction_count;
      g_poll_new_slice = c.slice;
      g_sched.slice_cycles = c.slice;
      g_watchdog_baseline = g_instruction_count - (kInsnWatchdogLimit - (c.watchdog_left ? c.watchdog_left : 10000000));
      std::memset(&g_bus_ring, 0, sizeof g_bus_ring);
      g_sched.fiber_active = 1;
      g_sched.line_budget = 300;
      g_sched.event_target = c.event_target;
      g_sched.vblank_pending = c.vblank;
      g_cpu.sr = static_cast<uint16_t>(c.sr);
      g_cpu.a[0] = 0xFFFF96;
      g_work_ram[0xFF96] = 0x00;
      g_work_ram[0xFF97] = 0x03;
      uint32_t exit_pc = 0;
      ASSERT_EQ(m68k_interp_run(variant == 0 ? 0x1000 : 0x2000, &exit_pc), INTERP_OK);
      EXPECT_EQ(exit_pc, 0x4000u);
      runs[variant] = g_poll_yields;
      after[variant] = g_sched;
      ring[variant] = g_bus_ring;
      g_machine_hooks.insn_watchdog = installed_watchdog;
    }
    if (c.watchdog_left) {
      EXPECT_TRUE(std::any_of(runs[0].begin(), runs[0].end(), [](const PollYield& y) { return y.reason == 0; }));
    }
    EXPECT_GE(runs[0].size(), 60u);  // a read may yield twice (spin-read, then the window)
    EXPECT_TRUE(runs[0] == runs[1]);
    EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof after[0]), 0);
    EXPECT_EQ(ring[0].total, ring[1].total);
    EXPECT_EQ(ring[0].write_index, ring[1].write_index);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(ring[0].entries[i].address, ring[1].entries[i].address);
  }
}
