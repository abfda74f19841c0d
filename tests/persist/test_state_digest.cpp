// Machine digest and rollback part digests: each part moves with its own piece of the machine and no other.
#include <gtest/gtest.h>

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "core/core.h"
#include "persist/state_digest.h"
#include "sound/sound.h"
#include "support/game_fixture_util.h"

namespace {

class StateDigest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto rom = read_file_bytes(TRELVANE_CART);
    ASSERT_FALSE(rom.empty());
    game_cold_machine(rom);
    glue_init_game_fiber(rom.data(), rom.size());
    for (int i = 0; i < 30; ++i) ASSERT_EQ(runner_guest_tick(nullptr, nullptr, nullptr), 1);
    g_audio_events.head = g_audio_events.tail = 0;
  }
  void TearDown() override { glue_destroy_game_fiber(); }
};

uint64_t fnv_start(const void* data, size_t n) {
  uint64_t h = kStateDigestStart;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i)
    h = (h ^ p[i]) * 0x100000001b3ull;  // FNV-1a 64 prime, written out as an independent check
  return h;
}

TEST_F(StateDigest, CombinationsAndKnownParts) {
  uint64_t parts[10];
  const uint64_t d = digest_machine(parts);
  EXPECT_EQ(digest_machine(nullptr), d);
  EXPECT_EQ(d, fnv_start(parts, sizeof parts));  // little-endian host: the parts' bytes in order
  EXPECT_EQ(parts[2], fnv_start(g_work_ram, kWorkRamSize));
  EXPECT_EQ(parts[4], fnv_start(g_machine.bus.z80_ram, kZ80RamSize));
  EXPECT_EQ(parts[8], psg_hash(psg_shared_device()));
  const uint64_t no_events = 0;
  EXPECT_EQ(parts[9], fnv_start(&no_events, 8));

  uint64_t rb[kRbDigestValues];
  rb_state_digest(rb);
  EXPECT_EQ(rb[0], fnv_start(rb + 1, 96));
  EXPECT_EQ(rb[4], XXH64(g_work_ram, kWorkRamSize, kStateDigestStart));  // ram part
  EXPECT_EQ(rb[12], XXH64(nullptr, 0, kStateDigestStart));               // empty game section
}

