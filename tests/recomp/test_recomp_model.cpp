// Stack shapes of the call model on tests/recomp/fixtures/recomp_model.s, under each accumulator rule: every
// caller run translated and interpreted from the same state must leave the same registers, SR, work RAM and no
// frame left to unwind; SR writes keep only the bits the 68000 has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/exec/floor.h"
#include "core/m68k/m68k_interp.h"
#include "diag/diag.h"
#include "recompiled/recomp_support.h"
#include "support/files.h"
#include "support/game_fixture_util.h"
#include "support/run_process.h"

namespace fx_recomp_model {
const DispatchEntry* table(size_t* count);
}  // namespace fx_recomp_model

namespace {

std::map<std::string, uint32_t> g_sym;

class RecompModel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (g_sym.empty()) g_sym = read_symbol_map(TRELVANE_FIXTURE_DIR "/recomp_model.sym");
    ASSERT_TRUE(g_sym.count("P_jt_caller"));
    const std::vector<uint8_t> rom = read_file_bytes(TRELVANE_FIXTURE_RECOMP_MODEL);
    ASSERT_TRUE(game_translated_machine(rom, fx_recomp_model::table, 0xFFFF00));
    floor_set_image_size(uint32_t(rom.size()));
    unsetenv("GENESIS_STRICT_JSR_STACK");
  }
  void TearDown() override { *m68k_current_unwind() = 0; }
  // A JSR from $000100, translated or interpreted; the host frames left to unwind afterwards.
  uint32_t run(const std::string& name, bool interpreted) {
    const uint32_t entry = g_sym.at(name);
    if (interpreted) {
      g_cpu.a[7] -= 4;
      m68k_write32(g_cpu.a[7], 0x000100);
      EXPECT_EQ(m68k_interp_run(entry, nullptr), INTERP_OK) << name;
      g_cpu.a[7] += 4;
      return 0;
    }
    const uint32_t slot = rc::push_return(0x000100);
    rc::call_address(entry);
    const uint32_t unwind = *m68k_current_unwind();
    *m68k_current_unwind() = 0;
    if (unwind == 0 && g_cpu.a[7] != slot + 4) g_cpu.a[7] += 4;
    return unwind;
  }
};

// Each caller runs a routine that moves A7 (or writes its frame register inside its frame) and ends through a
// jump table, a tail call, an RTR or the floor, or runs interpreted; the caller's own last instruction (D7 := 1)
// must run and A7 must come back where it was.
TEST_F(RecompModel, CallersGoOnAfterTheCallUnderEveryRule) {
  for (const char* p : {"A", "Z", "P"}) {
    for (const char* caller : {"jt_caller", "exg_caller", "link_caller", "usp_caller", "rtr_caller", "floor_caller",
                               "movem_caller", "movem_jt_caller", "move_a6_caller", "lea_a6_caller",
                               "memory_a6_caller"}) {
      const std::string name = std::string(p) + "_" + caller;
      for (uint32_t index : {0u, 1u}) {  // the two cases of the jump table (the others ignore D1)
        SCOPED_TRACE(name + " index " + std::to_string(index));
        g_cpu = CpuState{};
        g_cpu.a[7] = 0xFFFF00;
        g_cpu.sr = 0x2700;
        for (int r = 0; r < 7; ++r) g_cpu.d[r] = 0x01010101u * uint32_t(r + 1), g_cpu.a[r] = 0xFFFF8000u + 0x100u * uint32_t(r);
        g_cpu.d[1] = index;
        const CpuState start = g_cpu;
        const std::vector<uint8_t> ram(g_work_ram, g_work_ram + kWorkRamSize);
        const uint64_t count0 = g_instruction_count;
        run(name, true);
        const CpuState interp = g_cpu;
        const uint64_t interp_count = g_instruction_count - count0;
        const std::vector<uint8_t> ram_interp(g_work_ram, g_work_ram + kWorkRamSize);
        g_cpu = start;
        std::memcpy(g_work_ram, ram.data(), ram.size());
        const uint64_t count1 = g_instruction_count;
        EXPECT_EQ(run(name, false), 0u) << "frames left to unwind";
        EXPECT_EQ(g_cpu.d[7], 1u) << "the caller's last instruction";
        EXPECT_EQ(g_cpu.a[7], 0xFFFF00u);
        EXPECT_EQ(0, std::memcmp(g_cpu.d, interp.d, sizeof interp.d));
        EXPECT_EQ(0, std::memcmp(g_cpu.a, interp.a, sizeof interp.a));
        EXPECT_EQ(g_cpu.usp, interp.usp);
        EXPECT_EQ(g_cpu.sr, interp.sr);
        EXPECT_EQ(0, std::memcmp(g_work_ram, ram_interp.data(), ram_interp.size()));
        // One step per instruction; the interpreter stops before the caller's own RTS (the floor's capsule
        // before its RTR, which it does not count either).
        if (std::string(caller) != "floor_caller") {
          EXPECT_EQ(g_instruction_count - count1, interp_count + 1);
        }
      }
    }
  }
}

TEST_F(RecompModel, StatusRegisterKeepsOnlyTheBitsThe68000Has) {
  for (const char* p : {"A", "Z", "P"}) {
    for (auto [routine, sr] : {std::pair{"sr_wide", 0x271Fu}, {"rte_wide", 0xA71Fu}}) {
      const std::string name = std::string(p) + "_" + routine;
      for (bool interpreted : {false, true}) {
        g_cpu.a[7] = 0xFFFF00;
        g_cpu.sr = 0x2700;
        run(name, interpreted);
        EXPECT_EQ(g_cpu.sr, sr) << name << (interpreted ? " interpreted" : " translated");
      }
    }
  }
}

