// The negative-control switch: the named section is left as it is by every restore, the rest comes back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "persist/state_sections.h"
#include "support/game_fixture_util.h"

namespace {

TEST(StateNegativeControl, NamedSectionIsNotRestored) {
  setenv("GENESIS_RB_NEGCTL_SKIP", "ram", 1);  // read once, on the first restore of this process
  game_cold_machine(read_file_bytes(TRELVANE_CART));
  g_work_ram[0x100] = 0x11;
  g_cpu.d[0] = 1;
  std::vector<uint8_t> blob(rb_state_size());
  blob.resize(rb_state_save(blob.data(), blob.size()));
  ASSERT_FALSE(blob.empty());
  g_work_ram[0x100] = 0x22;
  g_cpu.d[0] = 2;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(rb_state_load(blob.data(), blob.size()));
  // Said at the first restore of the process only (a repeated run of this test restores again).
  static bool first = true;
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            first ? "[rb_state] NEGATIVE CONTROL: section 'ram' is not restored\n" : "");
  first = false;
  EXPECT_EQ(g_work_ram[0x100], 0x22);
  EXPECT_EQ(g_cpu.d[0], 1u);
}

}  // namespace
