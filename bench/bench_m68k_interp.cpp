// Interpreter throughput: a fixed instruction mix (moves, ALU, shift, compare/branch, JSR/RTS, stack and
// work-RAM traffic) run with m68k_interp_run, from ROM and from work RAM. Reports instructions per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <initializer_list>

#include "core/m68k/cpu_state.h"
#include "core/m68k/m68k_interp.h"

namespace {

// Loop of 1000 rounds, 14 or 15 instructions each, then RTS; position-independent.
constexpr uint16_t kProgram[] = {
    0x3E3C, 0x03E7,          // MOVE.W #999,D7
    0x41F9, 0x00FF, 0x0000,  // LEA $FF0000,A0
    0x2018,                  // loop: MOVE.L (A0)+,D0
    0xD280,                  // ADD.L D0,D1
    0x3081,                  // MOVE.W D1,(A0)
    0xE589,                  // LSL.L #2,D1
    0x0241, 0x0FFF,          // ANDI.W #$0FFF,D1
    0xB27C, 0x0800,          // CMP.W #$0800,D1
    0x6502,                  // BCS.S skip
    0x5342,                  // SUBQ.W #1,D2
    0x4EBA, 0x0008,          // skip: JSR sub(PC)
    0x51CF, 0xFFE6,          // DBF D7,loop
    0x4E75,                  // RTS
    0x5283,                  // sub: ADDQ.L #1,D3
    0x3F03,                  // MOVE.W D3,-(A7)
    0x381F,                  // MOVE.W (A7)+,D4
    0x4E75,                  // RTS
};

void load(uint32_t address) {
  uint8_t* p = address >= 0xFF0000 ? &g_work_ram[address & 0xFFFF] : &g_rom_area[address];
  for (uint16_t w : kProgram) {
    *p++ = static_cast<uint8_t>(w >> 8);
    *p++ = static_cast<uint8_t>(w);
  }
}

void run_mix(benchmark::State& state, uint32_t address) {
  std::memset(&g_sched, 0, sizeof g_sched);
  g_sched.event_target = kEventTargetDefault;
  g_sched.cycle_divisor = 1;
  load(address);
  uint64_t insns = 0;
  uint64_t cycles = 0;
  for (auto _ : state) {
    g_cpu.a[7] = 0xFFFE00;
    g_sched.total_cycles = 0;
    g_sched.slice_cycles = 0;
    g_sched.bus_accesses = 0;  // a yield would clear it in the game
    const uint64_t before = g_instruction_count;
    uint32_t exit_pc = 0;
    const InterpStatus st = m68k_interp_run(address, &exit_pc);
    if (st != INTERP_OK) {
      state.SkipWithError("the instruction mix did not run to its RTS");
      break;
    }
    insns += g_instruction_count - before;
    cycles += g_sched.total_cycles;
  }
  state.counters["insn/s"] = benchmark::Counter(static_cast<double>(insns), benchmark::Counter::kIsRate);
  state.counters["68k_cycles/s"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
  state.counters["insn/run"] = static_cast<double>(insns) / static_cast<double>(state.iterations());
}

void BM_InterpMixRom(benchmark::State& state) { run_mix(state, 0x000200); }
void BM_InterpMixWorkRam(benchmark::State& state) { run_mix(state, 0xFF8000); }

void BM_Decode(benchmark::State& state) {
  load(0x000200);
  const M68kFetch* f = m68k_interp_fetch();
  uint64_t n = 0;
  for (auto _ : state) {
    M68kInsn insn;
    for (uint32_t a = 0x20A; a < 0x226;) {
      m68k_decode(f, a, &insn);
      a += static_cast<uint32_t>(insn.length);
      ++n;
    }
    benchmark::DoNotOptimize(insn);
  }
  state.counters["decodes/s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_InterpMixRom);
BENCHMARK(BM_InterpMixWorkRam);
BENCHMARK(BM_Decode);

}  // namespace

BENCHMARK_MAIN();
