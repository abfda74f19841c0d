// Replay disk writer: ring bounds, sticky errors, the files a begin and a close leave, and rotation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "diag/replay_writer.h"
#include "support/run_process.h"

namespace {

class ReplayWriterFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir(); }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string path() const { return dir_ + "/r.replay"; }
  // Waits until the writer thread has taken everything queued (a limit of steps, not of time, fails it).
  static void settle(ReplayWriter* w) {
    uint64_t steps = 0;
    while (replay_writer_queued(w) != 0 && ++steps < (uint64_t{1} << 26)) std::this_thread::yield();
    ASSERT_EQ(replay_writer_queued(w), 0u) << "the writer thread never caught up";
  }
  std::string dir_;
};

TEST_F(ReplayWriterFiles, CloseLeavesHeaderLinesAttachmentsAndSidecars) {
  // A small ring, so messages wrap around its end many times; it holds about ten rounds, so a writer thread that
  // a loaded machine keeps waiting for a while still drains it in time.
  ReplayWriter* w = replay_writer_create_capacity(4096);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(replay_writer_begin(w, path().c_str(), "GENESISREPLAY 1\nHEAD\n", "[video]\n", "", "(none)\n"));
  std::string expect = "GENESISREPLAY 1\nHEAD\n";
  uint64_t offset = 0;
  for (int i = 0; i < 60; ++i) {
    const std::string line = "I " + std::to_string(i) + " padding-to-make-it-longer\n";
    ASSERT_TRUE(replay_writer_line(w, line.c_str())) << replay_writer_error(w);
    expect += line;
    if (i % 50 == 0) {
      const std::string bytes(i % 100 == 0 ? 0 : 7, 'x');
      ASSERT_TRUE(replay_writer_attach(w, bytes.data(), bytes.size()));
      char s[64];
      std::snprintf(s, sizeof s, "S %llu %zu %08x\n", static_cast<unsigned long long>(offset), bytes.size(),
                    replay_fnv1a32(bytes.data(), bytes.size()));
      expect += s;
      offset += bytes.size();
    }
    const uint32_t h[4] = {1, 2, 3, static_cast<uint32_t>(i)};
    ASSERT_TRUE(replay_writer_hashes(w, static_cast<uint32_t>(i + 1), h));
    char hl[64];
    std::snprintf(hl, sizeof hl, "H %d 00000001 00000002 00000003 %08x\n", i + 1, i);
    expect += hl;
    settle(w);  // the thread drains the small ring between iterations
  }
  ASSERT_TRUE(replay_writer_finish(w));
  EXPECT_EQ(replay_writer_close(w), nullptr);
  EXPECT_EQ(read_file_text(path()), expect);
  EXPECT_EQ(read_file_text(path() + ".sav"), std::string(offset, 'x'));
  EXPECT_EQ(read_file_text(path() + ".config.ini"), "[video]\n");
  EXPECT_EQ(read_file_text(path() + ".mods.txt"), "(none)\n");
  EXPECT_NE(access((path() + ".mods.toml").c_str(), F_OK), 0);
  // An empty attachment has the digest of nothing.
  EXPECT_NE(expect.find("S 0 0 811c9dc5\n"), std::string::npos);
}

TEST_F(ReplayWriterFiles, RingBoundsAndStickyErrors) {
  // Exactly capacity - 137 bytes fit an empty ring; one more is an invalid write.
  ReplayWriter* w = replay_writer_create_capacity(4096);
  ASSERT_TRUE(replay_writer_begin(w, path().c_str(), "GENESISREPLAY 1\n", "", "", ""));
  settle(w);
  const std::string fits(4096 - 137, 'a');
  EXPECT_TRUE(replay_writer_line(w, fits.c_str()));
  settle(w);
  const std::string too_big(4096 - 136, 'a');
  EXPECT_FALSE(replay_writer_line(w, too_big.c_str()));
  EXPECT_STREQ(replay_writer_error(w), "invalid or oversized replay write");
  EXPECT_FALSE(replay_writer_line(w, "x\n"));
  EXPECT_STREQ(replay_writer_close(w), "invalid or oversized replay write");

  // A line before any begin.
  w = replay_writer_create_capacity(4096);
  EXPECT_FALSE(replay_writer_line(w, "I 0\n"));
  EXPECT_STREQ(replay_writer_error(w), "invalid or oversized replay write");
  replay_writer_close(w);

  EXPECT_EQ(replay_writer_create_capacity(136), nullptr);
  EXPECT_EQ(replay_writer_create_capacity((32u << 20) + 1), nullptr);
}

TEST_F(ReplayWriterFiles, RotationKeepsThreeGenerationsAndNeverMovesAStranger) {
  const std::string p = path();
  for (int gen = 0; gen < 4; ++gen) {
    ASSERT_TRUE(replay_rotate(p.c_str()));
    write_file_text(p, "GENESISREPLAY 1\nrun " + std::to_string(gen) + "\n");
    write_file_text(p + ".sav", std::to_string(gen));
  }
  EXPECT_EQ(read_file_text(p + ".previous-1"), "GENESISREPLAY 1\nrun 2\n");
  EXPECT_EQ(read_file_text(p + ".previous-2.sav"), "1");
  write_file_text(p + ".previous-2", "not a report\n");
  EXPECT_FALSE(replay_rotate(p.c_str()));
  EXPECT_EQ(read_file_text(p + ".previous-2"), "not a report\n");
  EXPECT_EQ(read_file_text(p), "GENESISREPLAY 1\nrun 3\n");
}

// A link at a name the thread writes, dangling or naming a file elsewhere, is never written through: the begin
// fails, the file it names keeps its bytes, a dangling link's target is not made and the link stays as it was.
TEST_F(ReplayWriterFiles, ALinkAtANameItWritesFailsTheBeginAndIsLeftAlone) {
  const std::string source = dir_ + "/mods.toml", outside = dir_ + "/outside", nowhere = dir_ + "/nowhere";
  write_file_text(source, "[mods]\n");
  for (const char* suffix : {"", ".sav", ".config.ini", ".mods.txt", ".mods.toml"}) {
    for (const bool dangling : {true, false}) {
      const std::string at = path() + suffix, target = dangling ? nowhere : outside;
      const std::string what = std::string("link at r.replay") + suffix + (dangling ? ", dangling" : ", to a file");
      write_file_text(outside, "mine\n");
      ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << what;
      ReplayWriter* w = replay_writer_create_capacity(4096);
      ASSERT_NE(w, nullptr);
      ASSERT_TRUE(replay_writer_begin(w, path().c_str(), "GENESISREPLAY 1\n", "[video]\n", source.c_str(), "(none)\n"));
      EXPECT_STREQ(replay_writer_close(w), "replay file write failed") << what;
      EXPECT_EQ(read_file_text(outside), "mine\n") << what;
      EXPECT_NE(access(nowhere.c_str(), F_OK), 0) << what;
      EXPECT_EQ(read_link_text(at), target) << what;
      for (const char* s : {"", ".sav", ".config.ini", ".mods.txt", ".mods.toml"}) std::remove((path() + s).c_str());
    }
  }
}

}  // namespace
