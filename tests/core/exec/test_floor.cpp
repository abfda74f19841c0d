// Floor: capsule runs of dispatch misses, declined and unsafe capsules, miss reports and the switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bus/bus.h"
#include "core/core.h"
#include "core/exec/dispatch.h"
#include "core/exec/floor.h"
#include "core/m68k/cpu_state.h"
#include "diag/diag.h"
#include "support/files.h"
#include "support/run_process.h"

namespace {

void put16(uint32_t address, uint16_t value) {
  if (address >= 0xFF0000) {
    g_work_ram[address & 0xFFFF] = static_cast<uint8_t>(value >> 8);
    g_work_ram[(address + 1) & 0xFFFF] = static_cast<uint8_t>(value);
  } else {
    g_rom_area[address] = static_cast<uint8_t>(value >> 8);
    g_rom_area[address + 1] = static_cast<uint8_t>(value);
  }
}
void put_words(uint32_t address, std::initializer_list<uint16_t> words) {
  for (uint16_t w : words) {
    put16(address, w);
    address += 2;
  }
}
uint16_t ram16(uint32_t address) {
  return static_cast<uint16_t>(g_work_ram[address & 0xFFFF] << 8 | g_work_ram[(address + 1) & 0xFFFF]);
}

void rom_000500() {}
const DispatchEntry kTable[] = {{0x000500, rom_000500}, {0x000600, rom_000500}};

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string g_evidence_dir;

using Records = std::vector<std::string>;

// Entries of a kind from entry `from` on, as "address comment".
Records entries(int kind, int from) {
  Records out;
  uint32_t address;
  const char* comment;
  for (int i = from; evidence_entry(kind, i, &address, &comment); ++i) {
    char line[320];
    std::snprintf(line, sizeof line, "%06X %s", address, comment ? comment : "");
    out.push_back(line);
  }
  return out;
}

// Each test starts with an empty recorder writing into a folder of its own, and a floor without lists.
class Floor : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("GENESIS_FLOOR", "1", 1);
    testing::internal::CaptureStderr();
    floor_enabled();
    testing::internal::GetCapturedStderr();
  }
  Records added(int kind) const { return entries(kind, 0); }
  void SetUp() override {
    g_cpu = CpuState{};
    g_cpu.sr = 0x2700;
    g_cpu.a[7] = 0xFFFE00;
    g_sched.frame_counter = 0;
    g_sched.floor_active = 0;
    g_sched.fiber_active = 0;
    std::memset(g_work_ram, 0, sizeof g_work_ram);
    dispatch_frames_reset();
    ASSERT_TRUE(dispatch_set_table(kTable, std::size(kTable)));
    floor_set_image_size(0x10000);
    floor_forget();
    g_evidence_dir = make_temp_dir();
    ASSERT_FALSE(g_evidence_dir.empty());
    evidence_set_directory(g_evidence_dir.c_str());
    testing::internal::CaptureStderr();
    evidence_init(nullptr, 0);
    evidence_write_complete(1);  // the start's files are written in the background
    testing::internal::GetCapturedStderr();
    // The calling JSR's return address.
    g_cpu.a[7] -= 4;
    put_words(g_cpu.a[7], {0x0000, 0x0280});
  }
  void TearDown() override { forget_evidence(); }
  static void forget_evidence() {
    evidence_forget();
    std::error_code ec;
    std::filesystem::remove_all(g_evidence_dir, ec);
  }
};

TEST_F(Floor, SwitchValues) {
  struct Case {
    const char* value;
    bool on;
  };
  const Case cases[] = {{nullptr, true}, {"1", true},  {"y", true},      {"Yes", true},  {"on", true},
                        {"ON", true},    {"o", true},  {"onward", true}, {"off", false}, {"OFF", false},
                        {"oFf", false},  {"0", false}, {"no", false},    {"", false},    {"true", false}};
  for (const Case& c : cases) EXPECT_EQ(floor_switch_parse(c.value), c.on) << (c.value ? c.value : "(unset)");
}

