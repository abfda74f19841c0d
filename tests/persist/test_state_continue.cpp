// A saved state goes on exactly as the run that saved it went on, wherever it is loaded: the frames after the
// load equal the frames after the save (work RAM, the VDP and bus blocks, both sound chips, the tick's samples and
// the registers), by either core, for saves asked for right after power-on, after a reset and in mid-run, loaded
// before the first tick, in the game's first frames and in mid-run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/base.h"
#include "core/core.h"
#include "persist/persist.h"
#include "persist/rewind.h"
#include "persist/state_sections.h"
#include "support/files.h"
#include "support/game_fixture_util.h"
#include "support/run_process.h"
#include "support/state_files.h"
#include "video/video.h"

namespace {

constexpr int kFollow = 90;             // frames compared after the save and after the load
constexpr uint32_t kResetPc = 0x000214;  // the cartridge's reset routine

// What one frame left: the machine's saved parts, the tick's sound and (when drawn) its picture.
struct Frame {
  uint64_t ram = 0, machine = 0, sound = 0, regs = 0, picture = 0;
  bool operator==(const Frame&) const = default;
};

uint64_t section_hash(uint64_t h, size_t (*save)(uint8_t*, size_t)) {
  std::vector<uint8_t> bytes(save(nullptr, 0));
  bytes.resize(save(bytes.data(), bytes.size()));
  return fnv1a64(h, bytes.data(), bytes.size());
}

// One tick as the frame loop runs it (the saves that wait are taken after it), drawn into the frame when asked.
Frame tick(bool drawn = false) {
  static int16_t fm[kTickFmFrames * 2];
  static int16_t psg[kTickPsgSamples];
  static const TickHooks kDrawn{nullptr, vdp_output_forward, &g_frame_sink, nullptr, nullptr, nullptr};
  const TickHooks* hooks = drawn ? &kDrawn : nullptr;
  uint64_t fm_n = 0, psg_n = 0;
  TickAudioOut out{fm, kTickFmFrames, &fm_n, psg, kTickPsgSamples, &psg_n};
  EXPECT_EQ(runner_guest_tick(nullptr, &out, hooks), 1);
  // As the frame loop does: a load whose program stopped in this tick is put back and the tick runs again.
  while (g_state_load_on_trial && state_load_settle()) {
    fm_n = psg_n = 0;
    EXPECT_EQ(runner_guest_tick(nullptr, &out, hooks), 1);
  }
  state_pending_saves_tick();
  Frame f;
  f.ram = fnv1a64(kFnv64Basis, g_work_ram, kWorkRamSize);
  f.machine = section_hash(kFnv64Basis, machine_section_save);
  f.sound = section_hash(section_hash(kFnv64Basis, rb_fm_save), rb_psg_save);
  f.sound = fnv1a64(fnv1a64(f.sound, fm, fm_n * 4), psg, psg_n * 2);
  f.regs = fnv1a64(fnv1a64(kFnv64Basis, g_cpu.d, sizeof g_cpu.d + sizeof g_cpu.a), &g_cpu.sr, sizeof g_cpu.sr);
  if (drawn) f.picture = present_frame_hash();
  return f;
}

std::vector<Frame> ticks(int n) {
  std::vector<Frame> out;
  for (int i = 0; i < n; ++i) out.push_back(tick());
  return out;
}

enum class SaveAt { kPowerOn, kAfterReset, kMidRun };
const char* name(SaveAt s) { return s == SaveAt::kPowerOn ? "power-on" : s == SaveAt::kAfterReset ? "reset" : "mid-run"; }

struct Saved {
  std::string path;
  int waited = -1;             // ticks between the request and the save
  std::vector<Frame> after;    // the saving run's frames after the save
};

// The saving run: the request, the ticks until it is taken, then the frames that follow.
Saved save_run(int core, SaveAt when, const std::string& dir) {
  Saved s;
  s.path = dir + "state-" + std::to_string(core) + "-" + name(when) + ".bin";
  if (game_start(TRELVANE_CART, core).empty()) return s;
  if (when == SaveAt::kMidRun) ticks(100);
  if (when == SaveAt::kAfterReset) {
    ticks(60);
    glue_restart_game_fiber(kResetPc);
  }
  ticks(2);
  static int taken;
  taken = -1;
  const int r = state_file_save(s.path.c_str(), [](void*, const char*, int ok) { taken = ok; }, nullptr);
  int waited = 0;
  while (taken < 0 && waited <= kStateSaveWaitTicks) {
    tick();
    ++waited;
  }
  if (taken == 1) s.waited = r == kStateSaveWaiting ? waited : 0;
  if (taken == 1) s.after = ticks(kFollow);
  state_loads_end();
  game_stop();
  return s;
}

// The loading run: a fresh machine on the core, ticked `before` times, the load, then the frames that follow.
std::vector<Frame> load_run(int core, int before, const std::string& path) {
  if (game_start(TRELVANE_CART, core).empty()) return {};
  ticks(before);
  std::vector<Frame> out;
  if (state_file_read(path.c_str()) == 1) out = ticks(kFollow);
  state_loads_end();
  game_stop();
  return out;
}

// The first frame where two runs part, or -1.
int first_difference(const std::vector<Frame>& a, const std::vector<Frame>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (!(a[i] == b[i])) return static_cast<int>(i);
  return a.size() == b.size() ? -1 : static_cast<int>(std::min(a.size(), b.size()));
}

// The two cores charge different cycles, so their own runs agree on work RAM frame by frame but not on every
// timer, sample and register: a load by the other core must keep to the saving run's work RAM as the cores keep
// to each other's (a frame apart now and then where one is still inside the frame's work, never three in a row,
// and together at the end). Empty when it does; else what went wrong.
std::string ram_apart(const std::vector<Frame>& a, const std::vector<Frame>& b) {
  if (a.size() != b.size()) return "ran " + std::to_string(b.size()) + " of " + std::to_string(a.size()) + " frames";
  int run = 0, equal = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    run = a[i].ram == b[i].ram ? 0 : run + 1;
    equal += run == 0;
    if (run > 3) return "work RAM apart from frame " + std::to_string(i - 3);
  }
  if (run != 0 || equal * 100 < static_cast<int>(a.size()) * 95) return "work RAM apart at the end";
  return "";
}

