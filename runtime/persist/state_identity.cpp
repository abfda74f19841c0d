// The identity line beside a save state and the checks a state passes before it is loaded.
#include "persist/state_identity.h"

#include <cstdio>
#include <cstring>

#include "base/base.h"
#include "core/core.h"

namespace {

std::string identity_line(uint32_t crc, uint32_t size, uint64_t build) {
  return text_printf("IMAGE CRC32 %08X %u BUILD %016llX\n", crc, size, static_cast<unsigned long long>(build));
}

}  // namespace

std::string state_identity_line() {
  const MachineHooks& h = g_machine_hooks;
  return identity_line(h.rom_expected_crc32, h.rom_expected_size, h.translation_hash);
}

bool state_refused_here(const std::string& identity, const uint8_t* file, size_t length, std::string* reason,
                        std::string* detail) {
  const MachineHooks& h = g_machine_hooks;
  if (!identity.empty()) {
    // Only the line after the checksum is read; lines after it are left for others.
    const std::string line = identity.substr(0, identity.find('\n') + 1);
    unsigned crc = 0, size = 0;
    unsigned long long build = 0;
    // Both lines are written at once, so a readable checksum above a line that is not an identity is damage, not
    // what a crash leaves (an empty or zeroed file, taken as none).
    if (std::sscanf(line.c_str(), "IMAGE CRC32 %8X %10u BUILD %16llX", &crc, &size, &build) != 3 ||
        identity_line(crc, size, build) != line) {
      *reason = "unreadable identity (.sum)";
      *detail = "has an unreadable identity line in its .sum file";
      return true;
    }
    if (crc != h.rom_expected_crc32 || size != h.rom_expected_size) {
      *reason = "made with another game image";
      *detail = text_printf("was made with another image (CRC32 %08X, %u bytes; this build runs CRC32 %08X, %u bytes)",
                       crc, size, h.rom_expected_crc32, h.rom_expected_size);
      return true;
    }
    if (build != h.translation_hash) {
      *reason = "made by another build";
      *detail = text_printf("was made by another build (translation %016llX; this build's is %016llX)", build,
                       static_cast<unsigned long long>(h.translation_hash));
      return true;
    }
  }
  if (length < kStateRamAt) return false;  // too short to hold the registers: refused later as truncated
  CpuState cpu;
  std::memcpy(&cpu, file + 8, sizeof cpu);
  const uint8_t* ram = length >= kStateRamAt + kWorkRamSize ? file + kStateRamAt : nullptr;
  ExecRefusal r;
  if (exec_resume_point_refused(cpu, ram, !identity.empty(), &r)) {
    *reason = text_printf("%s $%06X: %s", r.stack ? "stack pointer" : "PC", r.at, r.why.c_str());
    *detail = r.stack ? text_printf("has its stack pointer at $%06X, %s", r.at, r.why.c_str())
                      : text_printf("continues at PC $%06X, %s", r.at, r.why.c_str());
    return true;
  }
  // The scheduler's event target is one value for good: another would never let the program yield (or always).
  const uint32_t target = load_le32(file + kStateEventTargetAt);
  if (target == kEventTargetDefault) return false;
  *reason = text_printf("a damaged event target (%u cycles)", target);
  *detail = text_printf("has a damaged event target (%u cycles; this program keeps %u)", target, kEventTargetDefault);
  return true;
}
