// Save-state CPU block and the "sched" section.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/m68k/cpu_state.h"

namespace {

// Every byte gets a position-dependent value (offset 0 gives 5, offset 1 gives 18), so a field
// that is dropped or swapped changes the saved image.
void fill_sched() {
  uint8_t* p = reinterpret_cast<uint8_t*>(&g_sched);
  for (size_t i = 0; i < sizeof g_sched; ++i) p[i] = static_cast<uint8_t>(i * 13 + 5);
  // The pattern would leave values here that the load refuses: each flag must be 0 or 1, and 176
  // may not exceed 172.
  g_sched.reserved_flag172 = 1;
  g_sched.reserved_flag176 = 1;
  g_sched.reserved_flag180 = 0;
  g_sched.unwind_in_irq = 1;
}

// The null call returns only the size needed; the second call must then fill exactly that many
// bytes.
std::vector<uint8_t> save_sched() {
  std::vector<uint8_t> v(m68k_sched_section_save(nullptr, 0));
  EXPECT_EQ(m68k_sched_section_save(v.data(), v.size()), v.size());
  return v;
}

TEST(SchedSection, SizeQueriesAndSmallBuffer) {
  EXPECT_EQ(m68k_sched_section_save(nullptr, 0), 184u);
  std::vector<uint8_t> buf(184, 0xEE);
  // One byte short: the save returns 0 and must not leave a partial section behind.
  EXPECT_EQ(m68k_sched_section_save(buf.data(), 183), 0u);
  for (uint8_t b : buf) ASSERT_EQ(b, 0xEE);
  EXPECT_EQ(m68k_sched_section_load(nullptr, 184), 0);
  EXPECT_EQ(m68k_sched_section_load(buf.data(), 183), 0);
}

TEST(SchedSection, RoundTripAndIgnoredWords) {
  fill_sched();
  std::vector<uint8_t> first = save_sched();
  EXPECT_EQ(first[34] | first[35], 0) << "zero word";
  EXPECT_EQ(first[112] | first[113] | first[114] | first[115], 0);
  // Overwrites the live state so that a field the load misses shows up as a difference in the
  // second save.
  std::memset(&g_sched, 0x5A, sizeof g_sched);
  ASSERT_EQ(m68k_sched_section_load(first.data(), first.size()), 1);
  EXPECT_EQ(save_sched(), first);
  EXPECT_EQ(m68k_current_unwind(), &g_sched.unwind_irq) << "saved inside an interrupt handler";
  // Byte 52 carries unwind_in_irq; clearing it in the image must switch the current unwind counter
  // back to the main one.
  first[52] = 0;
  ASSERT_EQ(m68k_sched_section_load(first.data(), first.size()), 1);
  EXPECT_EQ(m68k_current_unwind(), &g_sched.unwind_main);
}

TEST(SchedSection, RefusedFlagsChangeNothing) {
  struct Case {
    const char* what;
    int32_t f172, f176, f180;
  };
  // In the first row both values are in range, so only the ordering rule can refuse it.
  const Case cases[] = {
      {"176 above 172", 0, 1, 0},
      {"172 out of range", 2, 0, 0},
      {"176 negative", 1, -1, 0},
      {"180 out of range", 0, 0, 2},
  };
  fill_sched();
  std::vector<uint8_t> live = save_sched();
  for (const Case& c : cases) {
    std::vector<uint8_t> img = live;
    std::memcpy(&img[172], &c.f172, 4);
    std::memcpy(&img[176], &c.f176, 4);
    std::memcpy(&img[180], &c.f180, 4);
    // Also alters a byte outside the flags, so a load that copies before it validates is caught by
    // the second save.
    img[0] ^= 0xFF;
    EXPECT_EQ(m68k_sched_section_load(img.data(), img.size()), 0) << c.what;
    EXPECT_EQ(save_sched(), live) << c.what;
  }
}

TEST(CpuBlock, RoundTripThroughAFile) {
  for (int i = 0; i < 8; ++i) g_cpu.d[i] = 0x01010101u * i, g_cpu.a[i] = 0xFF0000u + i;
  g_cpu.sr = 0x2704;
  g_cpu.pc = 0x000214;
  g_cpu.usp = 0x1234;
  g_sched.frame_counter = 0x1122334455667788ull;
  g_sched.slice_cycles = 77;
  g_sched.event_target = 109312;
  g_sched.vblank_pending = 1;
  g_sched.hblank_pending = 0;
  std::FILE* f = std::tmpfile();
  ASSERT_TRUE(f);
  ASSERT_TRUE(m68k_cpu_block_write(f));
  EXPECT_EQ(std::ftell(f), 94);
  CpuState saved = g_cpu;
  g_cpu = CpuState{};
  g_sched.frame_counter = 0;
  g_sched.vblank_pending = 0;
  std::rewind(f);
  ASSERT_TRUE(m68k_cpu_block_read(f));
  EXPECT_EQ(std::memcmp(&g_cpu, &saved, sizeof saved), 0);
  EXPECT_EQ(g_sched.frame_counter, 0x1122334455667788ull);
  EXPECT_EQ(g_sched.vblank_pending, 1u);

  // A truncated block changes nothing.
  std::rewind(f);
  // 50 of the 94 bytes: the read must fail without touching g_cpu, so the marker in pc survives.
  uint8_t half[50];
  ASSERT_EQ(std::fread(half, 1, sizeof half, f), sizeof half);
  std::FILE* g = std::tmpfile();
  std::fwrite(half, 1, sizeof half, g);
  std::rewind(g);
  g_cpu.pc = 0x999;
  EXPECT_FALSE(m68k_cpu_block_read(g));
  EXPECT_EQ(g_cpu.pc, 0x999u);
  std::fclose(f);
  std::fclose(g);
}

TEST(CpuBlock, WriteErrorIsReported) {
  std::FILE* f = std::fopen("/dev/full", "w");
  if (!f) GTEST_SKIP() << "no /dev/full";
  // Unbuffered, the write reaches the full device at once; with a buffer, 94 bytes would appear to
  // succeed and fail only at the flush.
  std::setvbuf(f, nullptr, _IONBF, 0);
  EXPECT_FALSE(m68k_cpu_block_write(f));
  std::fclose(f);
}

}  // namespace
