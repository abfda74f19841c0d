// The program fills every required entry of the machine's hook table: a forgotten entry would crash the first
// port access, frame or evidence record that needs it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/app.h"
#include "core/core.h"
#include "recompiled/recompiled.h"

TEST(MachineHooks, ProgramFillsEveryRequiredEntry) {
  g_machine_hooks = MachineHooks{};
  app_install_machine_hooks();
  const MachineHooks& h = g_machine_hooks;
  // Every slot before the optional group (yield, stack_check, insn_watchdog, write_log, hd_job_abandon) is set;
  // the value entries fill slots of their own (rom_expected_size with rom_expected_crc32, translation_hash).
  constexpr size_t kSlots = sizeof(MachineHooks) / sizeof(void*);
  constexpr size_t kOptional = 5;
  static_assert(sizeof(MachineHooks) % sizeof(void*) == 0);
  static_assert(offsetof(MachineHooks, yield) == (kSlots - kOptional) * sizeof(void*));
  uintptr_t slots[kSlots];
  std::memcpy(slots, &h, sizeof slots);
  for (size_t i = 0; i < kSlots - kOptional; ++i) EXPECT_NE(slots[i], 0u) << "slot " << i;
  EXPECT_EQ(h.rom_expected_size, kRomExpectedSize);
  EXPECT_EQ(h.rom_expected_crc32, kRomExpectedCrc32);
  EXPECT_EQ(h.translation_hash, recompiled_translation_hash());
  // Outside a run there is no user directory: the presentation falls back to the executable's folder.
  EXPECT_EQ(h.base_dir(), nullptr);
}
