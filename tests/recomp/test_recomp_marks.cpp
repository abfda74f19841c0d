// Marks a manifest sets per site or per routine, on tests/recomp/fixtures/recomp_marks.s: what the translated
// routines do under them, and the generator's refusal of marks that do not fit the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/m68k/m68k_interp.h"
#include "recompiled/recomp_support.h"
#include "support/files.h"
#include "support/game_fixture_util.h"
#include "support/run_process.h"

namespace fx_recomp_marks {
// Tests manifest marks from two sides. The RecompMarks tests load the fixture image with its
// translated table, call routines by symbol name through call(), and read the effects in global
// state: registers, counters, the unwind count and the yields seen by a hook. The
// RecompMarkRefusals tests instead run the generator as a separate process on an altered manifest
// or image in a temporary directory, and judge its exit code, its error output and the file it
// writes.
const DispatchEntry* table(size_t* count);
}  // namespace fx_recomp_marks

namespace {

const std::string kManifest = std::string(TRELVANE_SOURCE_DIR) + "/tests/recomp/fixtures/recomp_marks.manifest";
const std::string kSymbols = TRELVANE_FIXTURE_DIR "/recomp_marks.sym";

std::map<std::string, uint32_t> g_sym;

// Lines of the build's output other than the call-model notes (the fixture's pops_region returns past its caller
// under the entry rule on purpose).
long build_lines(const std::string& err) {
  // Counts lines that end in a newline; a last piece without one is left out, and empty output
  // gives 0.
  long n = 0;
  size_t pos = 0;
  for (size_t end; (end = err.find('\n', pos)) != std::string::npos; pos = end + 1)
    if (err.substr(pos, end - pos).find("outside the call model") == std::string::npos) ++n;
  return n;
}
uint32_t g_yields;

void count_yield(uint32_t reason) {
  // Yields for another reason pass uncounted, so a test sees only the kind it asks about.
  if (reason == 5) ++g_yields;
}

class RecompMarks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Read once and kept for the later tests of this fixture.
    if (g_sym.empty()) g_sym = read_symbol_map(kSymbols);
    ASSERT_TRUE(g_sym.count("span4"));
    ASSERT_TRUE(
        game_translated_machine(read_file_bytes(TRELVANE_FIXTURE_RECOMP_MARKS), fx_recomp_marks::table, 0xFFFF00));
    g_native_counters = NativeCounters{};
    g_yields = 0;
    g_machine_hooks.yield = count_yield;
  }
  // The hook, the fiber flag and the unwind count are globals that outlive the fixture; left set,
  // they would reach into the next test.
  void TearDown() override {
    g_machine_hooks.yield = nullptr;
    g_sched.fiber_active = 0;
    *m68k_current_unwind() = 0;
  }
  void call(const char* name) {
    const uint32_t slot = rc::push_return(0x000100);
    rc::call_address(g_sym.at(name));
    // A7 is corrected only when no unwind is pending and the routine left its return address on
    // the stack. With a pending unwind A7 stays as the routine set it, so that tests can look at
    // both.
    if (*m68k_current_unwind() == 0 && g_cpu.a[7] != slot + 4) g_cpu.a[7] += 4;
  }
};

TEST_F(RecompMarks, RteAndSrWritesFollowTheirSiteMarks) {
  for (const char* routine : {"rte_full", "rte_region"}) {  // listed or not, SR keeps the bits the 68000 has
    g_cpu.a[7] = 0xFFFF00;
    call(routine);
    // 0xA71F is every bit the 68000 implements in SR: trace 0x8000, supervisor 0x2000, interrupt
    // mask 0x0700 and the five condition codes 0x001F.
    EXPECT_EQ(g_cpu.sr, 0xA71F) << routine;
    *m68k_current_unwind() = 0;
  }

  g_sched.line_budget = 1 << 30;
  // Both routines take the interrupt mask from 7 to 1 while a vertical blank is pending, and both
  // must end with SR at 0x2100. The mark decides only whether the write yields.
  for (auto [routine, yields] : {std::pair{"sr_quiet", 0u}, {"sr_open", 1u}}) {
    g_cpu.sr = 0x2700;
    // Set again for each routine, so that the second starts from the same pending interrupt
    // whatever the first call did to it.
    g_sched.fiber_active = 1;
    g_sched.vblank_pending = 1;
    g_sched.in_service = 0;
    g_yields = 0;
    call(routine);
    EXPECT_EQ(g_yields, yields) << routine;
    EXPECT_EQ(g_cpu.sr, 0x2100) << routine;
  }
}

