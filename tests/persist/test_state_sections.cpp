// State sections and the rollback blob on the running test cartridge: round trips, restores, refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/core.h"
#include "persist/state_digest.h"
#include "persist/state_sections.h"
#include "sound/sound.h"
#include "support/game_fixture_util.h"

namespace {

// Saves the running machine into a blob, changes or damages one or the other, loads, and compares
// a fresh blob with the expected one. A blob is a 16-byte header (magic, section count, an 8-byte
// number) followed by the sections in table order, each a 4-byte length and its data; the damage
// tests rely on these offsets. blob_now reserves rb_state_size bytes and trims to what was
// written, so a failed save gives an empty vector. Comparisons after a replay use first_difference
// and the digest together, because the first skips "exec". Each test starts 40 ticks after a cold
// start.
std::vector<uint8_t> blob_now() {
  std::vector<uint8_t> b(rb_state_size());
  b.resize(rb_state_save(b.data(), b.size()));
  return b;
}

// The first section where two blobs differ (with the offset in it), or "same". The "exec" section is left out:
// the stack it carries holds dead slots whose bytes depend on the compiler; its execution position is compared
// through the state digest instead.
std::string first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t ao[kStateSectionCount], al[kStateSectionCount], bo[kStateSectionCount], bl[kStateSectionCount];
  // The loop below indexes through these offsets and lengths, so both blobs must parse first.
  // "unparsable" also fails any check that expects "same".
  if (!rb_state_parse(a.data(), a.size(), ao, al) || !rb_state_parse(b.data(), b.size(), bo, bl)) return "unparsable";
  for (size_t i = 0; i < kStateSectionCount; ++i) {
    if (std::strcmp(g_state_sections[i].name, "exec") == 0) continue;
    if (al[i] != bl[i]) return std::string(g_state_sections[i].name) + ": lengths differ";
    for (size_t k = 0; k < al[i]; ++k)
      if (a[ao[i] + k] != b[bo[i] + k]) return std::string(g_state_sections[i].name) + " +" + std::to_string(k);
  }
  return "same";
}

std::vector<uint64_t> digest_now() {
  std::vector<uint64_t> d(kRbDigestValues);
  rb_state_digest(d.data());
  return d;
}

// Copying bytes keeps the host's byte order and works at any address, as a length field inside a
// blob need not be aligned.
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

class StateSections : public ::testing::Test {
 protected:
  void SetUp() override {
    auto rom = read_file_bytes(TRELVANE_CART);
    ASSERT_FALSE(rom.empty());
    game_cold_machine(rom);
    glue_init_game_fiber(rom.data(), rom.size());
    // Equal head and tail mean an empty queue. It is global and the teardown leaves it alone, so
    // events from an earlier test would otherwise end up in the blobs.
    g_audio_events.head = g_audio_events.tail = 0;
    ticks(40);
  }
  void TearDown() override { glue_destroy_game_fiber(); }
  // A failed ASSERT leaves only this helper; the calling test goes on.
  static void ticks(int n) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(runner_guest_tick(nullptr, nullptr, nullptr), 1);
  }
};

TEST_F(StateSections, TableOrderIdsAndEverySectionRoundTrips) {
  const char* names[] = {"exec", "cpu", "sched", "ram", "machine", "fm", "psg", "evq", "input", "game"};
  // The ids skip 5 and 6, so an id is not a row number: "fm" is row 5 with id 7. Other tests here
  // index the table by row.
  const uint32_t ids[] = {0, 1, 2, 3, 4, 7, 8, 9, 10, 11};
  g_audio_events.head = g_audio_events.tail = 0;
  audio_event_push(123, 4, 0x9F);  // one pending event: evq carries data
  for (size_t i = 0; i < kStateSectionCount; ++i) {
    const StateSection& s = g_state_sections[i];
    SCOPED_TRACE(s.name);
    EXPECT_STREQ(s.name, names[i]);
    EXPECT_EQ(s.id, ids[i]);
    const size_t n = s.save(nullptr, 0);
    // The extra byte is a guard that shows a write past the end. It also keeps data() usable for
    // "game", which has no bytes.
    std::vector<uint8_t> first(n + 1, 0xEE), second(n + 1, 0xEE);
    // With n at 0, n - 1 would wrap to the largest size_t and no longer be a capacity that is too
    // small.
    if (n > 0) {
      EXPECT_EQ(s.save(first.data(), n - 1), 0u) << "too small a capacity";
    }
    ASSERT_EQ(s.save(first.data(), n), n);
    EXPECT_EQ(first[n], 0xEE) << "wrote past its length";
    ASSERT_EQ(s.load(first.data(), n), 1);
    ASSERT_EQ(s.save(second.data(), n), n);
    EXPECT_EQ(first, second);
  }
  EXPECT_EQ(g_state_sections[1].save(nullptr, 0), 76u);
  EXPECT_EQ(g_state_sections[2].save(nullptr, 0), 184u);
  EXPECT_EQ(g_state_sections[3].save(nullptr, 0), 65536u);
  EXPECT_EQ(g_state_sections[4].save(nullptr, 0), 90608u);
  // A 4-byte count plus 8 bytes for the one event pushed above; an empty queue would take only 4.
  EXPECT_EQ(g_state_sections[7].save(nullptr, 0), 12u);
  EXPECT_EQ(g_state_sections[8].save(nullptr, 0), 24u);
  EXPECT_EQ(g_state_sections[9].save(nullptr, 0), 0u);
}

