// Z80 core behaviour the single-instruction vectors cannot show: interrupt acceptance in every mode, the EI
// delay, HALT, prefix chains, repeating block instructions, R wrapping, the stored flag order and the two
// diagnostic messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/core.h"
#include "sound/z80/z80.h"

namespace {

uint8_t g_mem[0x10000];
uint8_t g_port_last;
uint8_t g_port_b_at_call[8];
int g_port_calls;

uint8_t rd(void*, uint16_t a) { return g_mem[a]; }
void wr(void*, uint16_t a, uint8_t v) { g_mem[a] = v; }
uint8_t pin(Z80Cpu* c, uint8_t) {
  if (g_port_calls < 8) g_port_b_at_call[g_port_calls] = c->b;
  ++g_port_calls;
  return 0x5A;
}
void pout(Z80Cpu* c, uint8_t, uint8_t v) {
  if (g_port_calls < 8) g_port_b_at_call[g_port_calls] = c->b;
  ++g_port_calls;
  g_port_last = v;
}

// Z80 flag bits in the stored (reversed) F.
constexpr uint8_t kStoredS = 0x01, kStoredY = 0x04, kStoredX = 0x10;

class Z80Core : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(g_mem, 0, sizeof g_mem);
    std::memset(&cpu, 0, sizeof cpu);
    cpu.read = rd;
    cpu.write = wr;
    cpu.port_in = pin;
    cpu.port_out = pout;
    z80_power_on(&cpu);
    cpu.sp = 0x8000;
    g_port_calls = 0;
  }
  void load(uint16_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) g_mem[at++] = b;
  }
  // One step of the run contract; returns the cycles it charged.
  unsigned step() {
    uint32_t before = cpu.cycles;
    uint8_t op = 0;
    if (!(cpu.flags & kZ80Halted)) op = g_mem[cpu.pc++];
    z80_exec_opcode(&cpu, op);
    z80_process_interrupts(&cpu);
    return cpu.cycles - before;
  }
  uint16_t stacked() const { return static_cast<uint16_t>(g_mem[cpu.sp] | g_mem[cpu.sp + 1] << 8); }
  Z80Cpu cpu;
};

TEST_F(Z80Core, EiDelaysAcceptanceByOneInstructionAndDiCancels) {
  load(0, {0xED, 0x56, 0xFB, 0x00, 0x00});  // IM 1; EI; NOP; NOP
  step();
  cpu.flags |= kZ80IrqPending;
  step();  // EI: flip-flops set right after, but nothing is accepted in that decision
  EXPECT_EQ(cpu.pc, 3);
  EXPECT_EQ(cpu.flags & (kZ80Iff1 | kZ80Iff2), kZ80Iff1 | kZ80Iff2);
  EXPECT_EQ(step(), 4u + 13u);  // NOP, then the interrupt
  EXPECT_EQ(cpu.pc, 0x38);
  EXPECT_EQ(stacked(), 4);
  EXPECT_EQ(cpu.memptr, 0x38);
  EXPECT_EQ(cpu.flags & (kZ80Iff1 | kZ80Iff2 | kZ80IrqPending), 0);

  SetUp();
  load(0, {0xFB, 0xF3, 0x00});  // EI; DI; NOP
  cpu.flags |= kZ80IrqPending;
  step();
  step();
  step();
  EXPECT_EQ(cpu.pc, 3);
  EXPECT_TRUE(cpu.flags & kZ80IrqPending);

  SetUp();
  load(0, {0xFB, 0xFB, 0xFB, 0x00});  // a run of EIs keeps interrupts out until the first other instruction
  cpu.flags |= kZ80IrqPending;
  step();
  step();
  step();
  EXPECT_EQ(cpu.pc, 3);
  step();
  EXPECT_EQ(cpu.pc, 0x38);  // mode 0 with $FF: RST $38 ran after the NOP
  EXPECT_EQ(stacked(), 4);
}

