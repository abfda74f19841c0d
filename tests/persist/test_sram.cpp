// Battery RAM persistence: the ".srm" file at start-up, settle-then-write during play, failures, final flushes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/base.h"
#include "core/core.h"
#include "diag/diag.h"
#include "persist/sram.h"
#include "platform/platform.h"
#include "support/file_size_limit.h"
#include "support/run_process.h"

namespace {

// Runs the battery RAM code against its global state: a test describes a cartridge in
// g_machine.bus, loads from a temporary folder, changes bytes and runs numbered loop ticks, then
// compares the file, the captured standard error and g_sram. Writes pass through a replaceable
// function, so a test can count them here, hold one at a gate, or install null for the real
// writer. A write may run on another thread, which is why this count is atomic and why tests
// collect a write before checking its result. The tests after the fixture's own drive the flusher
// and AsyncJob directly, without a cartridge.
std::atomic<int> g_writes;

// Counts before it writes, so an attempt that fails is counted too.
bool counting_write(const char* path, const void* data, size_t length) {
  ++g_writes;
  return write_file_atomic(path, data, length);
}

// A writer held at its start until the test opens the gate: what happens while a write is in flight is then
// the same on every run, however fast the writer's thread is.
struct Gate {
  // The writer takes this lock before it touches the fields below, so a test that waits on cv
  // under it sees them complete.
  std::mutex m;
  std::condition_variable cv;
  // Stays true once set: a later write through the same gate passes without stopping.
  bool open = false;
  // What the held write returns after the gate opens; false plays a failed write without touching
  // a disk.
  bool result = true;
  int calls = 0;
  std::thread::id thread;
  std::string last;
};
// A write function gets no user pointer, so the gate is reached through this global. It must be
// set before the first gated write, and the Gate must outlive the last one.
Gate* g_gate;

// Records the call, announces it, then sleeps until the gate is open. The wait releases the mutex,
// which is what lets the test take it to open the gate.
bool gated_write(const char*, const void* image, size_t length) {
  std::unique_lock<std::mutex> lock(g_gate->m);
  ++g_gate->calls;
  g_gate->thread = std::this_thread::get_id();
  g_gate->last.assign(static_cast<const char*>(image), length);
  // Wakes a test that waits for the write to have begun; without it that test could sleep for
  // good.
  g_gate->cv.notify_all();
  g_gate->cv.wait(lock, [] { return g_gate->open; });
  return g_gate->result;
}

// Sets the flag under the lock so that a writer which has just found the gate closed, but is not
// asleep yet, cannot miss the wake-up.
void open_gate(Gate& gate) {
  {
    std::lock_guard<std::mutex> lock(gate.m);
    gate.open = true;
  }
  gate.cv.notify_all();
}

// With a gate result of false the second call is skipped: neither the count nor the file changes.
bool gated_counting_write(const char* path, const void* data, size_t length) {
  return gated_write(path, data, length) && counting_write(path, data, length);
}

class Sram : public ::testing::Test {
 protected:
  static constexpr uint32_t kSize = 64;