TEST_F(StateSections, BlobRestoresTheMachineAndTheRunContinuesIdentically) {
  const std::vector<uint8_t> a = blob_now();
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a.size(), rb_state_size());
  uint32_t magic, count;
  std::memcpy(&magic, a.data(), 4);
  std::memcpy(&count, a.data() + 4, 4);
  EXPECT_EQ(magic, 0x32425247u);
  EXPECT_EQ(count, 10u);

  const std::vector<uint64_t> a_digest = digest_now();
  ticks(25);
  const std::vector<uint8_t> later = blob_now();
  const std::vector<uint64_t> later_digest = digest_now();
  // The state must have moved in 25 ticks, otherwise a load that did nothing would pass the next
  // checks.
  ASSERT_NE(first_difference(later, a), "same");
  ASSERT_TRUE(rb_state_load(a.data(), a.size()));
  EXPECT_EQ(first_difference(blob_now(), a), "same");
  EXPECT_EQ(digest_now(), a_digest);
  // Running the same 25 ticks again must end in the same state. This catches anything that steers
  // the run but is missing from the blob, which comparing right after the load can't show.
  ticks(25);
  EXPECT_EQ(first_difference(blob_now(), later), "same");
  EXPECT_EQ(digest_now(), later_digest);
}

TEST_F(StateSections, CapacityMustHoldTheWholeBlob) {
  const size_t n = rb_state_size();
  std::vector<uint8_t> buf(n);
  EXPECT_EQ(rb_state_save(buf.data(), n - 1), 0u);
  // 15 bytes can't even hold the header.
  EXPECT_EQ(rb_state_save(buf.data(), 15), 0u);
  EXPECT_EQ(rb_state_save(nullptr, n), 0u);
  EXPECT_EQ(rb_state_checkpoint(buf.data(), n), n);
  uint64_t number;
  // The number is the header's second half, after the magic and the count.
  std::memcpy(&number, buf.data() + 8, 8);
  EXPECT_EQ(number, 0u);  // not recording
}

TEST_F(StateSections, MalformedBlobsAreRefusedAndChangeNothing) {
  const std::vector<uint8_t> good = blob_now();
  ticks(5);
  const std::vector<uint8_t> now = blob_now();
  // If both blobs were equal, a refused blob that was loaded anyway would go unnoticed.
  ASSERT_NE(good, now);

  struct Case {
    const char* name;
    std::vector<uint8_t> blob;
  };
  std::vector<Case> cases;
  cases.push_back({"one byte short", {good.begin(), good.end() - 1}});
  auto longer = good;
  longer.push_back(0);
  cases.push_back({"one byte more", longer});
  auto magic = good;
  magic[3] ^= 1;
  cases.push_back({"wrong magic", magic});
  for (uint32_t c : {9u, 11u}) {
    auto b = good;
    put32(b.data() + 4, c);
    cases.push_back({"count", b});
  }
  auto huge = good;
  // In 32 bits, 16 + 4 + 0xFFFFFFF0 wraps to 4, which looks like a valid offset. The bounds check
  // has to hold without that sum.
  put32(huge.data() + 16, 0xFFFFFFF0u);
  cases.push_back({"exec length beyond the end", huge});
  auto shifted = good;
  uint32_t exec_len;
  std::memcpy(&exec_len, shifted.data() + 16, 4);
  // This length still lies inside the blob, but every later length field is then read one byte
  // off, so the error only shows further along the walk.
  put32(shifted.data() + 16, exec_len + 1);
  cases.push_back({"exec length one more", shifted});
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<uint8_t> noise(good.size());
  for (auto& v : noise) v = static_cast<uint8_t>(rng());
  cases.push_back({"random bytes", noise});
  cases.push_back({"header only", {good.begin(), good.begin() + 16}});
  cases.push_back({"empty", {}});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(rb_state_load(c.blob.data(), c.blob.size()));
    EXPECT_EQ(blob_now(), now);
  }
  EXPECT_FALSE(rb_state_load(nullptr, good.size()));
}