// The switch is read once per process: each case runs in a child of its own.
TEST(FloorSwitch, IsReadOnceAndReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("GENESIS_FLOOR");
        std::exit(floor_enabled() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "\\[FLOOR\\] ENABLED by game spec default");
  EXPECT_EXIT(
      {
        setenv("GENESIS_FLOOR", "Yes", 1);
        std::exit(floor_enabled() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "\\[FLOOR\\] ENABLED via GENESIS_FLOOR=Yes");
  // Off: a miss is only reported; the code at the address does not run.
  EXPECT_EXIT(
      {
        setenv("GENESIS_FLOOR", "off", 1);
        floor_set_image_size(0x10000);
        dispatch_set_table(nullptr, 0);
        put_words(0x000380, {0x33FC, 0x1234, 0x00FF, 0x0100, 0x4E75});  // MOVE.W #$1234,$FF0100; RTS
        g_cpu.a[7] = 0xFFFE00;
        call_by_address(0x000380);
        std::exit(ram16(0xFF0100) == 0 && !floor_enabled() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "\\[FLOOR\\] DISABLED via GENESIS_FLOOR=off\n(.|\n)*dispatch miss: \\$000380");
}

TEST_F(Floor, AcceptedCapsuleKeepsItsEffects) {
  // $000300: MOVEQ #7,D1; MOVE.W #$1234,$FF0100; JSR $000320; RTS.   $000320: ADDQ.L #1,D1; RTS.
  put_words(0x000300, {0x7207, 0x33FC, 0x1234, 0x00FF, 0x0100, 0x4EB9, 0x0000, 0x0320, 0x4E75});
  put_words(0x000320, {0x5281, 0x4E75});
  testing::internal::CaptureStderr();
  call_by_address(0x000300);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_cpu.d[1], 8u);
  EXPECT_EQ(ram16(0xFF0100), 0x1234);
  EXPECT_EQ(g_cpu.a[7], 0xFFFDFCu);  // still at the return address, as after a translated routine
  EXPECT_FALSE(floor_is_blacklisted(0x000300));
  EXPECT_EQ(err.find("dispatch miss"), std::string::npos) << err;
  EXPECT_EQ(err.find("[FLOOR]"), std::string::npos) << err;
  EXPECT_EQ(added(kEvidenceFloorCoverage),
            (Records{"000300 session 1 frame 0", "000320 session 1 frame 0 floor_entry $000300"}));
  for (int k : {kEvidenceDispatchMisses, kEvidenceInteriorLabelMisses, kEvidenceFloorUnsafe})
    EXPECT_EQ(added(k), Records{}) << k;
  // The coverage file was written in the background.
  evidence_write_complete(1);
  const std::string file = read_file_text(g_evidence_dir + "/floor_coverage.toml");
  EXPECT_NE(file.find("\n  0x000300, # session 1 frame 0\n  0x000320, # session 1 frame 0 floor_entry $000300\n]\n"),
            std::string::npos)
      << file;

  // The next call floors again.
  g_cpu.d[1] = 0;
  const uint64_t misses = floor_miss_info().miss_count;
  call_by_address(0x000300);
  EXPECT_EQ(g_cpu.d[1], 8u);
  EXPECT_EQ(floor_miss_info().miss_count, misses + 1);
  EXPECT_EQ(floor_miss_info().last_miss, 0x000300u);
  EXPECT_EQ(added(kEvidenceFloorCoverage).size(), 2u);  // nothing new
}

TEST_F(Floor, DeclinedCapsuleLeavesRegistersAndRamUnchanged) {
  // $000340: MOVEQ #9,D2; MOVE.W #$BEEF,$FF0200; SUBQ.L #8,A7; ILLEGAL.
  put_words(0x000340, {0x7409, 0x33FC, 0xBEEF, 0x00FF, 0x0200, 0x518F, 0x4AFC});
  put_words(0xFF0200, {0x5555});
  g_cpu.d[3] = 0xCAFEF00D;
  const CpuState cpu_before = g_cpu;
  static uint8_t ram_before[kWorkRamSize];
  std::memcpy(ram_before, g_work_ram, sizeof ram_before);

  testing::internal::CaptureStderr();
  call_by_address(0x000340);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::memcmp(&g_cpu, &cpu_before, sizeof g_cpu), 0);
  EXPECT_EQ(std::memcmp(g_work_ram, ram_before, sizeof ram_before), 0) << "$FF0200=" << ram16(0xFF0200);
  EXPECT_TRUE(floor_is_blacklisted(0x000340));
  EXPECT_NE(err.find("[FLOOR] declined miss $000340 (ran $000340, status 1, opcode $4AFC at $00034C) — target not "
                     "runnable code; blacklisted\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("dispatch miss: $000340 (frame 0)\n"), std::string::npos) << err;
  EXPECT_EQ(added(kEvidenceDispatchMisses), (Records{"000340 session 1 frame 0 sp_ret $000280"}));
  EXPECT_EQ(added(kEvidenceFloorUnsafe), Records{});
  evidence_write_complete(1);
  const std::string file = read_file_text(g_evidence_dir + "/dispatch_misses.toml");
  EXPECT_NE(file.find("  0x000340, # session 1 frame 0 sp_ret $000280\n"), std::string::npos) << file;

  // Blacklisted and already reported: the next call neither runs it nor prints.
  testing::internal::CaptureStderr();
  call_by_address(0x000340);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "");
  EXPECT_EQ(std::memcmp(g_work_ram, ram_before, sizeof ram_before), 0);
}

TEST_F(Floor, UnsafeCapsuleIsDeclinedAndRestored) {
  // $000360: ADDQ.L #4,A7; MOVE.W #1,$FF0300; RTS -- returns to the caller's caller.
  put_words(0x000360, {0x588F, 0x33FC, 0x0001, 0x00FF, 0x0300, 0x4E75});
  put_words(0xFFFE00, {0x0000, 0x0290});
  const CpuState cpu_before = g_cpu;
  testing::internal::CaptureStderr();
  call_by_address(0x000360);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::memcmp(&g_cpu, &cpu_before, sizeof g_cpu), 0);
  EXPECT_EQ(ram16(0xFF0300), 0);
  EXPECT_TRUE(floor_is_blacklisted(0x000360));
  EXPECT_EQ(floor_miss_info().unsafe_count, 1u);
  EXPECT_NE(err.find("[FLOOR][UNSAFE] miss $000360 (ran $000360): capsule exit_pc != native loose-A7 return — "
                     "exit_pc=$000290 expected_ret=$000280 A7=$FFFE00 frame=0 — declined\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("dispatch miss: $000360 (frame 0)\n"), std::string::npos) << err;
  EXPECT_EQ(added(kEvidenceFloorUnsafe),
            (Records{"000360 session 1 frame 0 run_at $000360 exit_pc $000290 expected_ret $000280 A7 $FFFE00 D0 "
                     "$00000000 D1 $00000000 A0 $00000000 A1 $00000000 SR $2700: capsule exit_pc != native loose-A7 "
                     "return"}));
  EXPECT_EQ(added(kEvidenceDispatchMisses), (Records{"000360 session 1 frame 0 sp_ret $000280"}));
  EXPECT_EQ(added(kEvidenceFloorCoverage), Records{});
  evidence_write_complete(1);
  EXPECT_NE(
      read_file_text(g_evidence_dir + "/floor_unsafe.toml").find("  0x000360, # session 1 frame 0 run_at $000360 "),
      std::string::npos);
}

// Stands in for the scheduler: the capsule is suspended, an interrupt handler writes RAM, a frame passes.
void yield_to_scheduler(uint32_t) {
  put_words(0xFF0400, {0xAAAA});
  ++g_sched.frame_counter;
  g_sched.line_budget = 488;
}

TEST_F(Floor, DeclinedCapsuleThatYieldedKeepsRam) {
  // $0003A0: MOVE.W #$BEEF,$FF0402; ILLEGAL. The first access overspends the slice and yields.
  put_words(0x0003A0, {0x33FC, 0xBEEF, 0x00FF, 0x0402, 0x4AFC});
  const CpuState cpu_before = g_cpu;
  g_machine_hooks.yield = yield_to_scheduler;
  g_sched.fiber_active = 1;
  g_sched.in_service = 0;
  g_sched.line_budget = 0;
  testing::internal::CaptureStderr();
  call_by_address(0x0003A0);
  testing::internal::GetCapturedStderr();
  g_machine_hooks.yield = nullptr;
  g_sched.fiber_active = 0;
  EXPECT_EQ(g_sched.frame_counter, 1u);
  EXPECT_EQ(std::memcmp(&g_cpu, &cpu_before, sizeof g_cpu), 0);
  EXPECT_EQ(ram16(0xFF0400), 0xAAAA);  // the handler's write stands
  EXPECT_TRUE(floor_is_blacklisted(0x0003A0));
}

TEST_F(Floor, InteriorLabelAndBranchMisses) {
  put_words(0x000504, {0x4AFC});          // inside the routine at $000500
  put_words(0x000508, {0x6000, 0x0010});  // BRA.W $00051A
  put_words(0x00051A, {0x4AFC});
  testing::internal::CaptureStderr();
  call_by_address(0x000504);
  call_by_address(0x000504);
  call_by_address(0x000508);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err,
                     "[dispatch] interior-label miss: $000504 inside func $000000 at frame 0 — likely JMP-table "
                     "into uniform instruction sequence (e.g. Duff's device). Recompiler should emit an "
                     "in-function switch, not call_by_address.\n"),
            1u)
      << err;
  EXPECT_EQ(count_of(err, "dispatch miss: $000504"), 0u) << err;
  EXPECT_EQ(count_of(err, "dispatch miss: $000508 (frame 0)\n"), 1u) << err;
  EXPECT_EQ(count_of(err, "interior-label miss: $000508"), 0u) << err;
  EXPECT_EQ(added(kEvidenceInteriorLabelMisses), (Records{"000504 session 1 frame 0"}));
  EXPECT_EQ(added(kEvidenceDispatchMisses), (Records{"000508 session 1 frame 0 sp_ret $000280"}));
}

TEST_F(Floor, NoCapsuleWhileOneRuns) {
  put_words(0x0003C0, {0x7601, 0x4E75});  // MOVEQ #1,D3; RTS
  g_sched.floor_active = 1;
  testing::internal::CaptureStderr();
  floor_on_dispatch_miss(0x0003C0);
  const std::string err = testing::internal::GetCapturedStderr();
  g_sched.floor_active = 0;
  EXPECT_EQ(g_cpu.d[3], 0u);
  EXPECT_FALSE(floor_is_blacklisted(0x0003C0));
  EXPECT_NE(err.find("dispatch miss: $0003C0 (frame 0)\n"), std::string::npos) << err;
}

TEST_F(Floor, RamMissRunsTheSlotTarget) {
  // Slot $FFFA7C -> $0003E0 (ROM without a routine): MOVEQ #4,D4; RTS. Not in the image, so nothing is printed.
  put_words(0xFFFA7C, {0x4EF9, 0x0000, 0x03E0});
  put_words(0x0003E0, {0x7804, 0x4E75});
  testing::internal::CaptureStderr();
  floor_on_dispatch_miss(0xFFFA7C);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_cpu.d[4], 4u);
  EXPECT_EQ(err.find("dispatch miss"), std::string::npos) << err;
}

// Fills the printed list for good, so it runs in a child process of its own.
TEST_F(Floor, PrintedListIsBounded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto fill_and_check = [] {
    // No table: every miss is a plain one.
    dispatch_set_table(nullptr, 0);
    uint32_t a = 0x004000;
    while (floor_miss_info().printed_count < kFloorListCapacity) {
      put_words(a, {0x4AFC});
      floor_on_dispatch_miss(a);
      a += 2;
    }
    // One more address is reported every time it occurs.
    put_words(a, {0x4AFC});
    std::fprintf(stderr, "-- full --\n");
    floor_on_dispatch_miss(a);
    floor_on_dispatch_miss(a);
    // A miss outside the image is counted but not reported.
    floor_on_dispatch_miss(0x300000);
    bool ok = floor_miss_info().printed_count == kFloorListCapacity && floor_miss_info().last_miss == 0x300000;
    Floor::forget_evidence();  // the child's folder goes with it
    std::exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(fill_and_check(), testing::ExitedWithCode(0),
              "-- full --\n(.|\n)*dispatch miss: \\$004080 \\(frame 0\\)\n(.|\n)*"
              "dispatch miss: \\$004080 \\(frame 0\\)\n$");
}

}  // namespace