  void SetUp() override {
    // The trailing slash matters: file names are appended to dir_ directly.
    dir_ = make_temp_dir() + "/";
    reset_state();
    geometry(kSize);
    sram_set_write_function(counting_write);
  }
  // State goes first, then the functions, then the folder, so the flusher is freed while its
  // folder still exists. Null puts the real writer back for whatever test runs next.
  void TearDown() override {
    reset_state();
    sram_set_write_function(nullptr);
    sram_set_status_function(nullptr);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // The flusher is freed before g_sram is overwritten, since the handle is held there and would be
  // lost. The cartridge's RAM is left alone, so a test that reloads still has its earlier bytes
  // unless it clears them.
  static void reset_state() {
    sram_flusher_free(g_sram.flusher);
    g_sram = SramState{};
    g_replay = ReplayState{};
    g_writes = 0;
  }
  // Size 0 stands for a cartridge without battery RAM. The end address is inclusive: 64 bytes run
  // from 0x200000 to 0x20003F. The whole buffer is cleared, not just the given size, so nothing
  // remains from a larger cartridge.
  static void geometry(uint32_t size) {
    BusBlock& b = g_machine.bus;
    b.sram_present = size ? 1 : 0;
    b.sram_size = size;
    b.sram_start = 0x200000;
    b.sram_end = 0x200000 + size - 1;
    std::memset(b.sram, 0, sizeof b.sram);
  }
  // Returns what loading said on standard error, so a test can compare the message exactly.
  std::string load(const char* rom = "/roms/Game.bin") {
    testing::internal::CaptureStderr();
    sram_load(rom, dir_.c_str());
    return testing::internal::GetCapturedStderr();
  }
  // One loop iteration's battery work: collect the previous tick's write, then this tick.
  static void iterate(uint32_t tick) {
    // Because collecting comes first, a write submitted by the last tick of a range is still
    // uncollected when iterate returns; tests call sram_flush_check once more before looking at
    // the file.
    sram_flush_check();
    sram_tick(tick);
  }
  // Both ends are included, and a range such as 1 to 0 runs no tick at all.
  static void iterate(uint32_t from, uint32_t to) {
    for (uint32_t t = from; t <= to; ++t) iterate(t);
  }
  static void poke(size_t i, uint8_t v) { g_machine.bus.sram[i] = v; }
  // Built with an explicit length, since battery RAM may hold zero bytes that would end a C
  // string.
  static std::string image() {
    return std::string(reinterpret_cast<const char*>(g_machine.bus.sram), g_machine.bus.sram_size);
  }
  std::string srm() const { return dir_ + "Game.srm"; }
  std::string file() const { return read_file_text(srm()); }
  // stat follows links, so a link whose target is missing counts as no file.
  bool has_file() const {
    struct stat st;
    return stat(srm().c_str(), &st) == 0;
  }
  // Names starting with a dot are left out, "." and ".." among them. Any other leftover beside the
  // save shows up here, which is how tests notice stray files.
  std::set<std::string> listing() const {
    std::set<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.insert(e->d_name);
      closedir(d);
    }
    return names;
  }

