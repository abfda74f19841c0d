// Crash report: symbol file reading, symbolising, the report text, the log file and the fatal exits.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/base.h"
#include "core/crash_report.h"
#include "core/m68k/cpu_state.h"
#include "support/files.h"
#include "support/process_folder.h"
#include "support/run_process.h"

namespace {

// Checks the crash reporter through what it leaves behind: return counts, symbolised addresses,
// the report text, the log file, captured standard error and the exit of a child process. Each
// test works in a fresh temporary folder, where the helpers put symbol files and reports. The
// symbol table belongs to the reporter and outlives a test, so tests that depend on it load their
// own first. The fatal exits run in a death-test child, and the parent then reads the marker files
// that child wrote.
class CrashReport : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir(); }
  void TearDown() override {
    // The log folder is a setting of the whole process, so it is moved away before the folder it
    // names is deleted.
    crash_report_set_log_dir(test_process_folder());
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // Returns the path by value: used inside a load call, the temporary string lives to the end of
  // that expression, which keeps its c_str() valid.
  std::string csv(const std::string& text) {
    std::string p = dir_ + "/annotations_from_disasm.csv";
    write_file_text(p, text);
    return p;
  }
  std::string symbolize(uint32_t a) {
    char out[128];
    crash_report_symbolize(out, a);
    return out;
  }
  std::string format(const char* reason, const CpuState* regs, uint32_t last, int write, uint64_t frame) {
    std::string p = dir_ + "/report.txt";
    std::FILE* f = std::fopen(p.c_str(), "w");
    crash_report_format(f, reason, regs, last, write, frame);
    // Closing flushes the stdio buffer; read before this, the report could be cut or empty.
    std::fclose(f);
    return read_file_text(p);
  }
  std::string dir_;
};

TEST_F(CrashReport, SymbolFileSkipsCommentsHeadersAndBadLines) {
  testing::internal::CaptureStderr();
  int n = crash_report_load_symbols(csv("addr,name\n# note\n0,start\nx12,bad\n1A0,init,extra\n").c_str());
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(n, 2);
  EXPECT_EQ(symbolize(0x000000), "$000000 start");
  EXPECT_EQ(symbolize(0x0001A0), "$0001A0 init");
  // The one malformed line is named; the run goes on with what was read.
  EXPECT_NE(err.find("[crash_report] "), std::string::npos) << err;
  EXPECT_NE(err.find("skipped 1 malformed line (first at line 4)"), std::string::npos) << err;
}

TEST_F(CrashReport, MalformedFilesKeepTheGoodLines) {
  // All hexadecimal digits, so only its length and size make it bad; it has to count as one
  // malformed line, not as several pieces.
  std::string longline(700, 'A');
  testing::internal::CaptureStderr();
  int n = crash_report_load_symbols(csv("  \t400,loop \r\n" + longline +
                                        ",name\n200,main\nFFFFFFFFF,huge\n300,\n\x01\x02\xff\n0x10,hexpfx\n"
                                        "500\n")
                                        .c_str());
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(n, 3);
  EXPECT_EQ(symbolize(0x200), "$000200 main");
  EXPECT_EQ(symbolize(0x400), "$000400 loop");  // trailing blanks and CR trimmed
  EXPECT_EQ(symbolize(0x10), "$000010 hexpfx");
  EXPECT_NE(err.find("skipped 5 malformed lines (first at line 2)"), std::string::npos) << err;

  // A file that cannot be opened keeps the table.
  EXPECT_EQ(crash_report_load_symbols((dir_ + "/none.csv").c_str()), 0);
  EXPECT_EQ(crash_report_symbol_count(), 3);
  // A null path also returns 0 and keeps the three entries, so a result of 0 does not mean that
  // the table is empty.
  EXPECT_EQ(crash_report_load_symbols(nullptr), 0);
  EXPECT_EQ(crash_report_symbol_count(), 3);
}