TEST_F(StateSections, SectionLoadersRefuseBadContentWithoutChangingState) {
  g_audio_events.head = g_audio_events.tail = 0;
  audio_event_push(10, 0, 0x28);
  audio_event_push(20, 4, 0x90);
  // Two events are pending, so a loader that empties the queue before checking its input would
  // change this blob.
  const std::vector<uint8_t> before = blob_now();

  // Builds a queue section: a count at 0, then 8 bytes per event with the cycle first, the kind at
  // 4 and the value at 5 within it. Count and length are set separately so that they can disagree.
  // In the "kind 5" case they agree (4 + 8 = 12), so only the kind can be the reason for the
  // refusal.
  auto evq = [](uint32_t n, size_t length, uint8_t kind) {
    std::vector<uint8_t> b(length, 0);
    if (length >= 4) put32(b.data(), n);
    if (length >= 12) b[8] = kind;
    return b;
  };
  struct Case {
    const char* name;
    int row;
    std::vector<uint8_t> data;
  } cases[] = {
      {"evq under 4 bytes", 7, {0, 0, 0}},
      {"evq kind 5", 7, evq(1, 12, 5)},
      {"evq length not 4 + 8n", 7, evq(1, 13, 0)},
      {"evq count at the ring size", 7, evq(kRbEvqMaxEvents, 4, 0)},
      {"cpu 75 bytes", 1, std::vector<uint8_t>(75)},
      {"ram 65,537 bytes", 3, std::vector<uint8_t>(65537)},
      {"input 23 bytes", 8, std::vector<uint8_t>(23)},
      {"game one byte", 9, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(g_state_sections[c.row].load(c.data.data(), c.data.size()), 0);
    EXPECT_EQ(blob_now(), before);
  }

  // An accepted queue lands at the start of the ring.
  std::vector<uint8_t> two = evq(2, 20, 4);
  // Two events take 4 + 16 = 20 bytes. The first has its cycle at 4, kind at 8 and value at 9; the
  // second starts at 12 and its kind stays 0.
  put32(two.data() + 4, 77);
  two[9] = 0x11;
  two[12] = 1;
  ASSERT_EQ(rb_evq_load(two.data(), two.size()), 1);
  EXPECT_EQ(g_audio_events.head, 2u);
  EXPECT_EQ(g_audio_events.tail, 0u);
  EXPECT_EQ(g_audio_events.entries[0].cycle, 77u);
  EXPECT_EQ(g_audio_events.entries[0].port, 4);
  EXPECT_EQ(g_audio_events.entries[0].value, 0x11);
  EXPECT_EQ(g_audio_events.entries[1].port, 0);
  g_audio_events.head = g_audio_events.tail = 0;
}

TEST_F(StateSections, ARefusedSectionInsideABlobLeavesTheMachineAsItWas) {
  g_audio_events.head = g_audio_events.tail = 0;
  audio_event_push(10, 4, 0x90);
  std::vector<uint8_t> b = blob_now();
  // Walk to the evq row (index 7) and make its one event's kind 5.
  size_t at = 16;
  // Each step skips one length field and its data, so after seven rows at points to the length
  // field of the queue section.
  for (int i = 0; i < 7; ++i) {
    uint32_t n;
    std::memcpy(&n, b.data() + at, 4);
    at += 4 + n;
  }
  b[at + 4 + 8] = 5;  // count, then the first entry's cycle, then its kind
  // The machine moves on so that the blob's earlier rows differ from the present state. Without
  // that, a load that stopped halfway and kept those rows would look the same as one that was
  // undone.
  ticks(3);
  g_audio_events.head = g_audio_events.tail = 0;
  const std::vector<uint8_t> now = blob_now();
  EXPECT_FALSE(rb_state_load(b.data(), b.size()));
  EXPECT_EQ(blob_now(), now) << "the rows before the refused one are put back";
  g_audio_events.head = g_audio_events.tail = 0;
}

}  // namespace