  std::string dir_;
};

TEST_F(Sram, FileNameFollowsTheRomName) {
  struct Case {
    std::string rom, name;
  };
  // Both kinds of slash separate folders, and the extension is cut at the last dot of the file
  // name alone: "game.v1.md" keeps "game.v1", and the dot in "/roms.d/plain" does not count. The
  // limit includes ".srm": 251 + 4 = 255 fits, 252 + 4 = 256 is refused.
  const std::vector<Case> cases = {
      {"/roms/Game.bin", "Game.srm"},
      {"Game.bin", "Game.srm"},
      {"C:\\roms\\game.v1.md", "game.v1.srm"},
      {"/a\\b/c\\Zorbelin (E).gen", "Zorbelin (E).srm"},
      {"/roms/noext", "noext.srm"},
      {"/roms.d/plain", "plain.srm"},
      {"/roms/" + std::string(251, 'a') + ".bin", std::string(251, 'a') + ".srm"},
      {"/roms/" + std::string(200, 'b') + "." + std::string(100, 'c'), std::string(200, 'b') + ".srm"},
      // A name that would have to be cut to fit 255 characters is refused: "" (another game's file otherwise).
      {"/roms/" + std::string(252, 'a') + ".bin", ""},
      {"/roms/" + std::string(255, 'a'), ""},
  };
  for (const Case& c : cases) {
    // Starts non-empty, so a refusal has to clear the buffer to match the expected "".
    char out[512] = "x";
    EXPECT_EQ(sram_file_name(c.rom.c_str(), out, sizeof out), !c.name.empty()) << c.rom;
    EXPECT_EQ(std::string(out), c.name) << c.rom;
  }
}

TEST_F(Sram, LoadTakesOnlyAFileOfTheCartridgeSize) {
  struct Case {
    int file_size;  // -1: no file
    bool copied;
    std::string message;
  };
  const std::string p = srm();
  const std::vector<Case> cases = {
      {-1, false, "[SRAM] no save file yet (" + p + ") - starting fresh\n"},
      {63, false,
       "[SRAM] IGNORING " + p + " - file 63 B != cart SRAM 64 B (truncated/oversized/foreign); starting fresh\n"},
      {65, false,
       "[SRAM] IGNORING " + p + " - file 65 B != cart SRAM 64 B (truncated/oversized/foreign); starting fresh\n"},
      {0, false,
       "[SRAM] IGNORING " + p + " - file 0 B != cart SRAM 64 B (truncated/oversized/foreign); starting fresh\n"},
      {64, true, "[SRAM] loaded 64/64 bytes from " + p + "\n"},
  };
  for (const Case& c : cases) {
    reset_state();
    std::remove(p.c_str());
    std::string contents;
    // Bytes run 1, 4, 7 and so on up to 193 for 65 bytes: all different, none equal to the 0xEE
    // fill, so a partial copy would show. For -1 the loop does not run.
    for (int i = 0; i < c.file_size; ++i) contents.push_back(static_cast<char>(i * 3 + 1));
    // Size 0 still creates an empty file, which is a different case from having none.
    if (c.file_size >= 0) write_file_text(p, contents);
    std::memset(g_machine.bus.sram, 0xEE, kSize);  // reset contents
    EXPECT_EQ(load(), c.message) << c.file_size;
    EXPECT_EQ(image(), c.copied ? contents : std::string(kSize, '\xEE')) << c.file_size;
    // A missing or ignored file still leaves battery saves on; the first change will then be
    // written.
    EXPECT_TRUE(g_sram.active);
    EXPECT_NE(g_sram.flusher, nullptr);
    // The starting hash is taken from the RAM as it stands after loading, so the loaded contents
    // do not count as a change.
    EXPECT_EQ(g_sram.last_hash, sram_hash(g_machine.bus.sram, kSize));
    // Loading alone never writes.
    iterate(1, 100);
    EXPECT_EQ(g_writes, 0) << c.file_size;
    EXPECT_EQ(file(), contents) << c.file_size;
  }
}

TEST_F(Sram, IgnoredFileIsKeptAsABackupBeforeTheFirstWrite) {
  write_file_text(srm(), std::string(65, 'f'));
  load();
  poke(0, 0x5A);
  testing::internal::CaptureStderr();
  // The change is seen at tick 1 and submitted at 31.
  iterate(1, 31);
  sram_flush_check();
  poke(1, 0x5B);
  // The second change is seen at 32 and due at 62, so this range holds a second write, for which
  // no further backup may be made.
  iterate(32, 70);
  sram_flush_check();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(file(), image());
  EXPECT_EQ(read_file_text(srm() + ".bak"), std::string(65, 'f'));
  const std::string said = "[SRAM] kept the earlier " + srm() + " as " + srm() + ".bak before replacing it\n";
  EXPECT_NE(err.find(said), std::string::npos) << err;
  // The first and last occurrence are at the same place exactly when the text appears once; the
  // check above rules out that both are missing.
  EXPECT_EQ(err.find(said), err.rfind(said)) << "said once: " << err;

  // A later wrong-size file never overwrites the earlier backup.
  reset_state();
  write_file_text(srm(), std::string(10, 'g'));
  load();
  poke(2, 1);
  iterate(1, 31);
  // Collects the write submitted at tick 31, so the files can be read straight after.
  sram_shutdown();
  EXPECT_EQ(read_file_text(srm() + ".bak"), std::string(65, 'f'));
  EXPECT_EQ(read_file_text(srm() + ".bak1"), std::string(10, 'g'));
  EXPECT_EQ(file(), image());

  // A file of the right size is replaced without a backup.
  reset_state();
  load();
  poke(3, 1);
  iterate(1, 31);
  sram_shutdown();
  // Compares the whole folder, so an unwanted ".bak2" would fail the test.
  EXPECT_EQ(listing(), (std::set<std::string>{"Game.srm", "Game.srm.bak", "Game.srm.bak1"}));
}

TEST_F(Sram, CartridgeWithoutBatteryRamTouchesNoFile) {
  geometry(0);
  EXPECT_EQ(load(), "");
  EXPECT_FALSE(g_sram.active);
  // Changes the buffer although the cartridge has no battery RAM, so the ticks and the three ends
  // below have a difference they must ignore.
  poke(0, 1);
  iterate(1, 100);
  sram_script_exit();
  sram_shutdown();
  sram_exit_flush();
  EXPECT_EQ(g_writes, 0);
  EXPECT_TRUE(listing().empty());
}

// A save that exists but cannot be read is never overwritten.
TEST_F(Sram, UnreadableSaveIsLeftAlone) {
  // A folder in the file's place fails for any user, whereas permission bits would not stop root.
  ASSERT_EQ(mkdir(srm().c_str(), 0755), 0);
  EXPECT_EQ(load(),
            "[SRAM] cannot open " + srm() + " (not a regular file); save file left untouched, battery saves off\n");
  EXPECT_FALSE(g_sram.active);
  poke(0, 1);
  iterate(1, 100);
  sram_shutdown();
  EXPECT_EQ(g_writes, 0);
}

// A ".srm" that is a link: its target is read and receives the saves, the link stays.
TEST_F(Sram, LinkedSaveIsWrittenThroughToItsTarget) {
  const std::string old(kSize, '\x22');
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name in the folder, link text
    bool target_exists;
  };
  // "ABS" is replaced below by the target's full path, which is not known until the test runs.
  const Case cases[] = {
      {"relative link", {{"Game.srm", "saves/real.srm"}}, true},
      {"absolute link", {{"Game.srm", "ABS"}}, true},
      {"chain of links", {{"Game.srm", "mid.srm"}, {"mid.srm", "saves/real.srm"}}, true},
      {"link to a file not made yet", {{"Game.srm", "saves/real.srm"}}, false},
  };
  for (const Case& c : cases) {
    reset_state();
    sram_set_write_function(counting_write);
    // The star stands outside the quotes so that the shell expands it: the contents go, the folder
    // stays.
    std::system(("rm -rf '" + dir_ + "'*").c_str());
    ASSERT_EQ(mkdir((dir_ + "saves").c_str(), 0755), 0);
    const std::string target = dir_ + "saves/real.srm";
    if (c.target_exists) write_file_text(target, old);
    for (const auto& [name, text] : c.links)
      ASSERT_EQ(symlink(text == "ABS" ? target.c_str() : text.c_str(), (dir_ + name).c_str()), 0) << c.what;
    std::memset(g_machine.bus.sram, 0, kSize);
    EXPECT_NE(load().find(srm() + " links to " + target + "; saves go there\n"), std::string::npos) << c.what;
    EXPECT_EQ(image(), c.target_exists ? old : std::string(kSize, '\0')) << c.what;
    poke(5, 0x66);
    iterate(1, 31);
    sram_flush_check();
    EXPECT_EQ(g_writes, 1) << c.what;
    EXPECT_EQ(read_file_text(target), image()) << c.what;
    struct stat st;
    // lstat examines the link itself; stat would follow it and could not tell whether the link had
    // been replaced by a file.
    ASSERT_EQ(lstat(srm().c_str(), &st), 0) << c.what;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.what;
  }
  // A loop of links is no save file: battery saves stay off.
  reset_state();
  std::system(("rm -rf '" + dir_ + "'*").c_str());
  // The link names itself, the shortest possible loop.
  ASSERT_EQ(symlink("Game.srm", srm().c_str()), 0);
  EXPECT_EQ(load(), "[SRAM] cannot follow the link " + srm() + "; save file left untouched, battery saves off\n");
  EXPECT_FALSE(g_sram.active);
}

