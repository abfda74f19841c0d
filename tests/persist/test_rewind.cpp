// Rewind: the keyed store's slot choice and buffer recycling, the switches, the preview, the history's
// capture cadence, restore truncation, reset on a load, and allocation failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "persist/rewind.h"
#include "persist/state_browser.h"
#include "persist/state_digest.h"
#include "persist/state_file.h"
#include "support/game_fixture_util.h"
#include "support/run_process.h"

namespace {

// A capture that writes `size` bytes of `fill`, or fails when size is 0.
struct FakeBlob {
  uint64_t size;
  uint8_t fill;
  int reallocs;
};

bool fake_capture(void* user, uint32_t, uint8_t** buffer, uint64_t* capacity, uint64_t* size) {
  FakeBlob* b = static_cast<FakeBlob*>(user);
  if (b->size == 0) return false;
  if (*capacity < b->size) {
    *buffer = static_cast<uint8_t*>(std::realloc(*buffer, b->size));
    *capacity = b->size;
    ++b->reallocs;
  }
  std::memset(*buffer, b->fill, b->size);
  *size = b->size;
  return true;
}

// Reserved buffers serve every capture: none allocates, the store keeps working past full.
TEST(RewindStore, ReservedBuffersServeEveryCapture) {
  RewindStore* s = rewind_store_create(3);
  ASSERT_TRUE(rewind_store_reserve(s, 128));
  FakeBlob blob{100, 1, 0};
  for (uint32_t key = 1; key <= 8; ++key) {
    blob.fill = static_cast<uint8_t>(key);
    ASSERT_TRUE(rewind_store_put(s, key, fake_capture, &blob));
  }
  EXPECT_EQ(blob.reallocs, 0);
  uint64_t size = 0;
  EXPECT_EQ(rewind_store_find(s, 8, &size)[99], 8);
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(rewind_store_find(s, 5, nullptr), nullptr);  // three slots: 6, 7, 8
  EXPECT_FALSE(rewind_store_reserve(nullptr, 128));
  rewind_store_destroy(s);
}

TEST(RewindStore, SlotChoiceEvictionAndRecycling) {
  RewindStore* s40 = rewind_store_create(0);
  RewindStore* s512 = rewind_store_create(600);
  EXPECT_EQ(s40->slot_count, 40u);
  EXPECT_EQ(s512->slot_count, 512u);
  rewind_store_destroy(s40);
  rewind_store_destroy(s512);
  EXPECT_FALSE(rewind_store_put(nullptr, 1, fake_capture, nullptr));
  EXPECT_EQ(rewind_store_find(nullptr, 1, nullptr), nullptr);

  RewindStore* s = rewind_store_create(3);
  FakeBlob blob{100, 1, 0};
  for (uint32_t key : {5u, 2u, 9u}) {
    blob.fill = static_cast<uint8_t>(key);
    ASSERT_TRUE(rewind_store_put(s, key, fake_capture, &blob));
  }
  EXPECT_EQ(s->used, 3u);
  // Same key: replaced in place, used count and cursor kept.
  const uint32_t cursor = s->cursor;
  blob.fill = 0x77;
  ASSERT_TRUE(rewind_store_put(s, 2, fake_capture, &blob));
  uint64_t size = 0;
  EXPECT_EQ(rewind_store_find(s, 2, &size)[0], 0x77);
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(s->used, 3u);
  EXPECT_EQ(s->cursor, cursor);
  // Full: the smallest key goes, though slot 0 (key 5) is the oldest by position.
  blob.fill = 10;
  ASSERT_TRUE(rewind_store_put(s, 10, fake_capture, &blob));
  EXPECT_EQ(rewind_store_find(s, 2, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_NE(rewind_store_find(s, 5, nullptr), nullptr);
  // Every buffer was recycled through the scratch slot: only the first four captures allocated.
  EXPECT_EQ(blob.reallocs, 4);
  // A failed capture stores nothing.
  FakeBlob failing{0, 0, 0};
  EXPECT_FALSE(rewind_store_put(s, 11, fake_capture, &failing));
  EXPECT_EQ(rewind_store_find(s, 11, nullptr), nullptr);
  EXPECT_EQ(rewind_store_drop_above(s, 5), 2u);  // 9 and 10
  EXPECT_EQ(rewind_store_drop(s, 5), 1);
  EXPECT_EQ(rewind_store_drop(s, 5), 0);
  EXPECT_EQ(s->used, 0u);
  rewind_store_destroy(s);
}

TEST(RewindConfig, SwitchesOverrideAndClamp) {
  struct Case {
    int32_t enabled, depth, interval;
    const char *rewind, *env_depth, *env_interval;
    RewindConfig want;
  } cases[] = {
      {1, 60, 6, nullptr, nullptr, nullptr, {true, 60, 6}}, {1, 60, 6, nullptr, "2", nullptr, {true, 4, 6}},
      {1, 60, 6, nullptr, "1000", "0", {true, 240, 1}},     {1, 60, 6, nullptr, "", "", {true, 60, 6}},
      {1, 60, 100, "0", nullptr, nullptr, {false, 60, 60}}, {1, 60, 6, "1", nullptr, nullptr, {true, 60, 6}},
      {0, 60, 6, "1", nullptr, nullptr, {false, 60, 6}},
  };
  for (const Case& c : cases) {
    const RewindConfig got = rewind_config_from(c.enabled, c.depth, c.interval, c.rewind, c.env_depth, c.env_interval);
    EXPECT_EQ(got.enabled, c.want.enabled);
    EXPECT_EQ(got.depth, c.want.depth);
    EXPECT_EQ(got.interval, c.want.interval);
  }
}

TEST(RewindPreview, FitsThePictureCentredOnBlack) {
  std::vector<uint32_t> picture(512 * 224);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = 0x00123456;  // alpha forced to 0xFF
  rewind_shutdown();
  rewind_capture(picture.data(), 320, 512, 224);  // 128 x 89: one black row at the bottom
  const uint32_t* p = rewind_preview();
  EXPECT_EQ(p[0], 0xFF123456u);
  EXPECT_EQ(p[88 * 128 + 127], 0xFF123456u);
  EXPECT_EQ(p[89 * 128 + 5], 0xFF000000u);
  rewind_capture(picture.data(), 256, 512, 224);  // 102 x 90: 13 black columns on each side
  EXPECT_EQ(p[40 * 128 + 12], 0xFF000000u);
  EXPECT_EQ(p[40 * 128 + 13], 0xFF123456u);
  EXPECT_EQ(p[40 * 128 + 114], 0xFF123456u);
  EXPECT_EQ(p[40 * 128 + 115], 0xFF000000u);
  // Nothing changes for a bad picture or while the browser is open.
  std::vector<uint32_t> other(512 * 224, 0x00ABCDEF);
  rewind_capture(other.data(), 0, 512, 224);
  rewind_capture(other.data(), 320, 100, 224);
  g_state_browser.mode = 2;
  rewind_capture(other.data(), 320, 512, 224);
  g_state_browser.mode = 0;
  EXPECT_EQ(p[40 * 128 + 13], 0xFF123456u);
  // Every shown pixel samples column width * j / cols of row height * i / rows.
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint32_t>(i);
  const struct {
    int32_t width, cols, rows, left;
  } fits[] = {{320, 128, 89, 0}, {256, 102, 90, 13}};
  for (const auto& f : fits) {
    rewind_capture(picture.data(), f.width, 512, 224);
    for (int32_t i = 0; i < f.rows; ++i)
      for (int32_t j = 0; j < f.cols; ++j)
        ASSERT_EQ(p[i * 128 + f.left + j], 0xFF000000u | picture[static_cast<size_t>(224 * i / f.rows * 512 +
                                                                                     f.width * j / f.cols)])
            << f.width << ": " << i << "," << j;
  }
}

// The cartridge machine, ticked in this process.
class RewindHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rom_ = game_start(TRELVANE_CART, 1);
    ASSERT_FALSE(rom_.empty());
    picture_.assign(512 * 224, 0xFF000000u);
  }
  void TearDown() override {
    state_loads_end();
    rewind_shutdown();
    rewind_fail_allocations(false);
    game_stop();
  }
  // One tick and one presented frame.
  void frame() {
    ASSERT_EQ(runner_guest_tick(nullptr, nullptr, nullptr), 1);
    ASSERT_FALSE(g_state_load_on_trial && state_load_settle());  // as the frame loop, after every tick
    picture_[0] = 0xFF000000u | static_cast<uint32_t>(g_runner_tick_counter);
    rewind_capture(picture_.data(), 320, 512, 224);
  }
  uint64_t digest() {
    uint64_t d[kRbDigestValues];
    rb_state_digest(d);
    return d[0];
  }
  std::vector<uint8_t> rom_;
  std::vector<uint32_t> picture_;
};

TEST_F(RewindHistoryTest, CapturesEveryIntervalAndRestoreTruncates) {
  rewind_setup(RewindConfig{true, 8, 6});
  ASSERT_NE(g_rewind.store, nullptr);
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(g_rewind.count, 0);
  frame();  // the 6th presented frame stores the first snapshot
  EXPECT_EQ(g_rewind.count, 1);
  EXPECT_EQ(g_rewind.last_key, 1u);
  EXPECT_EQ(rewind_entry(0)->preview[0] & 0xFFFFFF, 6u);
  std::vector<uint64_t> digests = {digest()};
  for (int n = 0; n < 11; ++n) {
    for (int i = 0; i < 6; ++i) frame();
    digests.push_back(digest());
  }
  // The ring holds 8 entries (keys 5..12); the store evicted the older blobs.
  EXPECT_EQ(g_rewind.count, 8);
  EXPECT_EQ(g_rewind.store->used, 8u);
  EXPECT_EQ(rewind_entry(7)->key, 5);

  // Selection 0 restores the newest and keeps every entry.
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_TRUE(rewind_restore_entry(0));
  EXPECT_EQ(digest(), digests[11]);
  EXPECT_EQ(g_rewind.count, 8);
  // Selection 3 removes the three newer entries and their blobs.
  g_state_browser.mode = 1;
  g_state_browser.selection = 3;
  ASSERT_TRUE(rewind_restore_entry(3));
  EXPECT_EQ(digest(), digests[8]);
  EXPECT_EQ(g_state_browser.mode, 0);
  EXPECT_EQ(g_rewind.count, 5);
  EXPECT_EQ(g_rewind.last_key, 9u);
  EXPECT_EQ(rewind_store_find(g_rewind.store, 10, nullptr), nullptr);
  EXPECT_FALSE(rewind_restore_entry(5));
  EXPECT_FALSE(rewind_restore_entry(-1));
  // The next snapshot takes the next key, interval frames later.
  for (int i = 0; i < 6; ++i) frame();
  EXPECT_EQ(g_rewind.last_key, 10u);
  EXPECT_EQ(g_rewind.count, 6);
}

TEST_F(RewindHistoryTest, ALoadEmptiesTheHistory) {
  rewind_setup(RewindConfig{true, 8, 1});
  const std::string dir = make_temp_dir() + "/";
  state_set_directory(dir.c_str());
  for (int i = 0; i < 4; ++i) frame();
  ASSERT_EQ(state_file_write("s.bin"), 1);
  for (int i = 0; i < 4; ++i) frame();
  EXPECT_EQ(g_rewind.count, 8);
  ASSERT_EQ(state_file_read("s.bin"), 1);
  EXPECT_EQ(g_rewind.count, 0);
  EXPECT_FALSE(state_browser_open_rewind());
  // Its blobs go once the load holds, after its first frame; that frame starts the history anew.
  frame();
  EXPECT_EQ(g_rewind.store->used, 1u);
  EXPECT_EQ(g_rewind.last_key, 1u);
  state_set_directory("");
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST_F(RewindHistoryTest, AllocationFailureTurnsRewindOffWithOneMessage) {
  rewind_fail_allocations(true);
  testing::internal::CaptureStderr();
  rewind_setup(RewindConfig{true, 60, 6});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[rewind] allocation failed; disabled\n");
  EXPECT_EQ(g_rewind.store, nullptr);
  for (int i = 0; i < 12; ++i) frame();  // the preview is still built, nothing stored
  EXPECT_EQ(rewind_preview()[0] & 0xFFFFFF, 12u);
  EXPECT_FALSE(state_browser_open_rewind());

  // A capture buffer that cannot be had stores nothing and leaves the history as it was.
  rewind_fail_allocations(false);
  rewind_setup(RewindConfig{true, 8, 2});
  for (int i = 0; i < 4; ++i) frame();
  EXPECT_EQ(g_rewind.count, 2);
  rewind_reset();  // the recycled buffers go: the next capture must allocate
  rewind_fail_allocations(true);
  for (int i = 0; i < 4; ++i) frame();
  EXPECT_EQ(g_rewind.count, 0);
  EXPECT_EQ(g_rewind.last_key, 0u);
  rewind_fail_allocations(false);
  for (int i = 0; i < 2; ++i) frame();
  EXPECT_EQ(g_rewind.count, 1);
  EXPECT_EQ(g_rewind.last_key, 1u);
}

}  // namespace
