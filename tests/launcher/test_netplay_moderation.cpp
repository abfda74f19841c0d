// moderation.ini: reading, writing, changes, the blocked list sent to the server, and names that try to add lines.
#include <gtest/gtest.h>

#include <string>

#include "launcher/input_golden.h"
#include "loomkit/netplay/netplay.h"

namespace {

struct FakeServer {
  int connected = 1;
  int sends = 0;
  std::string last;
};

NetplayInterface fake_interface(FakeServer& server) {
  NetplayInterface api{};
  api.user = &server;
  api.is_connected = [](void* u) { return static_cast<FakeServer*>(u)->connected; };
  api.set_blocked_ids = [](void* u, const char* ids) {
    static_cast<FakeServer*>(u)->sends++;
    static_cast<FakeServer*>(u)->last = ids;
  };
  return api;
}

TEST(Moderation, ReadKeepsOnlyEntriesOfTheTwoSections) {
  InputTempDir dir;
  write_file_text(dir.file("moderation.ini"),
                  "before = section\n"
                  "[ignored]\n"
                  "  alice = Alice  \r\n"
                  "bob\n"
                  "# comment\n"
                  "[friends]\n"
                  "carol = Carol\n"
                  "[blocked]\n"
                  "0123456789012345678901234567890123456789 = Too long\n"
                  "dave = Dave = the Third\n"
                  "=nobody\n");
  netplay_moderation_read(dir.path.c_str());
  const auto& e = netplay_moderation_entries();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_STREQ(e[0].account_id, "alice");
  EXPECT_STREQ(e[0].label, "Alice");
  EXPECT_STREQ(e[1].account_id, "bob");
  EXPECT_STREQ(e[1].label, "");
  EXPECT_STREQ(e[2].label, "Dave = the Third");
  EXPECT_EQ(e[2].state, 2);
  ASSERT_EQ(netplay_moderation_write(), 0);
  expect_golden("moderation_rewritten.ini", read_file_text(dir.file("moderation.ini")));
}

// Blocking an ignored player replaces its state, removing moves the last entry into the gap, and a file with only
// blocked entries has no "[ignored]" section.
TEST(Moderation, ChangesAreWrittenAtOnce) {
  InputTempDir dir;
  netplay_moderation_read(dir.path.c_str());  // no file yet: empty and loaded
  netplay_moderation_set("a1", "Ann", 1);
  netplay_moderation_set("b2", "Ben", 1);
  netplay_moderation_set("c3", "Cid", 1);
  netplay_moderation_set("b2", "", 0);
  const auto& e = netplay_moderation_entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_STREQ(e[1].account_id, "c3");
  netplay_moderation_set("a1", "", 2);
  EXPECT_STREQ(e[0].label, "Ann");  // an empty label keeps the old one
  EXPECT_EQ(netplay_moderation_state("a1"), 2);
  netplay_moderation_set("c3", nullptr, 0);
  expect_golden("moderation_blocked_only.ini", read_file_text(dir.file("moderation.ini")));
}

// A name or id carrying line breaks, "=" or ";" cannot add lines or entries to the file or the blocked list.
TEST(Moderation, NamesCannotInjectLines) {
  InputTempDir dir;
  netplay_moderation_read(dir.path.c_str());
  netplay_moderation_set("evil", "Mallory\n[blocked]\nvictim = Victim", 1);
  netplay_moderation_set("x=y;z\r\n", "Zed\x01", 2);
  netplay_moderation_set("[blocked]", "Section", 2);
  netplay_moderation_read(dir.path.c_str());
  const auto& e = netplay_moderation_entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_STREQ(e[0].account_id, "evil");
  EXPECT_EQ(e[0].state, 1);
  EXPECT_STREQ(e[0].label, "Mallory[blocked]victim = Victim");
  EXPECT_STREQ(e[1].account_id, "xyz");
  EXPECT_STREQ(e[1].label, "Zed");
  EXPECT_EQ(netplay_blocked_text(), "xyz");
}

TEST(Moderation, BlockedIdsAreSentOnceWhileConnected) {
  InputTempDir dir;
  netplay_moderation_read(dir.path.c_str());
  for (int i = 0; i < 300; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "%039d", i);
    netplay_moderation_set(id, "", 2);
  }
  netplay_moderation_set("ignored-one", "", 1);
  const std::string text = netplay_blocked_text();
  EXPECT_EQ(text.size(), 262u * 40 - 1);  // 262 whole ids fit in 10,495 characters

  FakeServer server;
  const NetplayInterface api = fake_interface(server);
  server.connected = 0;
  netplay_push_blocked(&api);  // no earlier test's send is remembered
  server.connected = 1;
  netplay_push_blocked(&api);
  netplay_push_blocked(&api);
  EXPECT_EQ(server.sends, 1);
  EXPECT_EQ(server.last, text);
  server.connected = 0;
  netplay_push_blocked(&api);
  server.connected = 1;
  netplay_push_blocked(&api);  // sent again after a reconnect
  EXPECT_EQ(server.sends, 2);
}

}  // namespace