TEST_F(Sram, ChangeIsWrittenThirtyTicksAfterItSettles) {
  load();
  poke(3, 0x42);
  iterate(1);
  EXPECT_TRUE(g_sram.dirty);
  // The window counts from the tick that saw the change: 1 + 30 = 31, so tick 30 must still write
  // nothing.
  EXPECT_EQ(g_sram.change_tick, 1u);
  iterate(2, 30);
  EXPECT_EQ(g_writes, 0);
  testing::internal::CaptureStderr();
  iterate(31);
  // Collects the write submitted at 31; dirty and outstanding are settled after this.
  sram_flush_check();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[SRAM] flushed 64 bytes to " + srm() + "\n");
  EXPECT_EQ(g_writes, 1);
  EXPECT_EQ(file(), image());
  EXPECT_FALSE(g_sram.dirty);
  EXPECT_FALSE(g_sram.outstanding);
  // Also shows that the atomic write left no temporary file under a visible name.
  EXPECT_EQ(listing(), std::set<std::string>{"Game.srm"});
  // Unchanged contents are not written again.
  iterate(32, 300);
  EXPECT_EQ(g_writes, 1);
}

TEST_F(Sram, ContinuousChangesWaitUntilTheyStop) {
  load();
  for (uint32_t t = 1; t <= 100; ++t) {
    // Each value differs from the one before, so every tick sees a change and restarts the window.
    poke(0, static_cast<uint8_t>(t));
    iterate(t);
  }
  EXPECT_EQ(g_writes, 0);
  // The last change was seen at tick 100, which makes 130 the first tick allowed to write.
  iterate(101, 129);
  EXPECT_EQ(g_writes, 0);
  iterate(130);
  sram_flush_check();
  EXPECT_EQ(g_writes, 1);
  EXPECT_EQ(file(), image());
}

TEST_F(Sram, ChangeUndoneWithinTheWindowIsStillWritten) {
  write_file_text(srm(), std::string(kSize, '\x11'));
  load();
  poke(5, 0x22);
  iterate(1, 9);
  // Putting the old byte back is a change of its own, seen at tick 10, and moves the write from 31
  // to 40. The contents then equal the file again, yet one write is still expected.
  poke(5, 0x11);
  iterate(10, 39);
  EXPECT_EQ(g_writes, 0);
  iterate(40);
  sram_flush_check();
  EXPECT_EQ(g_writes, 1);
  EXPECT_EQ(file(), std::string(kSize, '\x11'));
}