TEST_F(Z80Core, HaltStepsThenAcceptsInEachMode) {
  struct Case {
    uint8_t im;
    unsigned accept_cycles;
    uint16_t target;
  };
  for (Case k : {Case{0, 22, 0x0038}, Case{1, 13, 0x0038}, Case{2, 19, 0x1234}}) {
    SCOPED_TRACE(k.im);
    SetUp();
    load(0x100, {0xFB, 0x76});  // EI; HALT
    cpu.pc = 0x100;
    cpu.im = k.im;
    cpu.i = 0x40;
    load(0x40FF, {0x34, 0x12});  // mode 2 vector at I*256 + $FF
    step();
    step();
    ASSERT_TRUE(cpu.flags & kZ80Halted);
    EXPECT_EQ(cpu.pc, 0x102);
    uint8_t r = cpu.r;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(step(), 4u);
    EXPECT_EQ(cpu.r, r + 3);
    EXPECT_EQ(cpu.pc, 0x102);
    cpu.flags |= kZ80IrqPending;
    unsigned charged = step();  // one more halted step, then acceptance
    EXPECT_EQ(charged - 4, k.accept_cycles);
    EXPECT_EQ(cpu.pc, k.target);
    EXPECT_EQ(cpu.memptr, k.target);
    EXPECT_EQ(stacked(), 0x102);
    EXPECT_FALSE(cpu.flags & kZ80Halted);
    EXPECT_EQ(cpu.r, r + 4 + (k.im == 0 ? 2 : 1));
  }
}

TEST_F(Z80Core, RunLoopAdvancesHaltedInFourCycleSteps) {
  load(0, {0x76});
  EXPECT_EQ(bus_z80_run_until(&cpu, 0, 228), 228u);  // 57 steps of 4
  EXPECT_EQ(cpu.pc, 1);
  EXPECT_EQ(cpu.r, 57);
  EXPECT_EQ(bus_z80_run_until(&cpu, 230, 228), 230u);
}

TEST_F(Z80Core, NmiKeepsIff2AndTheUnsupportedModeIsReported) {
  cpu.flags |= kZ80Iff1 | kZ80Iff2 | kZ80NmiPending | kZ80Halted;
  cpu.pc = 0x200;
  EXPECT_EQ(step(), 4u + 11u);
  EXPECT_EQ(cpu.pc, 0x66);
  EXPECT_EQ(cpu.memptr, 0x66);
  EXPECT_EQ(stacked(), 0x200);
  EXPECT_EQ(cpu.flags & (kZ80Iff1 | kZ80Iff2 | kZ80Halted | kZ80NmiPending), kZ80Iff2);

  SetUp();
  cpu.im = 3;
  cpu.pc = 0x300;
  cpu.flags |= kZ80Iff1 | kZ80Iff2 | kZ80IrqPending;
  testing::internal::CaptureStderr();
  EXPECT_EQ(step(), 4u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "unsupported interrupt mode 3\n");
  EXPECT_EQ(cpu.pc, 0x301);
  EXPECT_EQ(cpu.sp, 0x8000);
  EXPECT_EQ(cpu.flags & (kZ80Iff1 | kZ80Iff2 | kZ80IrqPending), 0);
}

TEST_F(Z80Core, UnknownEdOpcodeReportsAndOnlyCostsTime) {
  for (uint8_t code : {0x4E, 0x00, 0x77, 0xFF}) {
    SetUp();
    cpu.im = 2;
    load(0, {0xED, code});
    Z80Cpu before = cpu;
    testing::internal::CaptureStderr();
    EXPECT_EQ(step(), 8u);
    char want[40];
    std::snprintf(want, sizeof want, "unknown ED opcode: %02X\n", code);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), want);
    EXPECT_EQ(cpu.im, 2);
    EXPECT_EQ(cpu.pc, 2);
    EXPECT_EQ(cpu.r, before.r + 2);
    EXPECT_EQ(cpu.f, before.f);
    EXPECT_EQ(cpu.a, before.a);
  }
}

