// Z80 throughput: a sound-driver-like instruction mix run in 228-cycle line slices, one frame (262 lines)
// per iteration, on flat RAM handlers and on the machine's own Z80 bus. Prints Z80 cycles per second. Then the
// test cartridge's own sound driver a frame at a time, with a command in its mailbox every frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bus/machine_state.h"
#include "core/bus/memory_map.h"
#include "core/frame_clock.h"
#include "core/m68k/cpu_state.h"
#include "sound/audio_events.h"
#include "sound/z80/z80.h"

namespace {

constexpr uint32_t kLineCycles = 228;
constexpr int kLinesPerFrame = 262;
constexpr double kZ80ClockHz = 3579545.0;  // NTSC master clock / 15

// Loads, index arithmetic, a call, DJNZ, a block copy and a bit test, looping forever in RAM below $2000.
std::vector<uint8_t> program() {
  std::vector<uint8_t> p;
  p.reserve(64);
  p.insert(p.end(), {
                        0x31, 0x00, 0x20,        // LD SP,$2000
                        0xDD, 0x21, 0x00, 0x10,  // LD IX,$1000
                    });
  size_t outer = p.size();
  p.insert(p.end(), {0x21, 0x00, 0x11, 0x06, 0x20});  // LD HL,$1100; LD B,$20
  size_t inner = p.size();
  p.insert(p.end(), {0x7E, 0xDD, 0x86, 0x03, 0xDD, 0x77, 0x04, 0x0F, 0xA8, 0x77, 0x23});
  size_t call_at = p.size();
  p.insert(p.end(), {0xCD, 0x00, 0x00});  // CALL sub
  p.push_back(0x10);                      // DJNZ inner
  p.push_back(static_cast<uint8_t>(static_cast<int>(inner) - static_cast<int>(p.size() + 1)));
  p.insert(p.end(), {0x21, 0x00, 0x11, 0x11, 0x00, 0x12, 0x01, 0x10, 0x00, 0xED, 0xB0});  // LDIR of 16
  p.insert(p.end(), {0xDD, 0xCB, 0x02, 0x5E});                                            // BIT 3,(IX+2)
  p.push_back(0x18);                                                                      // JR outer
  p.push_back(static_cast<uint8_t>(static_cast<int>(outer) - static_cast<int>(p.size() + 1)));
  size_t sub = p.size();
  p.insert(p.end(), {0xC5, 0x4F, 0xCB, 0x39, 0x89, 0xC1, 0xC9});  // PUSH BC; LD C,A; SRL C; ADC A,C; POP BC; RET
  p[call_at + 1] = static_cast<uint8_t>(sub);
  p[call_at + 2] = static_cast<uint8_t>(sub >> 8);
  return p;
}

uint8_t g_flat[0x10000];
uint8_t flat_read(void*, uint16_t a) { return g_flat[a]; }
void flat_write(void*, uint16_t a, uint8_t v) { g_flat[a] = v; }
uint8_t flat_in(Z80Cpu*, uint8_t) { return 0xFF; }
void flat_out(Z80Cpu*, uint8_t, uint8_t) {}

// One frame of line slices with the carry the video frame keeps between lines.
uint64_t run_frame(Z80Cpu* cpu) {
  uint64_t cycles = 0;
  uint32_t carry = 0;
  for (int line = 0; line < kLinesPerFrame; ++line) {
    uint32_t reached = bus_z80_run_until(cpu, carry, kLineCycles);
    cycles += reached - carry;
    carry = reached - kLineCycles;
  }
  return cycles;
}

void report(benchmark::State& state, uint64_t cycles) {
  state.counters["z80_cycles_per_s"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(cycles) / kZ80ClockHz, benchmark::Counter::kIsRate);
}

void BM_Z80FlatRam(benchmark::State& state) {
  static Z80Cpu cpu;
  std::memset(g_flat, 0, sizeof g_flat);
  std::vector<uint8_t> p = program();
  std::memcpy(g_flat, p.data(), p.size());
  std::memset(&cpu, 0, sizeof cpu);
  cpu.read = flat_read;
  cpu.write = flat_write;
  cpu.port_in = flat_in;
  cpu.port_out = flat_out;
  z80_power_on(&cpu);
  uint64_t cycles = 0;
  for (auto _ : state) cycles += run_frame(&cpu);
  report(state, cycles);
}
BENCHMARK(BM_Z80FlatRam);

// The same mix through the machine's Z80 memory map (Z80 RAM window of the bus block).
void BM_Z80MachineBus(benchmark::State& state) {
  machine_block_reset(g_rom_area, 0);
  Z80Cpu* cpu = &g_machine.bus.z80;
  std::vector<uint8_t> p = program();
  std::memcpy(g_machine.bus.z80_ram, p.data(), p.size());
  z80_power_on(cpu);
  uint64_t cycles = 0;
  for (auto _ : state) cycles += run_frame(cpu);
  report(state, cycles);
}
BENCHMARK(BM_Z80MachineBus);

// The cartridge's driver (polling its mailbox and the timer A flag, pacing DJNZ, YM2612 and PSG writes) with the
// 68000's side of the mailbox: a sync most frames, FM and PSG notes and a short DAC sample now and then.
void BM_Z80SoundDriver(benchmark::State& state) {
  std::FILE* f = std::fopen(TRELVANE_BINARY_DIR "/cart/z80_driver.bin", "rb");
  if (!f) {
    state.SkipWithError("no cart/z80_driver.bin in the build");
    return;
  }
  machine_block_reset(g_rom_area, 0);
  BusBlock& b = g_machine.bus;
  const size_t n = std::fread(b.z80_ram, 1, 0x1E00, f);
  std::fclose(f);
  if (n == 0) {
    state.SkipWithError("empty driver");
    return;
  }
  const uint8_t sample[6] = {0x00, 0, 0x00, 0x80, 40, 0};  // bank 0, $8000, 40 bytes
  std::memcpy(&b.z80_ram[0x1E00], sample, sizeof sample);
  z80_power_on(&b.z80);
  constexpr uint8_t kCommands[16] = {0x01, 0x01, 0x13, 0x01, 0x01, 0x01, 0x45, 0x01,
                                     0x01, 0x30, 0x01, 0x20, 0x01, 0x01, 0x50, 0x01};
  uint32_t frame = 0, carry = 0;
  uint64_t cycles = 0;
  for (auto _ : state) {
    g_frame_clock.frame_count = frame;
    if (frame > 2) {
      b.z80_ram[0x1F01] = static_cast<uint8_t>(frame);
      b.z80_ram[0x1F00] = kCommands[frame % 16];
    }
    for (uint32_t line = 0; line < kLinesPerFrame; ++line) {
      g_frame_clock.line_start = line * kMasterCyclesPerLine;
      const uint32_t reached = bus_z80_run_until(&b.z80, carry, kLineCycles);
      cycles += reached - carry;
      carry = reached > kLineCycles ? reached - kLineCycles : 0;
    }
    g_audio_events.tail = g_audio_events.head;  // the sound side's share, not measured here
    ++frame;
  }
  report(state, cycles);
}
BENCHMARK(BM_Z80SoundDriver);

}  // namespace

BENCHMARK_MAIN();