TEST_F(Sram, ChangeDuringTheWriteStaysDirty) {
  Gate gate;
  g_gate = &gate;
  sram_set_write_function(gated_counting_write);
  load();
  poke(0, 1);
  iterate(1, 31);  // submitted at 31; the write is held in flight
  poke(0, 2);      // the game writes again before the write is collected
  open_gate(gate);
  sram_flush_check();
  // The collected write carried the value 1 while the RAM now holds 2, so success must not clear
  // the flag; otherwise the second value would be lost.
  EXPECT_TRUE(g_sram.dirty);
  iterate(32);  // the tick sees the change
  // The second change is seen at 32 and therefore submitted at 62.
  iterate(33, 62);
  sram_flush_check();
  EXPECT_EQ(g_writes, 2);
  EXPECT_EQ(file(), image());
  g_gate = nullptr;
}

// Global because the status function is a lambda without captures. A null problem, meaning that
// saves work again, is recorded as "(ok)".
std::vector<std::string> g_status_calls;

TEST_F(Sram, FailedWriteKeepsTheOldFileAndRetries) {
  sram_set_write_function(nullptr);  // the real atomic writer
  g_status_calls.clear();
  sram_set_status_function([](const char* problem) { g_status_calls.push_back(problem ? problem : "(ok)"); });
  geometry(kSramMax);                // larger than the limit below, which the captured messages stay under
  const std::string old(kSramMax, '\x11');
  write_file_text(srm(), old);
  load();
  poke(0, 0x99);
  {
    // The limit lasts until the end of this block; the write at tick 41 runs without it.
    FileSizeLimit limit(4096);
    // Captured from the submission on: where no thread can be started the write runs (and fails) inline.
    testing::internal::CaptureStderr();
    iterate(1, 31);
    sram_flush_check();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[SRAM] atomic flush failed; previous save retained, retry pending: " + srm() + "\n");
    // A failed write gives up the background writer; retries run on the calling thread until one
    // succeeds.
    EXPECT_EQ(g_sram.flusher, nullptr);
    EXPECT_TRUE(g_sram.dirty);
    EXPECT_FALSE(g_sram.outstanding);
    EXPECT_EQ(file(), old);
    // One call in all: the player is told when saves start failing, not at each retry.
    EXPECT_EQ(g_status_calls, std::vector<std::string>{kSramFailingStatus});
    EXPECT_STREQ(sram_write_problem(), "Game.srm: the write did not complete; previous save kept");
    // Without a writer every eligible tick retries synchronously, silently: the failure was said once.
    testing::internal::CaptureStderr();
    iterate(32, 40);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(file(), old);
    EXPECT_EQ(listing(), std::set<std::string>{"Game.srm"});
  }
  // The first write that works is said too, and the player's notice goes.
  testing::internal::CaptureStderr();
  iterate(41);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[SRAM] battery saves work again: " + srm() + "\n[SRAM] flushed 16384 bytes to " + srm() + "\n");
  EXPECT_EQ(g_status_calls, (std::vector<std::string>{kSramFailingStatus, "(ok)"}));
  EXPECT_EQ(file(), image());
  EXPECT_FALSE(g_sram.dirty);
  ASSERT_NE(g_sram.flusher, nullptr);
  // The new writer takes the next change in the background again.
  poke(1, 0x77);
  // The change is seen at 40 and submitted at 70, the last tick of the range, so the write is
  // still outstanding on the next line.
  iterate(40, 70);
  EXPECT_TRUE(g_sram.outstanding);
  sram_flush_check();
  EXPECT_EQ(file(), image());

  // A synchronous first failure is said once as well; a save still failing at the end of the run is said again.
  sram_flusher_free(g_sram.flusher);
  g_sram.flusher = nullptr;
  poke(2, 0x55);
  {
    FileSizeLimit limit(4096);
    testing::internal::CaptureStderr();
    // The change is seen at 100 and due at 130, so ticks 130 to 140 all fail, with one message
    // between them. Shutdown then adds its own line about the unsaved RAM.
    iterate(100, 140);
    sram_shutdown();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[SRAM] atomic flush failed: " + srm() + "\n[SRAM] battery RAM not saved at exit; previous save retained: " +
                  srm() + "\n");
  }
}