TEST(StateContinue, EveryLoadGoesOnAsTheSavingRunWent) {
  TempDir temp;
  const std::string dir = temp.path + "/";
  state_set_directory(dir.c_str());
  for (int save_core : {0, 1})
    for (SaveAt when : {SaveAt::kPowerOn, SaveAt::kAfterReset, SaveAt::kMidRun}) {
      const Saved s = save_run(save_core, when, dir);
      ASSERT_GE(s.waited, 0) << name(when) << " save by core " << save_core << " was not taken";
      // A save asked for before the game stands where a file can continue waits a few frames at most.
      EXPECT_LE(s.waited, 10) << name(when) << " save by core " << save_core;
      for (int load_core : {0, 1})
        for (int before : {0, 10, 150}) {
          const std::vector<Frame> loaded = load_run(load_core, before, s.path);
          const std::string what = std::string(name(when)) + " save by core " + std::to_string(save_core) +
                                   ", loaded by core " + std::to_string(load_core) + " after " +
                                   std::to_string(before) + " frames";
          if (load_core == save_core)
            EXPECT_EQ(first_difference(s.after, loaded), -1) << what;
          else
            EXPECT_EQ(ram_apart(s.after, loaded), "") << what;
        }
    }
}

// A state whose program stops in its first frame after the load, in the game's code or in an interrupt handler
// (code in its work RAM that jumps into unmapped memory, ends at an illegal instruction, a word no 68000 runs or
// one the interpreter does not run, divides by zero; an interrupt's RAM trampoline sent to a branch to itself) is
// put back: machine, game fiber and rewind history are as they were just before the load, whoever asked hears the
// reason, and the game goes on exactly as it would have gone on without the load (work RAM, picture and sound).
// Several loads before that frame are put back together, to before the first.
TEST(StateContinue, AStateThatCannotGoOnIsPutBackAndTheGameGoesOn) {
  TempDir temp;
  const std::string dir = temp.path + "/";
  state_set_directory(dir.c_str());
  std::vector<uint32_t> picture(320 * 224, 0xFF102030u);
  const auto frame = [&picture] {
    const Frame f = tick(true);
    rewind_capture(picture.data(), 320, 320, 224);
    return f;
  };
  const auto frames = [&frame](int n) {
    std::vector<Frame> out;
    for (int i = 0; i < n; ++i) out.push_back(frame());
    return out;
  };
  for (int core : {0, 1}) {
    SCOPED_TRACE(core ? "interpreted" : "translated");
    // The run the loads must keep to: a state saved at frame 40, and the 30 frames after it. A run that loads the
    // state goes on exactly so (StateContinue.EveryLoadGoesOnAsTheSavingRunWent).
    ASSERT_FALSE(game_start(TRELVANE_CART, core).empty());
    frames(40);
    const std::string good = dir + "good.bin";
    ASSERT_EQ(state_file_write(good.c_str()), 1);
    const std::vector<Frame> reference = frames(30);
    state_loads_end();
    game_stop();
    const std::vector<uint8_t> state = read_file_bytes(good);
    const auto file = [&dir](const char* name, const std::vector<uint8_t>& bytes) {
      write_file_bytes(dir + name, bytes);
      return std::string(name);
    };
    const std::string spin = "instruction watchdog: 20000000 native insns without yielding";
    const struct {
      const char* what;
      std::vector<std::string> loads;
      std::string why;
    } cases[] = {
        {"a jump into unmapped memory", {file("unmapped.bin", state_running(state, {0x4EF9, 0x0040, 0x0000}))},
         "a jump into unmapped memory at $400000"},
        {"an illegal instruction", {file("illegal.bin", state_running(state, {0x4E71, 0x4AFC}))},
         "an illegal instruction ($4AFC) at $FF8002"},
        {"a good state, then one that stops", {"good.bin", "unmapped.bin"}, "a jump into unmapped memory at $400000"},
        // An interrupt handler's RAM trampoline sent to BRA.S *: the handler, off the game's fiber, never ends.
        {"the level-4 handler spins", {file("hblank_spins.bin", state_ram_words(state, 0xFFFBF6, {0x60FE}))}, spin},
        {"the VBlank handler spins", {file("vblank_spins.bin", state_ram_words(state, 0xFFFBF0, {0x60FE}))}, spin},
        // The trampoline sent to code that reads without end (MOVEM.L ($9000).w,D0-D7; BRA.S back): the bus
        // watchdog, whose stop cannot return into the handler, ends it.
        {"the level-4 handler reads without end",
         {file("hblank_reads.bin", state_ram_words(state_ram_words(state, 0xFF8000, {0x4CF8, 0x00FF, 0x9000, 0x60F8}),
                                                   0xFFFBF6, {0x4EF9, 0x00FF, 0x8000}))},
         "watchdog: 10000000 bus accesses without yield"},
        // ORI to an address register: no 68000 runs it (after NOPs, as a damaged state's work RAM would hold).
        {"ORI.B #0,A0", {file("ori_0008.bin", state_running(state, {0x4E71, 0x4E71, 0x0008, 0x0000}))},
         "a word no 68000 runs ($0008) at $FF8004"},
        {"ORI.B #0,A1", {file("ori_0009.bin", state_running(state, {0x4E71, 0x4E71, 0x0009, 0x0000}))},
         "a word no 68000 runs ($0009) at $FF8004"},
        {"ORI.B #0,A3", {file("ori_000B.bin", state_running(state, {0x4E71, 0x000B, 0x0000}))},
         "a word no 68000 runs ($000B) at $FF8002"},
        {"ORI.W #$1234,A2", {file("ori_004A.bin", state_running(state, {0x4E71, 0x004A, 0x1234}))},
         "a word no 68000 runs ($004A) at $FF8002"},
        {"a word of no instruction", {file("unknown.bin", state_running(state, {0x4E71, 0x00C0, 0x0000}))},
         "a word no 68000 runs ($00C0) at $FF8002"},
        {"a word the interpreter does not run", {file("stop.bin", state_running(state, {0x4E71, 0x4E72, 0x2700}))},
         "an instruction the interpreter does not run ($4E72) at $FF8002"},
        {"a division by zero", {file("divide.bin", state_running(state, {0x7000, 0x80C0}))},  // MOVEQ #0,D0; DIVU
         "a division by zero at $FF8002"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      ASSERT_FALSE(game_start(TRELVANE_CART, core).empty());
      rewind_setup(RewindConfig{true, 8, 1});
      frames(5);
      // The saving run, 10 frames past the save.
      static int held;
      held = -1;
      ASSERT_EQ(state_file_load("good.bin", [](void*, const char*, int ok) { held = ok; }, nullptr), 1);
      std::vector<Frame> after = frames(10);
      EXPECT_EQ(held, 1);
      const std::vector<uint8_t> before = [] {
        std::vector<uint8_t> b(rb_state_size());
        b.resize(rb_state_save(b.data(), b.size()));
        return b;
      }();
      const int entries = g_rewind.count;
      const uint32_t last_key = g_rewind.last_key;
      ASSERT_EQ(entries, 8);
      static std::vector<int> heard;
      heard.clear();
      for (const std::string& name : c.loads)
        ASSERT_EQ(state_file_load(name.c_str(), [](void*, const char*, int ok) { heard.push_back(ok); }, nullptr), 1);
      EXPECT_EQ(g_rewind.count, 0);  // a load empties the history (until its first frame says whether it holds)
      testing::internal::CaptureStderr();
      ASSERT_EQ(runner_guest_tick(nullptr, nullptr, nullptr), 1);
      ASSERT_TRUE(state_load_settle());
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(heard, std::vector<int>(c.loads.size(), 0));
      EXPECT_EQ(state_file_error(), "the game could not go on from it: " + c.why);
      EXPECT_NE(err.find("[LOAD] " + dir + c.loads.back() + " could not go on: " + c.why +
                         "; the game is back as it was before the load\n"),
                std::string::npos)
          << err;
      EXPECT_EQ(err.find("CRASH REPORT"), std::string::npos) << err;
      std::vector<uint8_t> now(rb_state_size());
      now.resize(rb_state_save(now.data(), now.size()));
      EXPECT_EQ(now, before);
      EXPECT_EQ(g_rewind.count, entries);
      EXPECT_EQ(g_rewind.last_key, last_key);
      // The frame runs again from the machine put back, and every frame after it is the saving run's.
      for (const Frame& f : frames(20)) after.push_back(f);
      EXPECT_EQ(first_difference(reference, after), -1);
      // The history kept its snapshots: the oldest restores.
      EXPECT_TRUE(rewind_restore_entry(g_rewind.count - 1));
      state_loads_end();
      game_stop();
    }
  }
  rewind_shutdown();
  state_set_directory("");
}

// A put-back leaves the game as the load found it, down to an instruction it was stopped inside: here the fiber
// waits in the read of a poll loop's TST.W ($4A78) in code of a state loaded before, and the state put back met a
// word no 68000 runs (ORI to an address register). The TST then finishes as it would have, and every frame after
// it is the run's without that load, in either core.
TEST(StateContinue, APutBackLeavesAnInstructionStoppedInsideToFinish) {
  TempDir temp;
  const std::string dir = temp.path + "/";
  state_set_directory(dir.c_str());
  for (int core : {0, 1}) {
    SCOPED_TRACE(core ? "interpreted" : "translated");
    ASSERT_FALSE(game_start(TRELVANE_CART, core).empty());
    ticks(40);
    ASSERT_EQ(state_file_write("good.bin"), 1);
    state_loads_end();
    game_stop();
    const std::vector<uint8_t> good = read_file_bytes(dir + "good.bin");
    // MOVE.W #40,($F100).w; TST.W ($F100).w; BNE.S to the TST; ADDQ.L #1,D7; BRA.S to the MOVE (the level-4
    // handler counts $FFF100 down).
    write_file_bytes(dir + "poll.bin",
                     state_running(good, {0x31FC, 0x0028, 0xF100, 0x4A78, 0xF100, 0x66FA, 0x5287, 0x60F0}));
    const auto run = [core](const char* second) {
      std::vector<Frame> out;
      if (game_start(TRELVANE_CART, core).empty()) return out;
      if (state_file_read("poll.bin") != 1) return out;
      // To the first frame that ends with the fiber stopped inside the TST, in the read of its word.
      tick();
      for (int n = 1; n < 100 && g_sched.yield_reason != YIELD_SPIN_READ; ++n) tick();
      EXPECT_EQ(g_sched.yield_reason, static_cast<uint32_t>(YIELD_SPIN_READ));
      if (second) {
        EXPECT_EQ(state_file_read(second), 1);
      }
      out = ticks(20);
      EXPECT_NE(g_sched.yield_reason, static_cast<uint32_t>(YIELD_PARKED));
      state_loads_end();
      game_stop();
      return out;
    };
    const std::vector<Frame> reference = run(nullptr);
    ASSERT_EQ(reference.size(), 20u);
    EXPECT_NE(reference.front().regs, reference.back().regs);  // the loop runs on, D7 counting its rounds
    for (const uint16_t word : {0x0008, 0x0009, 0x000B, 0x004A}) {
      SCOPED_TRACE(word);
      write_file_bytes(dir + "ori.bin", state_running(good, {0x4E71, 0x4E71, word, 0x0000}));
      testing::internal::CaptureStderr();
      const std::vector<Frame> after = run("ori.bin");
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_NE(err.find("could not go on: a word no 68000 runs"), std::string::npos) << err;
      EXPECT_EQ(err.find("HALT"), std::string::npos) << err;
      EXPECT_EQ(first_difference(reference, after), -1);
    }
  }
  state_set_directory("");
}

}  // namespace