TEST_F(StateDigest, EachChangeMovesOnlyItsParts) {
  struct Case {
    const char* name;
    std::function<void()> change;
    int machine_part;            // -1: none
    std::vector<int> rb_values;  // indexes into the 13 rollback values (part id + 1)
  };
  const Case cases[] = {
      {"68000 D3", [] { g_cpu.d[3] ^= 1; }, 0, {2}},
      {"68000 PC", [] { g_cpu.pc ^= 2; }, -1, {2}},
      {"total cycles", [] { g_sched.total_cycles += 7; }, 1, {3}},
      {"work RAM byte", [] { g_work_ram[0x1234] ^= 0x40; }, 2, {4}},
      {"VRAM byte", [] { g_machine.vdp.vram[100] ^= 1; }, 6, {5}},
      {"VDP line counter", [] { g_machine.vdp.line ^= 1; }, 6, {5}},
      {"Z80 RAM byte", [] { g_machine.bus.z80_ram[5] ^= 1; }, 4, {6}},
      {"Z80 bank", [] { g_machine.bus.z80_bank ^= 0x100; }, 5, {6}},
      {"pad word", [] { g_machine.bus.pad_word[1] ^= 0x10; }, 5, {6}},
      {"Z80 register A", [] { g_machine.bus.z80.a ^= 1; }, 3, {7}},
      {"Z80 IFF1", [] { g_machine.bus.z80.flags ^= kZ80Iff1; }, 3, {7}},
      {"line clock", [] { g_machine.bus.line_clock += 1; }, 1, {7}},
      {"PSG write", [] { psg_write(psg_shared_device(), 0x9A); }, 8, {9}},
      {"pending event",
       [] {
         g_audio_events.entries[0] = {5, 4, 0x9F};
         g_audio_events.head = 1;
       },
       9,
       {10}},
      {"input record", [] { g_runner_last_input.pad[0] ^= 0x80; }, -1, {11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> keep(rb_state_size());
    keep.resize(rb_state_save(keep.data(), keep.size()));
    ASSERT_FALSE(keep.empty());
    uint64_t before[10], after[10], rb_before[kRbDigestValues], rb_after[kRbDigestValues];
    const uint64_t d0 = digest_machine(before);
    rb_state_digest(rb_before);
    c.change();
    const uint64_t d1 = digest_machine(after);
    rb_state_digest(rb_after);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(before[i] != after[i], i == c.machine_part) << "machine part " << i;
    EXPECT_EQ(d0 != d1, c.machine_part >= 0);
    for (int i = 1; i < 13; ++i) {
      const bool expected = std::find(c.rb_values.begin(), c.rb_values.end(), i) != c.rb_values.end();
      EXPECT_EQ(rb_before[i] != rb_after[i], expected) << "rollback part " << i - 1;
    }
    EXPECT_NE(rb_before[0], rb_after[0]);
    ASSERT_TRUE(rb_state_load(keep.data(), keep.size()));
    EXPECT_EQ(digest_machine(nullptr), d0);
  }
}

TEST_F(StateDigest, DigestsChangeNothing) {
  std::vector<uint8_t> a(rb_state_size());
  a.resize(rb_state_save(a.data(), a.size()));
  uint64_t rb[kRbDigestValues];
  digest_machine(nullptr);
  rb_state_digest(rb);
  std::vector<uint8_t> b(rb_state_size());
  b.resize(rb_state_save(b.data(), b.size()));
  EXPECT_EQ(a, b);
}

TEST_F(StateDigest, ReplayRegionsAreStretchesOfTheBlobAndRespectTheLimit) {
  audio_event_push(9, 4, 0x9F);
  std::vector<uint8_t> blob(rb_state_size());
  blob.resize(rb_state_save(blob.data(), blob.size()));
  size_t off[kStateSectionCount], len[kStateSectionCount];
  ASSERT_TRUE(rb_state_parse(blob.data(), blob.size(), off, len));
  auto folded = [&](size_t from, size_t to) {
    const uint64_t h = XXH64(blob.data() + from, to - from, 0);
    return static_cast<uint32_t>(h ^ (h >> 32));
  };
  uint32_t out[4];
  ASSERT_TRUE(rb_replay_hashes(out, 8388608));
  EXPECT_EQ(out[0], folded(off[1], off[2] + len[2]));
  EXPECT_EQ(out[1], folded(off[3], off[3] + len[3]));
  EXPECT_EQ(out[2], folded(off[4], off[8] + len[8]));
  EXPECT_EQ(out[3], folded(off[9], off[9] + len[9]));
  const uint64_t empty = XXH64(nullptr, 0, 0);
  EXPECT_EQ(out[3], static_cast<uint32_t>(empty ^ (empty >> 32)));

  uint32_t untouched[4] = {1, 2, 3, 4};
  EXPECT_FALSE(rb_replay_hashes(untouched, 55));
  EXPECT_TRUE(rb_replay_hashes(out, blob.size()));  // 56 + the section lengths is the blob's size
  EXPECT_FALSE(rb_replay_hashes(untouched, blob.size() - 1));
  EXPECT_EQ(untouched[0], 1u);

  g_work_ram[0x4000] ^= 1;
  uint32_t changed[4];
  ASSERT_TRUE(rb_replay_hashes(changed, 8388608));
  EXPECT_EQ(changed[0], out[0]);
  EXPECT_NE(changed[1], out[1]);
  EXPECT_EQ(changed[2], out[2]);
  g_work_ram[0x4000] ^= 1;
  g_audio_events.head = g_audio_events.tail = 0;
}

// The machine and work RAM regions stay the blob's stretches over calls between which VRAM changes anywhere (the
// machine hash takes up from the part of VRAM it saw unchanged), with ticks and without, whether the two streams
// are hashed side by side or one after the other; both ways give the same values call by call.
TEST_F(StateDigest, MachineRegionFollowsVramChangesBetweenCalls) {
  const auto region = [](size_t first, size_t last) {
    std::vector<uint8_t> blob(rb_state_size());
    blob.resize(rb_state_save(blob.data(), blob.size()));
    size_t off[kStateSectionCount], len[kStateSectionCount];
    EXPECT_TRUE(rb_state_parse(blob.data(), blob.size(), off, len));
    const uint64_t h = XXH64(blob.data() + off[first], off[last] + len[last] - off[first], 0);
    return static_cast<uint32_t>(h ^ (h >> 32));
  };
  const struct {
    uint32_t at;  // VRAM byte flipped before the call
    bool tick;    // a guest tick before the call
  } steps[] = {{0, false}, {65535, false}, {2047, false}, {2048, false}, {40000, true}, {40000, false},
               {1, true},  {30000, false}, {65534, true}, {0, false}};
  uint32_t out[4];
  ASSERT_TRUE(rb_replay_hashes(out, 8388608));
  EXPECT_EQ(out[2], region(4, 8));
  uint32_t last = out[2];
  for (const auto& step : steps) {
    if (step.tick) {
      ASSERT_EQ(runner_guest_tick(nullptr, nullptr, nullptr), 1);
    }
    g_machine.vdp.vram[step.at] ^= 0x5A;
    g_work_ram[step.at] ^= 0x33;
    uint32_t alone[4];
    g_replay_hash_pairs = false;
    ASSERT_TRUE(rb_replay_hashes(alone, 8388608));
    g_replay_hash_pairs = true;
    ASSERT_TRUE(rb_replay_hashes(out, 8388608));
    EXPECT_EQ(out[2], region(4, 8)) << step.at;
    EXPECT_EQ(out[1], region(3, 3)) << step.at;
    EXPECT_EQ(std::vector<uint32_t>(out, out + 4), std::vector<uint32_t>(alone, alone + 4)) << step.at;
    EXPECT_NE(out[2], last) << step.at;
    last = out[2];
  }
  g_audio_events.head = g_audio_events.tail = 0;
}

}  // namespace