// A first save that fails claims no earlier save: there is none to keep. The player is told the file and why.
TEST_F(Sram, AFailedFirstSaveSaysNothingIsSavedYet) {
  sram_set_write_function(nullptr);
  g_status_calls.clear();
  sram_set_status_function([](const char* problem) { g_status_calls.push_back(problem ? problem : "(ok)"); });
  write_file_text(dir_ + "file", "x");
  // The path now leads through a regular file, which the system reports as "Not a directory".
  dir_ += "file/";  // a folder that cannot hold the save
  load();
  poke(0, 0x42);
  testing::internal::CaptureStderr();
  iterate(1, 31);
  sram_flush_check();
  // Further failing ticks, which must not notify the player a second time.
  iterate(32, 33);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_status_calls, std::vector<std::string>{kSramFailingNothingSavedStatus});
  EXPECT_STREQ(sram_write_problem(), "Game.srm: Not a directory; nothing saved yet");
  // Cuts the five characters of "file/" off again, so that TearDown removes the whole temporary
  // folder.
  dir_.resize(dir_.size() - 5);
}

// Every way battery saves are turned off for the run is told to the player as well as on standard error: the
// file's name and why (a ROM name too long for a battery file; a folder, a loop of links or a path too long where
// the file should be; an earlier file of another size that no copy could keep, found at the first write). A
// benchmark, which never writes the file, tells only standard error.
TEST_F(Sram, BatterySavesTurnedOffAreToldToThePlayer) {
  // 252 characters plus ".srm" make 256, one over the limit.
  const std::string long_rom = "/roms/" + std::string(252, 'a') + ".bin";
  // Too long for a path of 1023 characters, yet short enough for the system to store as a link.
  const std::string long_link(1100, 'x');
  const struct {
    const char* what;
    std::string rom;
    std::function<void(const std::string& dir)> prepare;
    bool benchmark;
    std::string told;  // empty: nothing
  } kCases[] = {
      {"a ROM name too long", long_rom, [](const std::string&) {}, false,
       "The battery file's name has 256 characters, at most 255."},
      // 253 characters without a dot: the battery file's name is 257.
      {"a ROM name too long, without an extension", "/roms/" + std::string(253, 'b'), [](const std::string&) {}, false,
       "The battery file's name has 257 characters, at most 255."},
      {"a folder in the file's place", "/roms/Game.bin",
       [](const std::string& d) { mkdir((d + "Game.srm").c_str(), 0755); }, false,
       "Game.srm: not a regular file; the file is left as it is."},
      {"a loop of links", "/roms/Game.bin", [](const std::string& d) { symlink("Game.srm", (d + "Game.srm").c_str()); },
       false, "Game.srm: a loop of links; it is left as it is."},
      {"a loop of two links", "/roms/Game.bin",
       [](const std::string& d) {
         symlink("other", (d + "Game.srm").c_str());
         // The way back is spelt "./Game.srm", so the loop does not return to exactly the same
         // text.
         symlink("./Game.srm", (d + "other").c_str());
       },
       false, "Game.srm: a loop of links; it is left as it is."},
      {"a chain of 41 links", "/roms/Game.bin",
       [](const std::string& d) {
         // Game.srm leads to l1, and l1 to l40 each lead to the next: 41 links, one more than
         // allowed. l41 itself does not exist.
         symlink("l1", (d + "Game.srm").c_str());
         for (int i = 1; i <= 40; ++i)
           symlink(("l" + std::to_string(i + 1)).c_str(), (d + "l" + std::to_string(i)).c_str());
       },
       false, "Game.srm: a chain of more than 40 links; it is left as it is."},
      {"a link to a path too long", "/roms/Game.bin",
       [&long_link](const std::string& d) { symlink(long_link.c_str(), (d + "Game.srm").c_str()); }, false,
       "Game.srm links to a path of " + std::to_string(dir_.size() + long_link.size()) + " characters, at most 1023."},
      {"an earlier file no copy could keep", "/roms/Game.bin",
       [](const std::string& d) {
         write_file_text(d + "Game.srm", std::string(10, 'f'));
         // Takes ".bak" and ".bak1" to ".bak99", a hundred names, so no backup name is left to
         // use.
         for (int i = 0; i < 100; ++i) write_file_text(d + "Game.srm.bak" + (i ? std::to_string(i) : ""), "taken");
       },
       false, "Game.srm: no copy of the earlier file could be kept, so it is not replaced."},
      {"a benchmark", long_rom, [](const std::string&) {}, true, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    reset_state();
    geometry(kSize);
    std::system(("rm -rf '" + dir_ + "'*").c_str());
    c.prepare(dir_);
    // Taken after the preparation, so the comparison at the end shows that the run neither added
    // nor removed a file.
    const std::set<std::string> before = listing();
    g_status_calls.clear();
    sram_set_status_function([](const char* problem) { g_status_calls.push_back(problem ? problem : "(ok)"); });
    // Must follow reset_state, which clears the flag, and precede load, where some cases already
    // turn saves off.
    g_sram.benchmark = c.benchmark;
    std::string err = load(c.rom.c_str());
    poke(0, 0x42);
    testing::internal::CaptureStderr();
    // Runs past tick 31, where the first write falls due: the case without a free backup name is
    // not found out before then.
    iterate(1, 40);
    sram_shutdown();
    // Saves may be turned off at load or at the first write, so both captured texts are searched
    // together.
    err += testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("battery saves off"), std::string::npos) << err;  // standard error says it as before
    EXPECT_FALSE(g_sram.active);
    EXPECT_EQ(g_writes, 0);
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(g_status_calls, c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{kSramOffStatus});
    if (!c.told.empty()) {
      EXPECT_EQ(sram_write_problem(), c.told);
    }
  }
}