TEST_F(RecompMarks, OnlyMarkedRunsAreFused) {
  struct Case {
    const char* routine;
    uint64_t spans;
  } cases[] = {{"span4", 1}, {"unmarked", 0}, {"span2", 1}};
  for (const Case& c : cases) {
    g_native_counters = NativeCounters{};
    // This counter is not part of NativeCounters and is not reset above, so the test takes a
    // difference.
    const uint64_t insns = g_instruction_count;
    call(c.routine);
    EXPECT_EQ(g_native_counters.register_spans, c.spans) << c.routine;
    EXPECT_GE(g_instruction_count - insns, 4u) << c.routine;  // each instruction still counted
  }
  // Checked after the loop, so these are the values left once all three routines have run.
  EXPECT_EQ(g_cpu.d[0], 1u);
  EXPECT_EQ(g_cpu.d[1], 2u);
}

TEST_F(RecompMarks, VectorCallThroughTheSitesOwnFrame) {
  // Puts a jump to add_two in the RAM slot through which via_frame calls; 40 becoming 42 shows
  // that the call went through the slot.
  game_ram_jmp(0xFFFA70, g_sym["add_two"]);
  g_cpu.d[0] = 40;
  call("via_frame");
  EXPECT_EQ(g_cpu.d[0], 42u);
  EXPECT_EQ(g_native_counters.direct_calls, 0u);
  // No dispatch frame may stay linked after the call, and A7 must be back at its starting value.
  EXPECT_EQ(g_dispatch_head, nullptr);
  EXPECT_EQ(g_cpu.a[7], 0xFFFF00u);
}

TEST_F(RecompMarks, RoutineRulesDividesAndServedRows) {
  // The expected counts differ by routine: pops_own leaves two host frames to unwind, pops_region
  // none. Both the count and A7 are reset before each call because the previous routine may have
  // moved them.
  for (auto [routine, unwind] : {std::pair{"pops_own", 2u}, {"pops_region", 0u}}) {
    *m68k_current_unwind() = 0;
    g_cpu.a[7] = 0xFFFF00;
    call(routine);
    EXPECT_EQ(*m68k_current_unwind(), unwind) << routine;
  }
  *m68k_current_unwind() = 0;
  g_cpu.a[7] = 0xFFFF00;
  g_cpu.d[2] = 1234;
  call("div_imm");
  // DIVU leaves the remainder in the high word and the quotient in the low word: 1234 = 10 * 123 +
  // 4, and below 50 = 7 * 7 + 1.
  EXPECT_EQ(g_cpu.d[2], (4u << 16) | 123u);
  g_cpu.d[1] = 7;
  g_cpu.d[2] = 50;
  call("div_reg");
  EXPECT_EQ(g_cpu.d[2], (1u << 16) | 7u);
  ASSERT_NE(dispatch_find(g_sym["served"]), nullptr);
  // Both rows must hold the same function pointer: the served routine runs the code translated for
  // bare. The check above keeps a missing row from being dereferenced.
  EXPECT_EQ(dispatch_find(g_sym["served"])->routine, dispatch_find(g_sym["bare"])->routine);
}