TEST_F(Z80Core, PrefixChainsChargeAndCountFetches) {
  struct Case {
    std::initializer_list<uint8_t> code;
    unsigned cycles;
    unsigned r;
    uint16_t pc;
  };
  const Case cases[] = {
      {{0xDD, 0x00}, 8, 2, 2},                     // DD before a plain opcode
      {{0xDD, 0xDD, 0x21, 0x34, 0x12}, 18, 3, 5},  // chained prefix, last one wins
      {{0xFD, 0xED, 0x44}, 12, 3, 3},              // FD ED: the ED instruction plus 4
      {{0xDD, 0xCB, 0x05, 0x06}, 23, 2, 4},        // RLC (IX+5): the operation byte is not a fetch
      {{0xDD, 0xCB, 0x05, 0x46}, 20, 2, 4},        // BIT 0,(IX+5)
      {{0xCB, 0x46}, 12, 2, 2},                    // BIT 0,(HL)
      {{0xCB, 0x06}, 15, 2, 2},                    // RLC (HL)
      {{0xDD, 0x24}, 8, 2, 2},                     // INC IXH
      {{0xDD, 0x26, 0x10}, 11, 2, 3},              // LD IXH,n
  };
  for (const Case& k : cases) {
    SetUp();
    load(0, k.code);
    EXPECT_EQ(step(), k.cycles) << int(k.code.begin()[1]);
    EXPECT_EQ(cpu.r, k.r);
    EXPECT_EQ(cpu.pc, k.pc);
  }
  SetUp();
  load(0, {0xDD, 0xDD, 0x21, 0x34, 0x12});
  step();
  EXPECT_EQ(cpu.ix, 0x1234);
}

TEST_F(Z80Core, IndexBitOpsWriteBackAndTakeXYFromTheAddress) {
  cpu.ix = 0x27F0;
  load(0x2800, {0x81});
  load(0, {0xDD, 0xCB, 0x10, 0x00});  // RLC (IX+$10) -> also B
  step();
  EXPECT_EQ(g_mem[0x2800], 0x03);
  EXPECT_EQ(cpu.b, 0x03);
  EXPECT_EQ(cpu.memptr, 0x2800);
  load(4, {0xDD, 0xCB, 0x10, 0x46});  // BIT 0,(IX+$10): X and Y from $28
  cpu.f = 0;
  step();
  EXPECT_EQ(cpu.f & (kStoredX | kStoredY), kStoredX | kStoredY);
}

TEST_F(Z80Core, RepeatingBlockInstructionsChargePerStep) {
  load(0, {0x21, 0x00, 0x40, 0x11, 0x00, 0x50, 0x01, 0x03, 0x00, 0xED, 0xB0});  // LDIR of 3 bytes
  load(0x4000, {1, 2, 3});
  for (int i = 0; i < 3; ++i) step();
  EXPECT_EQ(step(), 21u);
  EXPECT_EQ(step(), 21u);
  EXPECT_EQ(step(), 16u);
  EXPECT_EQ(cpu.pc, 11);
  EXPECT_EQ(g_mem[0x5002], 3);

  SetUp();
  load(0, {0x06, 0x02, 0xED, 0xBB});  // LD B,2; OTDR
  step();
  EXPECT_EQ(step(), 21u);
  EXPECT_EQ(step(), 16u);
  EXPECT_EQ(cpu.b, 0);
  ASSERT_EQ(g_port_calls, 2);
  EXPECT_EQ(g_port_b_at_call[0], 2);  // the handler sees B before the decrement
  EXPECT_EQ(g_port_b_at_call[1], 1);
}

TEST_F(Z80Core, RefreshKeepsBitSevenAndFlagsKeepTheirStoredOrder) {
  cpu.r = 0x7F;
  load(0, {0x00, 0x00});
  step();
  EXPECT_EQ(cpu.r, 0x00);
  cpu.r = 0xFF;
  step();
  EXPECT_EQ(cpu.r, 0x80);

  SetUp();
  load(0, {0x3E, 0x00, 0xFE, 0x28});  // LD A,0; CP $28: X and Y from the operand
  step();
  step();
  EXPECT_EQ(cpu.f & (kStoredX | kStoredY), kStoredX | kStoredY);

  SetUp();
  cpu.f = 0x5B;
  cpu.f2 = 0xC4;
  load(0, {0x08, 0x08});
  step();
  EXPECT_EQ(cpu.f2, 0xDA);  // F' holds the Z80 order: the reverse of $5B
  step();
  EXPECT_EQ(cpu.f, 0x5B);
  EXPECT_EQ(cpu.f2, 0xC4);

  SetUp();
  load(0x8000, {0x80, 0x00});  // POP AF of $0080
  load(0, {0xF1, 0xF5});
  step();
  EXPECT_EQ(cpu.f, kStoredS);
  g_mem[0x8000] = 0;
  step();  // PUSH AF writes the Z80 order back
  EXPECT_EQ(cpu.sp, 0x8000);
  EXPECT_EQ(g_mem[0x8000], 0x80);
}

}  // namespace