TEST_F(CrashReport, SymbolizeNearestAtOrBelow) {
  ASSERT_EQ(crash_report_load_symbols(csv("400,loop\n200,main\n").c_str()), 2);
  EXPECT_EQ(symbolize(0x200), "$000200 main");
  EXPECT_EQ(symbolize(0x300), "$000300 main+256");
  // Offsets are decimal: $600 - $400 = 512, the largest one still named. At $601 it would be 513,
  // and the bare address is printed.
  EXPECT_EQ(symbolize(0x600), "$000600 loop+512");
  EXPECT_EQ(symbolize(0x601), "$000601");
  EXPECT_EQ(symbolize(0x700), "$000700");
  // Below the lowest symbol, $200, there is nothing to count from.
  EXPECT_EQ(symbolize(0x100), "$000100");
}

TEST_F(CrashReport, ReportTextWithRegistersAndStackWalk) {
  ASSERT_EQ(crash_report_load_symbols(csv("12AB00,handler\n").c_str()), 1);
  // Cleared so that the stack scan can find only the address planted below.
  std::memset(g_work_ram, 0, sizeof g_work_ram);
  // The long $0012AB40 in the 68000's big-endian order. It lies at $FFFF70, four above A7, hence
  // SP+$004, and $12AB40 - $12AB00 = $40 gives handler+64.
  const uint8_t ret[4] = {0x00, 0x12, 0xAB, 0x40};
  std::memcpy(&g_work_ram[0xFF70], ret, 4);
  CpuState regs{};
  for (int i = 0; i < 8; ++i) {
    regs.d[i] = 0x11111111u * i;
    regs.a[i] = 0x01000000u + i;
  }
  regs.a[7] = 0x00FFFF6Cu;
  regs.sr = 0x2700;
  const std::string rule(73, '=');
  const std::string expected = "\n" + rule + "\n  CRASH REPORT  frame=42  reason: watchdog\n" + rule +
                               "\n  Last access: WRITE $C00004\n"
                               "\n  Registers:\n"
                               "    D0=$00000000 D1=$11111111 D2=$22222222 D3=$33333333\n"
                               "    D4=$44444444 D5=$55555555 D6=$66666666 D7=$77777777\n"
                               "    A0=$01000000 A1=$01000001 A2=$01000002 A3=$01000003\n"
                               "    A4=$01000004 A5=$01000005 A6=$01000006 A7=$00FFFF6C (SP)\n"
                               "    SR=$2700\n"
                               "\n  Stack walk (A7=$FFFF6C, scanning for return addresses):\n"
                               "    [SP+$004] $12AB40 handler+64\n"
                               "\n  Recent execution trail: (empty \xE2\x80\x94 rdb_on_block hooks not firing;\n"
                               "                            regen with --reverse-debug to populate)\n"
                               "\n  Symbol table: 1 entries loaded\n" +
                               rule + "\n";
  EXPECT_EQ(format("watchdog", &regs, 0xC00004, 1, 42), expected);

  regs.a[7] = 0x00FFFFFE;  // no room for a long: nothing is read
  std::string top = format("x", &regs, 0, 0, 0);
  EXPECT_NE(top.find("    (no plausible return addresses found in top 256 bytes)\n"), std::string::npos);
}

TEST_F(CrashReport, ReportWithoutRegistersOrSymbols) {
  // A file that opens but holds no symbols leaves an empty table, unlike a path that cannot be
  // opened.
  ASSERT_EQ(crash_report_load_symbols(csv("# nothing\n").c_str()), 0);
  std::string text = format(nullptr, nullptr, 0x1234, 0, 7);
  EXPECT_NE(text.find("  CRASH REPORT  frame=7  reason: (unspecified)\n"), std::string::npos);
  EXPECT_NE(text.find("  Last access: READ $001234\n"), std::string::npos);
  EXPECT_EQ(text.find("Registers"), std::string::npos);
  EXPECT_EQ(text.find("Stack walk"), std::string::npos);
  EXPECT_NE(text.find("  Symbol table: 0 entries loaded  (call crash_report_load_symbols at startup)\n"),
            std::string::npos);
}