// A continuation entry that branches back into another routine's loop: the loop is translated into both
// routines, and each runs as the interpreter runs it.
TEST_F(RecompMarks, CodeReachedFromTwoEntriesRunsInEach) {
  for (const char* name : {"stream_loop", "stream_more"}) {
    for (uint32_t d1 : {0u, 0x12345u}) {
      SCOPED_TRACE(std::string(name) + " d1=" + std::to_string(d1));
      // Index 0 holds the translated result, index 1 the interpreted one.
      CpuState out[2];
      for (int interpreted = 0; interpreted < 2; ++interpreted) {
        g_cpu.a[7] = 0xFFFF00;
        // Only these registers and A7 are set anew for each run, and only they are compared.
        g_cpu.d[1] = d1, g_cpu.d[2] = 0, g_cpu.sr = 0x2700;
        if (interpreted) {
          g_cpu.a[7] -= 4;
          m68k_write32(g_cpu.a[7], 0x000100);
          ASSERT_EQ(m68k_interp_run(g_sym.at(name), nullptr), INTERP_OK);
          g_cpu.a[7] += 4;
        } else {
          call(name);
        }
        out[interpreted] = g_cpu;
      }
      EXPECT_EQ(out[0].d[1], out[1].d[1]);
      EXPECT_EQ(out[0].d[2], out[1].d[2]);
      EXPECT_EQ(out[0].sr, out[1].sr);
      EXPECT_EQ(out[0].a[7], out[1].a[7]);
      // stream_loop ends with 10 in the low word from either start, while stream_more adds 6:
      // 0x12345 gives 0x1234B, compared as 0x234B.
      EXPECT_EQ(out[0].d[1] & 0xFFFF, std::string(name) == "stream_loop" ? 10u : (d1 + 6) & 0xFFFF);
    }
  }
}

TEST(RecompMarkRefusals, MarksThatDoNotFitTheImageAreRefused) {
  struct Case {
    const char* what;
    const char* line;  // appended to a copy of the fixture's manifest
    // Every fragment must appear in the error output; the rest of the wording is free to change.
    std::vector<std::string> parts;
  } cases[] = {
      {"divide of the wrong form", "divu add_two imm", {"at $", "expected DIVU.W #imm with a non-zero divisor"}},
      {"divide listed at no divide", "divu bare trap", {"expected DIVU.W with a register or memory divisor"}},
      {"RTE mark at no RTE", "rte sr_quiet+4", {"expected RTE"}},
      {"window at MOVE #$2700,SR", "sr reset window", {"expected a write of SR that can lower the mask"}},
      {"span longer than the run", "span unmarked 6", {"span at $", "is not a run of 6", "(5 found)"}},
      {"span over a call", "span via_frame 2", {"is not a run of 2 register-only"}},
      {"budget4 for another count", "span unmarked 3 budget4", {"budget4 asks for a span of four"}},
      {"span at no instruction", "span 0x000F00 2", {"is not an instruction of any routine"}},
      {"span twice", "span span4 4", {"span $", "is listed already"}},
      {"row served by other code", "serve span2 bare", {"is to be served by rom_", "its code differs"}},
      {"row served by no entry", "serve bare 0x000F00", {"not an entry of the translated image"}},
      {"unknown routine rule", "routine bare fuse=9", {"rule property fuse cannot be '9'"}},
      {"routine rule twice", "routine pops_own fuse=2", {"has rules already"}},
      {"vector call form", "call add_two vector 0xFFFFFA70 stack", {"'by_address' or through a 'frame'"}},
      {"site listed twice", "call via_frame vector 0xFFFFFA70", {"is listed already"}},
      {"routine name that ends a comment's line", "entry bare bad\\", {"routine name 'bad\\'"}},
      {"table name with punctuation", "table 0x000F00 2 2 a*/b", {"table name 'a*/b'"}},
      {"table too large", "table 0x000F00 9000000 2", {"1 to 8388608 slots"}},
  };
  const std::string base = read_file_text(kManifest);
  // The number of the appended line, one past the newlines of the base text. This relies on the
  // fixture's manifest ending in a newline.
  const int line = static_cast<int>(std::count(base.begin(), base.end(), '\n')) + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = make_temp_dir();
    write_file_text(dir + "/marks.manifest", base + c.line + "\n");
    const ProcessResult r = run_process(TRELVANE_RECOMPILER,
                                        {"--image", TRELVANE_FIXTURE_RECOMP_MARKS, "--symbols", kSymbols, "--manifest",
                                         dir + "/marks.manifest", "--out", dir + "/out.cpp"},
                                        {});
    EXPECT_EQ(r.exit_code, 1);
    // One line only: the bad mark is reported once and nothing else is complained about.
    EXPECT_EQ(build_lines(r.err), 1) << r.err;
    for (const std::string& part : c.parts) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::to_string(line)), std::string::npos) << "names the manifest line: " << r.err;
    // A refused manifest must leave no output that a later build step could pick up.
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.cpp"));
    std::filesystem::remove_all(dir);
  }
}

