// One generated program run interpreted and translated from the same state (registers, SR, work RAM, the RAM
// vector slots it uses), compared: registers, SR, work RAM, the order of memory writes, the unwind counter and
// the instruction count. Returns the first difference ("" when none).
#pragma once
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/exec/floor.h"
#include "core/m68k/m68k_interp.h"
#include "recomp/diff/diff_programs.h"
#include "recomp/diff/program_gen.h"
#include "recompiled/recomp_support.h"
#include "support/game_fixture_util.h"

namespace diff_run {

inline std::vector<std::pair<uint32_t, uint8_t>>& writes() {
  static std::vector<std::pair<uint32_t, uint8_t>> w;
  return w;
}
inline void log_write(uint32_t address, uint8_t value, uint32_t) {
  if (writes().size() < 1000000) writes().push_back({address & 0xFFFFFF, value});
}

struct Outcome {
  CpuState cpu;
  std::vector<uint8_t> ram;
  std::vector<std::pair<uint32_t, uint8_t>> writes;
  uint32_t unwind = 0;
  uint64_t instructions = 0;
};

inline std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "$%08X", v);
  return b;
}

inline std::string compare(const Outcome& i, const Outcome& t, bool count_steps) {
  std::ostringstream s;
  for (int r = 0; r < 8; ++r) {
    if (i.cpu.d[r] != t.cpu.d[r]) s << "D" << r << " " << hex(t.cpu.d[r]) << " (interpreted " << hex(i.cpu.d[r]) << ") ";
    if (i.cpu.a[r] != t.cpu.a[r]) s << "A" << r << " " << hex(t.cpu.a[r]) << " (interpreted " << hex(i.cpu.a[r]) << ") ";
  }
  if (i.cpu.sr != t.cpu.sr) s << "SR " << hex(t.cpu.sr) << " (interpreted " << hex(i.cpu.sr) << ") ";
  for (size_t a = 0; a < i.ram.size(); ++a)
    if (i.ram[a] != t.ram[a]) {
      s << "work RAM at " << hex(0xFF0000u + uint32_t(a)) << " ";
      break;
    }
  if (i.writes != t.writes) {
    size_t k = 0;
    while (k < i.writes.size() && k < t.writes.size() && i.writes[k] == t.writes[k]) ++k;
    s << "memory writes differ from write " << k << " of " << i.writes.size() << " ";
  }
  if (t.unwind != 0) s << "unwind counter " << t.unwind << " ";
  // The interpreter stops before the closing return (not counted); the translation counts it. A RAM vector's JMP
  // is an instruction of its own to the interpreter and followed by the dispatch in the translation: programs
  // that use one are not counted.
  if (count_steps && t.instructions != i.instructions + 1)
    s << "instructions " << t.instructions << " (interpreted " << i.instructions << " + the return) ";
  return s.str();
}

// Runs one program from a state made from state_seed; returns "" or the differences.
inline std::string run(const DiffProgram& p, uint64_t state_seed) {
  const std::vector<uint8_t> rom(p.image, p.image + p.size);
  if (!game_translated_machine(rom, p.table, 0xFFFE00)) return "dispatch table refused";
  floor_set_image_size(uint32_t(rom.size()));
  program_gen::Rng rng(state_seed);
  for (int r = 0; r < 8; ++r) g_cpu.d[r] = rng.next() << 16 ^ rng.next();
  for (int r = 0; r < 7; ++r) g_cpu.a[r] = rng.next() << 16 ^ rng.next();
  g_cpu.a[7] = 0xFFFE00;
  g_cpu.usp = rng.next();
  g_cpu.sr = uint16_t(0x2700 | (rng.next() & 0x1F));
  for (uint32_t a = 0x7F00; a < 0xA000; ++a) g_work_ram[a] = uint8_t(rng.next());
  for (const DiffVector* v = p.vectors; v->slot; ++v) game_ram_jmp(v->slot, v->target);
  const CpuState start = g_cpu;
  const std::vector<uint8_t> ram(g_work_ram, g_work_ram + kWorkRamSize);
  g_machine_hooks.write_log = log_write;

  Outcome out[2];
  for (int translated = 0; translated < 2; ++translated) {
    g_cpu = start;
    std::memcpy(g_work_ram, ram.data(), ram.size());
    *m68k_current_unwind() = 0;
    writes().clear();
    const uint64_t count = g_instruction_count;
    if (translated) {
      const uint32_t slot = rc::push_return(0x000100);
      rc::call_address(p.entry);
      out[1].unwind = *m68k_current_unwind();
      *m68k_current_unwind() = 0;
      if (out[1].unwind == 0 && g_cpu.a[7] != slot + 4) g_cpu.a[7] += 4;
    } else {
      g_cpu.a[7] -= 4;
      m68k_write32(g_cpu.a[7], 0x000100);
      const InterpStatus st = m68k_interp_run(p.entry, nullptr);
      if (st != INTERP_OK) {
        g_machine_hooks.write_log = nullptr;
        return "the interpreter stopped with status " + std::to_string(int(st));
      }
      floor_finish_return();  // a closing RTR takes its CCR word as the translated one does
      g_cpu.a[7] += 4;
    }
    out[translated].instructions = g_instruction_count - count;
    out[translated].cpu = g_cpu;
    out[translated].ram.assign(g_work_ram, g_work_ram + kWorkRamSize);
    out[translated].writes = writes();
  }
  g_machine_hooks.write_log = nullptr;
  return compare(out[0], out[1], p.vectors[0].slot == 0);
}

}  // namespace diff_run