TEST_F(CrashReport, WriteAppendsToTheLogInItsFolder) {
  crash_report_set_log_dir(dir_.c_str());
  testing::internal::CaptureStderr();
  crash_report_write("first", nullptr, 0, 0, 1);
  crash_report_write("second");
  std::string err = testing::internal::GetCapturedStderr();
  std::string log = read_file_text(dir_ + "/last_error.log");
  EXPECT_NE(err.find("reason: first"), std::string::npos);
  EXPECT_NE(err.find("reason: second"), std::string::npos);
  ASSERT_EQ(log.find("\n\n========== crash @ "), 0u) << log;
  EXPECT_NE(log.find("reason: first"), std::string::npos);
  EXPECT_NE(log.find("reason: second"), std::string::npos);
  // The search starts at the second report because the first was given null registers: the
  // one-argument form supplies registers itself.
  EXPECT_NE(log.find("\n  Registers:\n", log.find("reason: second")), std::string::npos);
  // An unwritable folder loses only the file copy.
  crash_report_set_log_dir((dir_ + "/no/such/dir").c_str());
  testing::internal::CaptureStderr();
  crash_report_write("third", nullptr, 0, 0, 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("reason: third"), std::string::npos);
}

TEST_F(CrashReport, ALinkAtTheLogIsNotWrittenThrough) {
  const std::string outside = dir_ + "/outside.txt";
  write_file_text(outside, "kept");
  for (const std::string& target : {outside, dir_ + "/dangling"}) {
    const std::string folder = dir_ + "/logs";
    // Rebuilt for each target, since symlink fails on a name that already exists.
    std::system(("rm -rf '" + folder + "'").c_str());
    ::mkdir(folder.c_str(), 0755);
    ASSERT_EQ(::symlink(target.c_str(), (folder + "/last_error.log").c_str()), 0);
    crash_report_set_log_dir(folder.c_str());
    testing::internal::CaptureStderr();
    crash_report_write("linked", nullptr, 0, 0, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("reason: linked"), std::string::npos);
    EXPECT_NE(err.find("[crash_report] " + folder + "/last_error.log: not a regular file; not written\n"),
              std::string::npos)
        << err;
    // The link must still be there with its old target, not replaced by a regular log.
    EXPECT_EQ(read_link_text(folder + "/last_error.log"), target);
  }
  EXPECT_EQ(read_file_text(outside), "kept");
  struct stat st {};
  EXPECT_NE(::lstat((dir_ + "/dangling").c_str(), &st), 0);
}

// The callbacks take no arguments and cannot reach the fixture, so the folder is passed here, set
// before the child starts.
std::string g_marker_dir;
// A marker holds what "order" contained at that moment plus its own name, so its text shows what
// ran earlier.
void touch(const char* name) {
  write_file_text(g_marker_dir + "/" + name, read_file_text(g_marker_dir + "/order") + name);
}
void flush_marker() {
  touch("flush");
  // Written after touch; the other way round the flush marker would read "flush,flush".
  write_file_text(g_marker_dir + "/order", "flush,");
}
void stop_marker() { touch("stop"); }

TEST_F(CrashReport, DivideByZeroFlushesThenAborts) {
  g_marker_dir = dir_;
  EXPECT_DEATH(
      {
        runtime_register_exit_flush(flush_marker);
        g_cpu.pc = 0x001234;
        m68k_divide_by_zero();
      },
      "\\[ILLEGAL\\] m68k trap vec=5 pc=001234 opcode=0000 \xE2\x80\x94 abort");
  // Written by the child before it aborted; the parent only reads it.
  EXPECT_EQ(read_file_text(dir_ + "/flush"), "flush");
}

TEST_F(CrashReport, FatalExitRunsFlushesBeforeWorkerStops) {
  g_marker_dir = dir_;
  EXPECT_EXIT(
      {
        runtime_register_worker_stop(stop_marker);
        runtime_register_exit_flush(flush_marker);
        runtime_fatal_exit(2);
      },
      testing::ExitedWithCode(2), "");
  EXPECT_EQ(read_file_text(dir_ + "/flush"), "flush");
  EXPECT_EQ(read_file_text(dir_ + "/stop"), "flush,stop");
}

}  // namespace