TEST_F(Sram, EndOfRunWritesWhatIsPending) {
  struct Case {
    const char* what;
    bool benchmark, diagnosing;
    // With 0 no tick runs, and the end of the run has to find the change by itself. With 100 an
    // ordinary run would have written at tick 31, so an absent file shows that benchmark and
    // diagnosis hold writes back.
    uint32_t ticks;  // ticks run after the change
    void (*end)();
    bool written;
  };
  const Case cases[] = {
      {"shutdown 5 ticks after a change", false, false, 5, sram_shutdown, true},
      {"script exit before any tick saw the change", false, false, 0, sram_script_exit, true},
      {"fatal-exit flush", false, false, 3, sram_exit_flush, true},
      {"shutdown without a change", false, false, 0, sram_shutdown, false},
      {"benchmark run", true, false, 100, sram_script_exit, false},
      {"report under diagnosis", false, true, 100, sram_shutdown, false},
  };
  for (const Case& c : cases) {
    reset_state();
    std::remove(srm().c_str());
    std::memset(g_machine.bus.sram, 0, kSize);
    load();
    g_sram.benchmark = c.benchmark;
    g_replay.diagnosis_running = c.diagnosing;
    // Leaves the RAM untouched in just one case, the shutdown without a change.
    if (c.written || c.benchmark || c.diagnosing) poke(7, 0xAB);
    iterate(1, c.ticks);
    c.end();
    EXPECT_EQ(has_file(), c.written) << c.what;
    if (c.written) {
      EXPECT_EQ(file(), image()) << c.what;
    }
    EXPECT_EQ(g_sram.flusher, nullptr) << c.what;
    // Holds for the runs that wrote nothing as well: no end leaves a change pending.
    EXPECT_FALSE(g_sram.dirty) << c.what;
    // A second end (the registered exit flush after shutdown) writes nothing new.
    const int writes = g_writes;
    sram_exit_flush();
    EXPECT_EQ(g_writes, writes) << c.what;
  }
}

using SramDeathTest = Sram;

// googletest runs suites whose names end in DeathTest ahead of the others. The statement runs in a
// child process, which exits after 5 ticks, well inside the 30-tick window, so the save has to
// come from the exit path.
TEST_F(SramDeathTest, FatalExitStillSaves) {
  const std::string expected(kSize, '\x3C');
  EXPECT_EXIT(
      {
        sram_load("/roms/Game.bin", dir_.c_str());
        std::memset(g_machine.bus.sram, 0x3C, kSize);
        iterate(1, 5);
        runtime_fatal_exit(3);
      },
      ::testing::ExitedWithCode(3), "\\[SRAM\\] flushed 64 bytes to ");
  // Read by the parent process: the child's file is what remains, while its changes to g_machine
  // and g_sram are gone with it.
  EXPECT_EQ(file(), expected);
}

// ---- the background writer itself ----


struct DoneLog {
  int calls = 0;
  std::string image;
};

// Copies the image during the call, so the log does not depend on how long the flusher keeps its
// buffer.
void note_done(const char*, const uint8_t* image, size_t length, void* user) {
  DoneLog* log = static_cast<DoneLog*>(user);
  ++log->calls;
  log->image.assign(reinterpret_cast<const char*>(image), length);
}