// The run loop on the board's own handlers takes busy-wait DJNZ loops and the halted step in one go; the same
// program on plain handlers goes one instruction at a time. Registers, R, cycles, the position reached and the
// published bus time must agree after every line, whether the loop ends inside a line or runs past it, and an
// interrupt that becomes acceptable must still stop the skip at the right pass.
TEST(Z80IdleLoops, OneGoMatchesOnePassAtATime) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;  // at $0100; the stack at $1F00
    uint8_t flags;              // set before the run
    int irq_at_line;            // raise the IRQ before this line (-1 never)
  };
  const Case cases[] = {
      {"djnz spin", {0x06, 0x00, 0x10, 0xFE, 0x3C, 0x18, 0xF9}, 0, -1},            // LD B,0; DJNZ $; INC A; JR -7
      {"short djnz", {0x06, 0x03, 0x10, 0xFE, 0x3C, 0x18, 0xF9}, 0, -1},           // three passes
      {"djnz not to itself", {0x06, 0x20, 0x00, 0x10, 0xFD, 0x18, 0xF9}, 0, -1},   // NOP; DJNZ -3
      {"halt", {0x76}, 0, -1},                                                     // HALT for good
      {"halt, irq taken", {0xFB, 0x76, 0x18, 0xFC}, 0, 3},                          // EI; HALT; JR -4
      {"halt, irq held off", {0xF3, 0x76}, 0, 2},                                  // DI; HALT
      {"djnz, irq taken", {0xFB, 0x06, 0x00, 0x10, 0xFE, 0x18, 0xF9}, 0, 4},        // EI; LD B,0; DJNZ $; JR
  };
  static uint8_t flat[0x10000];
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    static BusBlock board;
    std::memset(&board, 0, sizeof board);
    std::memset(flat, 0, sizeof flat);
    std::memcpy(&board.z80_ram[0x100], k.code.data(), k.code.size());
    std::memcpy(&flat[0x100], k.code.data(), k.code.size());
    board.z80_ram[0x38] = flat[0x38] = 0xFB;  // IRQ: EI; RETI
    board.z80_ram[0x39] = flat[0x39] = 0xED;
    board.z80_ram[0x3A] = flat[0x3A] = 0x4D;
    Z80Cpu plain{};
    plain.read = rd;
    plain.write = wr;
    bus_install_z80_handlers(&board);
    z80_power_on(&board.z80);
    z80_power_on(&plain);
    for (Z80Cpu* c : {&board.z80, &plain}) {
      c->pc = 0x100;
      c->sp = 0x1F00;
      c->im = 1;
      c->flags |= k.flags;
    }
    std::memcpy(g_mem, flat, sizeof g_mem);
    uint32_t carry_a = 0, carry_b = 0;
    for (int line = 0; line < 40; ++line) {
      SCOPED_TRACE(line);
      if (line == k.irq_at_line) {
        board.z80.flags |= kZ80IrqPending;
        plain.flags |= kZ80IrqPending;
      }
      const uint32_t end_a = z80_run_until(&board.z80, carry_a, 228);
      const uint32_t time_a = g_frame_clock.z80_line_master;
      const uint32_t end_b = z80_run_until(&plain, carry_b, 228);
      ASSERT_EQ(end_a, end_b);
      ASSERT_EQ(time_a, g_frame_clock.z80_line_master);
      ASSERT_EQ(0, std::memcmp(reinterpret_cast<const uint8_t*>(&board.z80) + kZ80HostBytes,
                               reinterpret_cast<const uint8_t*>(&plain) + kZ80HostBytes, sizeof plain - kZ80HostBytes));
      ASSERT_EQ(0, std::memcmp(board.z80_ram, g_mem, sizeof board.z80_ram));
      carry_a = end_a - 228;
      carry_b = end_b - 228;
    }
  }
}