// The same marks made soft: the build goes on, names each on one line (its manifest line) and translates the code
// as it is; a divide without a line of its own is named too.
TEST(RecompMarkRefusals, SoftMarksThatDoNotFitAreNamedAndLeftOut) {
  const char* soft[] = {"soft divu add_two imm", "soft divu bare trap",     "soft rte sr_quiet+4",
                        "soft sr reset window",  "soft span unmarked 6",    "soft span via_frame 2",
                        "soft span 0x000F00 2",  "soft call unmarked direct bare"};
  std::string base = read_file_text(kManifest);
  // Removes the 16 characters of the mark but not its newline, so the line numbers that follow
  // stay the same. The divide in div_imm is now the one without a line. If the fixture drops this
  // text, find() gives npos and replace() throws, which fails the test.
  base.replace(base.find("divu div_imm imm"), 16, "");
  const int first = static_cast<int>(std::count(base.begin(), base.end(), '\n')) + 1;
  std::string manifest = base;
  for (const char* line : soft) manifest += std::string(line) + "\n";
  const std::string dir = make_temp_dir();
  write_file_text(dir + "/marks.manifest", manifest);
  const ProcessResult r = run_process(TRELVANE_RECOMPILER,
                                      {"--image", TRELVANE_FIXTURE_RECOMP_MARKS, "--symbols", kSymbols, "--manifest",
                                       dir + "/marks.manifest", "--out", dir + "/out.cpp"},
                                      {});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir + "/out.cpp"));
  for (size_t i = 0; i < std::size(soft); ++i) {
    // The soft marks were appended in order, so mark i stands on line first + i.
    const std::string where = "recompiler: marks.manifest:" + std::to_string(first + int(i)) + ": soft mark left out";
    EXPECT_NE(r.err.find(where), std::string::npos) << soft[i] << "\n" << r.err;
  }
  EXPECT_NE(r.err.find("has no divu line: translated by its own form"), std::string::npos) << r.err;
  // Eight soft marks and the divide without a line make nine lines.
  EXPECT_EQ(build_lines(r.err), long(std::size(soft)) + 1) << r.err;
  std::filesystem::remove_all(dir);
}

// An instruction the generator cannot translate is named on one build line (address and words); the build goes
// on, and the routine stops the run only if it reaches it.
TEST(RecompMarkRefusals, UntranslatableInstructionsAreNamed) {
  std::vector<uint8_t> image = read_file_bytes(TRELVANE_FIXTURE_RECOMP_MARKS);
  const uint32_t at = read_symbol_map(kSymbols).at("rte_region") + 4;  // the RTE after the MOVE.W #,-(SP)
  // Checks that the offset still lands on an instruction starting with 4E, as RTE (4E73) does,
  // before its second byte is changed.
  ASSERT_EQ(image.at(at), 0x4E);
  image[at + 1] = 0x4F;  // TRAP #15
  const std::string dir = make_temp_dir();
  write_file_bytes(dir + "/image.bin", image);
  const ProcessResult r = run_process(TRELVANE_RECOMPILER,
                                      {"--image", dir + "/image.bin", "--symbols", kSymbols, "--manifest", kManifest,
                                       "--out", dir + "/out.cpp"},
                                      {});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  char want[96];
  // The message gives the instruction's address and its routine's entry, which lies 4 bytes
  // earlier because the MOVE.W before it takes an opcode word and an immediate word.
  std::snprintf(want, sizeof want, "recompiler: untranslatable instruction at $%06X: 4E4F (rom_%06X", at, at - 4);
  EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
  EXPECT_EQ(build_lines(r.err), 1) << r.err;
  // The generated source holds a call in place of the instruction, so the failure waits until that
  // point is reached at run time.
  EXPECT_NE(read_file_text(dir + "/out.cpp").find("rc::untranslatable("), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