// An incomplete request yields no flusher. The calls on a null handle have fixed answers: submit
// fails, poll says nothing is in flight, and free reports success, which lets reset_state free a
// flusher that was not created.
TEST(SramFlusher, CreateRefusesIncompleteArguments) {
  const uint8_t image[4] = {1, 2, 3, 4};
  EXPECT_EQ(sram_flusher_create(nullptr, image, 4, gated_write), nullptr);
  EXPECT_EQ(sram_flusher_create("", image, 4, gated_write), nullptr);
  EXPECT_EQ(sram_flusher_create("x.srm", nullptr, 4, gated_write), nullptr);
  EXPECT_EQ(sram_flusher_create("x.srm", image, 0, gated_write), nullptr);
  EXPECT_EQ(sram_flusher_create("x.srm", image, 4, nullptr), nullptr);
  EXPECT_EQ(sram_flusher_submit(nullptr, image, true), -1);
  EXPECT_FALSE(sram_flusher_poll(nullptr));
  EXPECT_TRUE(sram_flusher_free(nullptr));
}

TEST(SramFlusher, OneWriteInFlightOffTheCallersThreadAndFailureIsSticky) {
  Gate gate;
  g_gate = &gate;
  const uint8_t a[4] = {1, 1, 1, 1}, b[4] = {2, 2, 2, 2}, c[4] = {3, 3, 3, 3};
  // The image given at creation stands for what the file already holds, which is why submitting
  // the same bytes below starts no write.
  SramFlusher* f = sram_flusher_create("x.srm", a, 4, gated_write);
  ASSERT_NE(f, nullptr);
  DoneLog done;
  sram_flusher_set_done(f, note_done, &done);
  EXPECT_EQ(sram_flusher_submit(f, nullptr, true), -1);
  EXPECT_EQ(sram_flusher_submit(f, a, false), 1);  // equal to the file: nothing to do
  EXPECT_EQ(gate.calls, 0);

  EXPECT_EQ(sram_flusher_submit_forced(f, b), 1);
  {
    std::unique_lock<std::mutex> lock(gate.m);
    // Waits until the writer has reached the gate; before that neither its thread id nor the
    // in-flight state could be checked reliably.
    gate.cv.wait(lock, [&] { return gate.calls == 1; });
  }
  EXPECT_NE(gate.thread, std::this_thread::get_id());
  EXPECT_TRUE(sram_flusher_poll(f));
  EXPECT_EQ(sram_flusher_submit_forced(f, c), 0);  // busy: not taken
  // The write has begun but not finished, so completion must not have been reported.
  EXPECT_EQ(done.calls, 0);
  open_gate(gate);
  EXPECT_TRUE(sram_flusher_wait(f));
  EXPECT_EQ(gate.calls, 1);
  EXPECT_EQ(gate.last, "\x02\x02\x02\x02");
  EXPECT_EQ(done.calls, 1);
  EXPECT_EQ(done.image, "\x02\x02\x02\x02");
  // After the successful write b is the known file content, so an unforced submit of it succeeds
  // without another call.
  EXPECT_EQ(sram_flusher_submit(f, b, false), 1);
  EXPECT_TRUE(sram_flusher_wait(f));
  EXPECT_EQ(gate.calls, 1);

  // The gate is still open, so the next write returns false at once.
  gate.result = false;
  const int started = sram_flusher_submit_forced(f, c);
  // Both answers are valid: 1 when the write was handed to a thread, -1 when it ran inline and had
  // already failed on return.
  EXPECT_TRUE(started == 1 || started == -1) << started;
  EXPECT_FALSE(sram_flusher_wait(f));
  EXPECT_EQ(done.calls, 1);
  // One failure closes this flusher to further writes: the submit is refused and the call count
  // stays at 2. The owner has to free it and create a new one.
  EXPECT_EQ(sram_flusher_submit_forced(f, a), -1);
  EXPECT_EQ(gate.calls, 2);
  EXPECT_FALSE(sram_flusher_poll(f));
  EXPECT_FALSE(sram_flusher_free(f));
  g_gate = nullptr;
}

TEST(AsyncJob, NullHandleRunsInline) {
  int value = 0;
  auto set = [](void* user) { *static_cast<int*>(user) = 7; };
  // Without a handle the function runs before the call returns, so the value can be read with no
  // wait.
  async_job_start(nullptr, set, &value);
  EXPECT_EQ(value, 7);
  EXPECT_TRUE(async_job_ready(nullptr));
  AsyncJob* job = async_job_create();
  ASSERT_NE(job, nullptr);
  // A job that has not been started counts as ready.
  EXPECT_TRUE(async_job_ready(job));
  // Cleared so that the 7 below can come from the second run alone.
  value = 0;
  async_job_start(job, set, &value);
  // The job writes to a local variable, so it must have finished before the value is read and the
  // job freed.
  async_job_wait(job);
  EXPECT_EQ(value, 7);
  EXPECT_TRUE(async_job_ready(job));
  async_job_free(job);
}

}  // namespace
