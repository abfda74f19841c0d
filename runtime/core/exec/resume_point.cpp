// Where the program may continue from a saved machine.
#include "core/core.h"

const char* exec_resume_point_refusal(uint32_t pc) {
  const uint32_t a = pc & 0xFFFFFF;  // the 68000 drives 24 address lines
  if (a & 1) return "an odd address";
  if (a < g_machine_hooks.rom_expected_size || a >= 0xFF0000) return nullptr;
  return "outside the image and work RAM";
}