// A return whose byte count unwinds a frame while, on the console's stack, the routine returns to its call
// (a frame pointer changed through an alias): said once for the site on standard error, recorded once as
// evidence (the routine, with the site in its note), and the caller goes on after the call as on the console.
TEST_F(RecompModel, AReturnThatUnwindsPastACallTheConsoleReturnsToIsSaidOnce) {
  const TempDir dir;
  evidence_set_directory(dir.path.c_str());
  testing::internal::CaptureStderr();
  evidence_init(nullptr, 0);
  evidence_write_complete(1);
  testing::internal::GetCapturedStderr();
  const uint32_t site = g_sym.at("P_alias_caller") + 2, routine = g_sym.at("P_alias_frame");
  char want[128];
  std::snprintf(want, sizeof want, "[recomp] return mismatch: the routine $%06X called at $%06X returned to that call",
                routine, site);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    g_cpu.a[7] = 0xFFFF00;
    g_cpu.d[7] = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run("P_alias_caller", false), 0u) << "frames left to unwind";
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_cpu.d[7], 1u) << "the caller's last instruction";
    EXPECT_EQ(g_cpu.a[7], 0xFFFF00u);
    if (pass == 0) {
      EXPECT_EQ(err.rfind(want, 0), 0u) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
  ASSERT_EQ(evidence_entry_count(kEvidenceReturnMismatches), 1);
  uint32_t address = 0;
  const char* comment = nullptr;
  ASSERT_TRUE(evidence_entry(kEvidenceReturnMismatches, 0, &address, &comment));
  EXPECT_EQ(address, routine);
  char note[32];
  std::snprintf(note, sizeof note, "call_site $%06X ", site);
  EXPECT_NE(std::string(comment).find(note), std::string::npos) << comment;
  evidence_final_write();
  char line[32];
  std::snprintf(line, sizeof line, "\n  0x%06X, # ", routine);
  const std::string file = read_file_text(dir.path + "/return_mismatches.toml");
  EXPECT_NE(file.find(line), std::string::npos) << file;
  evidence_forget();
}

// Stack use the call model cannot follow is named at build time, one line per routine and site, and a routine
// whose stack change cannot be known where it jumps on runs interpreted (named on a line of its own); shapes
// inside the model (bytes handed on by a tail call, a routine under the pop-count rule) are not named.
TEST(RecompCallModel, StackUseOutsideTheModelIsNamedAtBuildTime) {
  const std::string sym = TRELVANE_FIXTURE_DIR "/recomp_callmodel.sym";
  const std::map<std::string, uint32_t> at = read_symbol_map(sym);
  const std::string dir = make_temp_dir();
  const ProcessResult r = run_process(
      TRELVANE_RECOMPILER,
      {"--image", TRELVANE_FIXTURE_RECOMP_CALLMODEL, "--symbols", sym, "--manifest",
       std::string(TRELVANE_SOURCE_DIR) + "/tests/recomp/fixtures/recomp_callmodel.manifest", "--out", dir + "/out.cpp"},
      {});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  auto line = [&](const char* routine, const char* site, uint32_t offset, const std::string& what) {
    char head[64];
    std::snprintf(head, sizeof head, "recompiler: routine rom_%06X ", at.at(routine));
    char where[64];
    std::snprintf(where, sizeof where, " at $%06X, outside the call model", at.at(site) + offset);
    return head + what + where;
  };
  std::set<std::string> want = {
      line("inline_params", "inline_params", 0, "reads or writes its return address"),
      line("inline_params", "inline_params", 4, "reads or writes its return address"),
      line("replaces_return", "replaces_return", 0, "reads or writes its return address"),
      line("frame_replaces_return", "frame_replaces_return", 4, "reads or writes its return address"),
      line("pea_jump", "pea_jump", 6, "returns with 4 bytes still pushed"),
      line("skip_caller", "skip_caller", 2, "returns 4 bytes above its return address"),
      line("bsr_next", "bsr_next", 0, "calls the next instruction"),
      line("next_insn", "next_insn", 0, "pops its return address"),
      line("next_insn", "next_insn", 2, "returns 4 bytes above its return address"),
  };
  // Routines whose stack change cannot be followed where they jump on: the jump, and where the change is lost.
  for (auto [routine, jump, lost, text] : {std::tuple{"lost_tail", 2u, 0u, "movea.l a0,sp"},
                                           std::tuple{"frame_from_memory", 16u, 12u, "unlk a6"}}) {
    char interpreted[200];
    std::snprintf(interpreted, sizeof interpreted,
                  "recompiler: routine rom_%06X jumps on at $%06X with a stack change the translation cannot follow "
                  "(from $%06X: %s): the routine runs interpreted",
                  at.at(routine), at.at(routine) + jump, at.at(routine) + lost, text);
    want.insert(interpreted);
  }
  std::set<std::string> got;
  std::istringstream err(r.err);
  for (std::string l; std::getline(err, l);) {
    // Each call-model line up to ", outside the call model"; the others whole.
    const size_t model = l.find(", outside the call model");
    got.insert(model == std::string::npos ? l : l.substr(0, model + 24));
  }
  EXPECT_EQ(got, want) << r.err;
  std::filesystem::remove_all(dir);
}

}  // namespace