namespace {
// The board's handlers behind other function pointers: the run loop treats the Z80 as foreign and goes one
// instruction at a time, with the same memory map and the same YM2612 timers.
uint8_t forward_read(void* user, uint16_t a) { return bus_z80_read_cb(user, a); }
void forward_write(void* user, uint16_t a, uint8_t v) { bus_z80_write_cb(user, a, v); }
}  // namespace

// Polling loops on the board's handlers are recorded once and replayed a line at a time; the same program one
// instruction at a time must give the same registers, R, cycles, published bus time, RAM and YM2612 timer state
// after every line, through timer overflows the loop answers, mailbox writes between lines, an IRQ that turns
// pending under DI or is taken under EI, and a loop that writes on every pass.
TEST(Z80PollLoops, ReplayMatchesOneInstructionAtATime) {
  // loop: LD A,($1F00); OR A; JR NZ,cmd; LD A,($4000); RRCA; JR C,tick; LD B,5; DJNZ $; JR loop
  // cmd:  XOR A; LD ($1F00),A; LD HL,$1F10; INC (HL); JR loop
  // tick: LD A,$27; LD ($4000),A; LD A,$15; LD ($4001),A; LD HL,$1F11; INC (HL); JR loop
  const std::vector<uint8_t> poll = {0x3A, 0x00, 0x1F, 0xB7, 0x20, 0x0C, 0x3A, 0x00, 0x40, 0x0F, 0x38, 0x10,
                                     0x06, 0x05, 0x10, 0xFE, 0x18, 0xEE, 0xAF, 0x32, 0x00, 0x1F, 0x21, 0x10,
                                     0x1F, 0x34, 0x18, 0xE4, 0x3E, 0x27, 0x32, 0x00, 0x40, 0x3E, 0x15, 0x32,
                                     0x01, 0x40, 0x21, 0x11, 0x1F, 0x34, 0x18, 0xD4};
  struct Case {
    const char* name;
    std::vector<uint8_t> code;  // at $0100
    bool timer;                   // timer A runs (overflow every 24 units)
    int mailbox_every;            // lines between mailbox commands (0 none)
    int irq_at_line;              // the IRQ turns pending before this line (-1 never)
    bool replays;                 // some lines go by replay
  };
  const auto after = [&](uint8_t first) {
    std::vector<uint8_t> code(1 + poll.size());
    code[0] = first;
    std::copy(poll.begin(), poll.end(), code.begin() + 1);
    return code;
  };
  const Case cases[] = {
      {"status poll, timer quiet", after(0xF3), false, 0, -1, true},  // DI first
      {"timer overflows answered", after(0xF3), true, 0, -1, true},
      {"mailbox commands", after(0xF3), true, 7, -1, true},
      {"irq pending under DI", after(0xF3), true, 0, 40, true},
      {"irq taken under EI", after(0xFB), false, 0, 60, true},  // EI first
      // loop: LD ($1F20),A; INC A; JR loop
      {"writes each pass", {0xF3, 0x32, 0x20, 0x1F, 0x3C, 0x18, 0xFA}, false, 0, -1, false},
      // registers the loop never uses change with each command (passed through), registers it reads too:
      // loop: LD A,($1F00); OR A; JR NZ,cmd; LD A,(DE); ADD A,C; LD B,3; DJNZ $; JR loop
      // cmd:  XOR A; LD ($1F00),A; LD A,($1F10); INC A; LD ($1F10),A; INC HL; EXX; INC HL; EXX; INC IY; INC E;
      //       INC (IX+1); JR loop
      {"commands change registers",
       {0xF3, 0x11, 0x3F, 0x1F, 0xDD, 0x21, 0x40, 0x1F,  // DI; LD DE,$1F3F; LD IX,$1F40
        0x3A, 0x00, 0x1F, 0xB7, 0x20, 0x08, 0x1A, 0x81, 0x06, 0x03, 0x10, 0xFE, 0x18, 0xF2,
        0xAF, 0x32, 0x00, 0x1F, 0x3A, 0x10, 0x1F, 0x3C, 0x32, 0x10, 0x1F, 0x23, 0xD9, 0x23, 0xD9, 0xFD, 0x23,
        0x1C, 0xDD, 0x34, 0x01, 0x18, 0xDB},
       false, 5, -1, true},
      // A register the loop head reads (its wait depends on it) set by each command:
      // loop: OR B; LD B,A; INC B; DJNZ $; LD HL,($1F00); INC L; DEC L; JR NZ,cmd; JR loop
      // cmd:  LD A,($1F10); INC A; LD ($1F10),A; AND 7; LD HL,$1F00; LD (HL),0; JR loop
      {"command sets what the head reads",
       {0xF3, 0xB0, 0x47, 0x04, 0x10, 0xFE, 0x2A, 0x00, 0x1F, 0x2C, 0x2D, 0x20, 0x02, 0x18, 0xF2,
        0x3A, 0x10, 0x1F, 0x3C, 0x32, 0x10, 0x1F, 0xE6, 0x07, 0x21, 0x00, 0x1F, 0x36, 0x00, 0x18, 0xE2},
       false, 5, -1, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    static BusBlock board, other;
    for (BusBlock* b : {&board, &other}) {
      std::memset(b, 0, sizeof *b);
      std::memcpy(&b->z80_ram[0x100], k.code.data(), k.code.size());
      b->z80_ram[0x38] = 0xFB;  // IRQ: EI; RETI
      b->z80_ram[0x39] = 0xED;
      b->z80_ram[0x3A] = 0x4D;
      if (k.timer) {
        b->fm_timer_a_high = 0xFA;  // 1024 - 1000 units
        b->fm_timer_control = 0x15;
        b->fm_timer_a_running = 1;
        b->fm_timer_a_next = 24 * 1008;
      }
    }
    bus_install_z80_handlers(&board);
    bus_install_z80_handlers(&other);
    other.z80.read = forward_read;
    other.z80.write = forward_write;
    for (BusBlock* b : {&board, &other}) {
      z80_power_on(&b->z80);
      b->z80.pc = 0x100;
      b->z80.sp = 0x1F00;
      b->z80.im = 1;
    }
    const uint64_t replayed = g_z80_replayed_cycles;
    uint32_t carry_a = 0, carry_b = 0;
    for (int line = 0; line < 600; ++line) {
      SCOPED_TRACE(line);
      g_frame_clock.frame_count = static_cast<uint32_t>(line / 262);
      g_frame_clock.line_start = static_cast<uint32_t>(line % 262) * 3420;
      if (k.mailbox_every && line % k.mailbox_every == 0) board.z80_ram[0x1F00] = other.z80_ram[0x1F00] = 1;
      if (line == k.irq_at_line) {
        board.z80.flags |= kZ80IrqPending;
        other.z80.flags |= kZ80IrqPending;
      }
      const uint32_t end_a = z80_run_until(&board.z80, carry_a, 228);
      const uint32_t time_a = g_frame_clock.z80_line_master;
      const uint32_t end_b = z80_run_until(&other.z80, carry_b, 228);
      ASSERT_EQ(end_a, end_b);
      ASSERT_EQ(time_a, g_frame_clock.z80_line_master);
      ASSERT_EQ(0, std::memcmp(reinterpret_cast<const uint8_t*>(&board.z80) + kZ80HostBytes,
                               reinterpret_cast<const uint8_t*>(&other.z80) + kZ80HostBytes,
                               sizeof board.z80 - kZ80HostBytes));
      ASSERT_EQ(0, std::memcmp(board.z80_ram, other.z80_ram, sizeof board.z80_ram));
      ASSERT_EQ(board.fm_status, other.fm_status);
      ASSERT_EQ(board.fm_timer_a_next, other.fm_timer_a_next);
      carry_a = end_a - 228;
      carry_b = end_b - 228;
    }
    EXPECT_EQ(g_z80_replayed_cycles > replayed, k.replays);
    if (k.timer) {
      EXPECT_GT(board.z80_ram[0x1F11], 10);  // the loop saw the overflows
    }
    if (k.mailbox_every) {
      EXPECT_GT(board.z80_ram[0x1F10], 50);
    }
  }
}
