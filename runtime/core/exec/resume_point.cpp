// Where the program may continue from a saved machine.
#include <cstdio>
#include <string>

#include "core/core.h"

namespace {

constexpr uint32_t kCodeStart = 0x000200;  // below: the exception vectors and the cartridge header
constexpr uint32_t kRamStart = 0xFF0000;
constexpr int kTrapWalk = 8;  // instructions followed from an error vector's target

uint32_t image_long(uint32_t a) {
  return uint32_t{g_rom_area[a]} << 24 | uint32_t{g_rom_area[a + 1]} << 16 | uint32_t{g_rom_area[a + 2]} << 8 |
         g_rom_area[a + 3];
}

// The code a saved machine would run: the running image below $400000, the saved work RAM from $FF0000 (user: the
// saved RAM, or null when it was not given).
uint8_t saved_code_byte(uint32_t address, uintptr_t user) {
  const uint32_t a = address & 0xFFFFFF;
  if (a >= kRamStart) return user ? reinterpret_cast<const uint8_t*>(user)[a & 0xFFFF] : 0xFF;
  return a < kRomAreaSize ? g_rom_area[a] : 0xFF;
}

M68kInsn decode_saved(uint32_t pc, const uint8_t* ram) {
  const M68kFetch fetch{nullptr, 0x1000000, saved_code_byte, reinterpret_cast<uintptr_t>(ram)};
  M68kInsn insn{};
  m68k_decode(&fetch, pc, &insn);
  return insn;
}

bool changes_flow(uint32_t type) {
  switch (type) {
    case M68K_UNKNOWN:
    case M68K_BRA:
    case M68K_BCC:
    case M68K_DBCC:
    case M68K_JMP:
    case M68K_JSR:
    case M68K_BSR:
    case M68K_RTS:
    case M68K_RTE:
    case M68K_RTR: return true;
    default: return false;
  }
}

// Whether pc lies in the program's error trap: the code the processor's error vectors (bus error to line F) lead
// to, where only a program that went wrong goes, or code that runs straight into it. A target the reset or an
// interrupt this console raises (levels 4 and 6) also uses is no trap. Followed while it runs straight on: from
// its entry to the jump back that makes it a loop, and from pc to the entry.
bool in_error_trap(uint32_t pc) {
  const uint32_t size = g_machine_hooks.rom_expected_size;
  if (size < kCodeStart || pc >= size) return false;
  // Whether `to` is reached from `from` running straight on (a jump, a branch, a call or a return the last).
  const auto runs_into = [size](uint32_t from, uint32_t to) {
    for (int i = 0; i < kTrapWalk && from < size; ++i) {
      if (from == to) return true;
      const M68kInsn insn = decode_saved(from, nullptr);
      if (changes_flow(insn.type)) return false;
      from += static_cast<uint32_t>(insn.length);
    }
    return false;
  };
  const uint32_t shared[] = {image_long(4), image_long(0x70), image_long(0x78)};
  for (uint32_t v = 2; v <= 11; ++v) {
    const uint32_t trap = image_long(4 * v) & 0xFFFFFF;
    bool used_otherwise = trap < kCodeStart || trap >= size || (trap & 1);
    for (uint32_t s : shared) used_otherwise = used_otherwise || (s & 0xFFFFFF) == trap;
    if (used_otherwise) continue;
    if (runs_into(trap, pc) || runs_into(pc, trap)) return true;
  }
  return false;
}

// Instructions the interpreter refuses to run (the program's own traps among them).
bool interpreter_refuses(uint32_t type) {
  switch (type) {
    case M68K_UNKNOWN:
    case M68K_STOP:
    case M68K_MOVEP:
    case M68K_CHK:
    case M68K_MOVEC:
    case M68K_RESET:
    case M68K_TRAPV:
    case M68K_ILLEGAL: return true;
    default: return false;
  }
}

bool translated_point(uint32_t pc) {
  return g_machine_hooks.resume_run && !glue_force_interp() && dispatch_find_resume(pc, false) != nullptr;
}

std::string word_text(const char* what, uint16_t word) {
  char text[64];
  std::snprintf(text, sizeof text, "%s ($%04X)", what, word);
  return text;
}

}  // namespace

bool exec_resume_point_refused(const CpuState& cpu, const uint8_t* ram, bool identified, ExecRefusal* out) {
  const uint32_t pc = cpu.pc & 0xFFFFFF;  // the 68000 drives 24 address lines
  const uint32_t sp = cpu.a[7] & 0xFFFFFF;
  const uint32_t size = g_machine_hooks.rom_expected_size;
  *out = ExecRefusal{false, pc, ""};
  if (pc & 1) {
    out->why = "an odd address";
  } else if (pc >= size && pc < kRamStart) {
    out->why = "outside the image and work RAM";
  } else if (pc == 0 && !identified) {
    out->why = "an older build's save, which kept no resume point";
  } else if (pc < kCodeStart) {
    out->why = "in the vector table and header";
  } else if (in_error_trap(pc)) {
    out->why = "in the program's error trap";
  } else if (!translated_point(pc) && (pc < size || ram)) {
    // No translated point there: the interpreter runs it, from the instruction at pc.
    const M68kInsn insn = decode_saved(pc, ram);
    if (insn.type == M68K_ILLEGAL)
      out->why = word_text("at an illegal instruction, which ends the run", insn.words[0]);
    else if (interpreter_refuses(insn.type))
      out->why = word_text("at no instruction the program can run", insn.words[0]);
    else if (pc < size && pc + static_cast<uint32_t>(insn.length) > size)
      out->why = "at an instruction that runs past the end of the image";
  }
  if (!out->why.empty()) return true;
  // The stack: even, in work RAM, or empty at its very top ($1000000, seen as 0 on 24 lines).
  out->stack = true;
  out->at = sp;
  if (sp & 1)
    out->why = "an odd address";
  else if (sp < kRamStart && sp != 0)
    out->why = "outside work RAM";
  return !out->why.empty();
}
