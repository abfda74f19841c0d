// The lobby's window-free behaviour against an in-process lobby service: connecting and page changes, server error
// texts, the "netplay:" script commands, match start and the launch record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "fake_netplay.h"
#include "loomkit/content/content.h"
#include "loomkit/netplay/lobby.h"
#include "loomkit/shell/host_tables.h"
#include "loomkit/shell/shell.h"
#include "support/files.h"

namespace {

int g_mode_hook_calls = 0;
void mode_hook(int) { ++g_mode_hook_calls; }

class Lobby : public ::testing::Test {
 protected:
  void SetUp() override { build(TRELVANE_CART); }
  void build(const char* image) {
    host_ = HostDescription{};
    host_.title = "Zorbelin";
    const std::string data = read_file_text(TRELVANE_CART);
    host_.expected_crc32 = hash_crc32(data.data(), data.size());
    host_.has_expected_crc32 = 1;
    host_.host_players = 2;
    host_.system_key = "genesis";
    host_.netplay_enabled = 1;
    host_.netplay = &table_;
    host_.netplay_mode_hook = &mode_hook;
    build_with(image);
  }
  // A fresh model of the current host description.
  void build_with(const char* image) {
    table_ = fake_.table();
    LauncherSettings s{};
    std::snprintf(s.player_name, sizeof s.player_name, "Ada");
    model_ = std::make_unique<LauncherModel>();
    launcher_model_init(model_.get(), &s, &host_, image);
  }
  int hook(const std::string& c) { return netplay_script_hook(model_.get(), c.c_str()); }
  bool called(const char* name) const {
    return std::find(fake_.calls.begin(), fake_.calls.end(), name) != fake_.calls.end();
  }
  // Hosts on a free port, then lets the guest sit down.
  void host_with_guest() {
    HeldPort probe;
    const int port = probe.port;
    close(probe.fd);
    probe.fd = -1;
    ASSERT_EQ(hook("host=127.0.0.1:" + std::to_string(port)), 1);
    for (int i = 0; i < fake_.guest_after; ++i) hook("wait-players=2");
    ASSERT_EQ(hook("wait-players=2"), 1);
  }
  FakeNetplay fake_;
  NetplayInterface table_{};
  HostDescription host_{};
  std::unique_ptr<LauncherModel> model_;
};

std::vector<std::string> g_my_saves;

// A dropped file reaches the cartridge library only as a battery save, on the room page, inside a room.
TEST_F(Lobby, DroppedFilesForTheRoom) {
  CartridgeLibraryOps carts{};
  carts.set_my_save = [](void*, const char* path) { g_my_saves.push_back(path); };
  host_.pak_ops = &carts;
  build_with(TRELVANE_CART);
  const struct {
    LauncherPage page;
    bool in_room;
    const char* path;
    bool taken;
  } cases[] = {
      {kPageLobbyRoom, true, "/s/quest.srm", true},  {kPageLobbyRoom, true, "/s/QUEST.SaV", true},
      {kPageLobbyRoom, true, "/s/quest.png", false}, {kPageLobbyRoom, true, "srm", false},
      {kPageLobbyRoom, false, "/s/quest.srm", false}, {kPageLobbies, true, "/s/quest.srm", false},
  };
  for (const auto& c : cases) {
    g_my_saves.clear();
    model_->page = c.page;
    fake_.in_room = c.in_room;
    EXPECT_EQ(lobby_room_drop_file(model_.get(), c.path), c.taken) << c.path << " page " << c.page;
    EXPECT_EQ(g_my_saves.size(), c.taken ? 1u : 0u);
  }
  carts.set_my_save = nullptr;
  model_->page = kPageLobbyRoom;
  fake_.in_room = true;
  EXPECT_FALSE(lobby_room_drop_file(model_.get(), "/s/quest.srm")) << "a library that takes no save";
}

TEST_F(Lobby, ConnectingAndPageChanges) {
  LauncherModel* m = model_.get();
  LobbyState& s = lobby_state();
  // Already connecting: no second connect, but a refresh and the status line.
  table_.is_connecting = [](void*) { return 1; };
  netplay_reconnect(m);
  EXPECT_FALSE(called("connect_server"));
  EXPECT_TRUE(called("refresh_lobbies"));
  EXPECT_STREQ(s.netplay_status, "Connecting to lobby server…");
  EXPECT_TRUE(s.connect_requested);
  // LAN mode never reaches for the lobby server.
  table_.is_connecting = nullptr;
  fake_.calls.clear();
  s.lobby_mode = 1;
  netplay_connect(m);
  EXPECT_FALSE(called("connect_server"));
  EXPECT_EQ(s.netplay_status[0], '\0');
  EXPECT_EQ(s.selected_lobby, -1);
  // The host hears about the netplay flow once, and again when it is left.
  g_mode_hook_calls = 0;
  lobby_open_page(m, kPageLobbies);
  lobby_open_page(m, kPageLobbies);
  EXPECT_EQ(g_mode_hook_calls, 1);
  lobby_open_page(m, kPageNetplayMode);
  EXPECT_FALSE(s.connect_requested) << "leaving the LOBBIES page drops the connect request";
  lobby_leave_flow(m);
  EXPECT_EQ(g_mode_hook_calls, 2);
  EXPECT_EQ(m->page, 0);
}

// A host that starts on the lobby with a room already open: the room's address comes from the host's text and the
// match settings from the interface; without a room nothing of a room is kept. A stored name names the lobby.
TEST_F(Lobby, StartOnTheLobbyWithAnOpenRoom) {
  struct Case {
    bool in_room;
    const char* address;
    bool lan_room;
    const char* room_address;
  } cases[] = {
      {true, "192.168.1.30:7781", true, "192.168.1.30:7781"},
      {true, "", false, ""},
      {false, "192.168.1.30:7781", false, ""},
  };
  for (const Case& c : cases) {
    fake_.in_room = c.in_room;
    fake_.delay = 1;  // below 2: the default of 6
    fake_.rollback = 0;
    table_ = fake_.table();
    table_.stored_player_name = [](void*) -> const char* { return "Stored"; };
    host_.lobby_autojoin = 1;
    host_.lobby_name = c.address;
    LauncherSettings settings{};
    model_ = std::make_unique<LauncherModel>();
    launcher_model_init(model_.get(), &settings, &host_, TRELVANE_CART);
    const LobbyState& s = lobby_state();
    EXPECT_EQ(model_->page, kPageLobbies);
    EXPECT_TRUE(s.connect_requested);
    EXPECT_EQ(s.lan_room, c.lan_room) << c.address;
    EXPECT_STREQ(s.room_address, c.room_address);
    EXPECT_EQ(s.match_delay, 6);
    EXPECT_EQ(s.match_rollback, !c.in_room) << "read from the interface only in a room";
    EXPECT_STREQ(model_->settings.player_name, "Stored");
    EXPECT_STREQ(s.lobby_name, "Stored's Lobby");
  }
}

TEST_F(Lobby, ServerErrorsShowOnceAndNeverAsFormats) {
  LauncherModel* m = model_.get();
  LobbyState& s = lobby_state();
  const struct {
    const char* code;
    const char* status;
  } cases[] = {
      {"need_players", "Need two players before starting."},
      {"no_such_code_%s%n", "Lobby error: no_such_code_%s%n"},
      {"game_mismatch", "This lobby is for a different game."},
  };
  for (const auto& c : cases) {
    fake_.error = c.code;
    lobby_error_text(m);
    EXPECT_STREQ(s.netplay_status, c.status) << c.code;
    EXPECT_TRUE(fake_.error.empty()) << "cleared after it was shown";
    s.netplay_status[0] = '\0';
    lobby_error_text(m);
    EXPECT_EQ(s.netplay_status[0], '\0') << "shown once";
  }
  fake_.error = "name_rejected";
  lobby_error_text(m);
  EXPECT_TRUE(s.name_modal_open);
  EXPECT_STREQ(s.name_error, "That name can't be used. Please pick another one.");
  EXPECT_EQ(m->settings.player_name[0], '\0');
}

TEST_F(Lobby, ScriptCommandsRefuseBadInput) {
  for (const char* c : {"wait-players=5", "wait-players=1", "wait-chat=0", "wait-chat=65", "wait-rtt=abc",
                        "wait-rtt=60001", "chat=hello", "leave", "panel=chat", "join=,0.0.0.0:7778", "dance"})
    EXPECT_EQ(hook(c), -1) << c;
  EXPECT_EQ(hook("wait-start"), 0);
  EXPECT_EQ(hook("play"), 0) << "not in a room yet";
  // A busy port is refused before the lobby is asked.
  HeldPort busy;
  EXPECT_EQ(hook("host=127.0.0.1:" + std::to_string(busy.port)), -1);
  EXPECT_EQ(fake_.host_address, "");
  // Without an interface every command is refused.
  host_.netplay = nullptr;
  host_.netplay_enabled = 0;
  LauncherSettings s{};
  launcher_model_init(model_.get(), &s, &host_, TRELVANE_CART);
  EXPECT_EQ(hook("wait-start"), -1);
}

TEST_F(Lobby, HostChatAndStartCopyTheLaunchRecord) {
  LauncherModel* m = model_.get();
  LobbyState& s = lobby_state();
  fake_.guest_latency = 120;
  host_with_guest();
  EXPECT_TRUE(s.lan_room);
  EXPECT_EQ(fake_.host_lan, 1);
  EXPECT_EQ(fake_.host_seats, 2);
  EXPECT_EQ(hook("chat=hello"), 1);
  EXPECT_EQ(hook("wait-chat=2"), 1);
  EXPECT_EQ(hook("wait-chat=3"), 0);
  EXPECT_EQ(hook("wait-rtt=100"), 1);
  EXPECT_EQ(hook("wait-rtt=121"), 0);
  EXPECT_EQ(hook("play"), 1);
  // Rollback with 120 ms: delay 8, prediction 12; the launch is taken at once.
  EXPECT_EQ(fake_.delay, 8);
  EXPECT_EQ(fake_.prediction, 12);
  EXPECT_TRUE(called("set_pre_start 1"));
  EXPECT_TRUE(called("ack_launch"));
  EXPECT_EQ(m->outcome, 1);
  EXPECT_EQ(std::memcmp(m->settings.match_launch, &fake_.launch, sizeof fake_.launch), 0);
  EXPECT_EQ(m->settings.match_launch[144], 8);
  EXPECT_EQ(m->settings.match_launch[140], 0x01);
  EXPECT_EQ(m->settings.match_launch[143], 0xC0);
}

// After a match the runtime may show the launcher again in the same process: the new run starts outside the old
// room (nothing of it kept, no launch record, the host told again when the netplay flow opens), keeps the saved
// network settings, and goes straight back to the room only while the service still reports one.
TEST_F(Lobby, SecondRunAfterAMatch) {
  LobbyState& s = lobby_state();
  host_with_guest();
  s.network.preferred_port = "7790";
  s.side_tab = 1;
  s.room_settings_open = true;
  lobby_open_page(model_.get(), kPageLobbyRoom);
  ASSERT_EQ(hook("play"), 1);
  ASSERT_EQ(model_->outcome, 1);
  // The match ran; the service has left the room.
  fake_.in_room = fake_.host = false;
  fake_.members.clear();
  fake_.chat.clear();
  g_mode_hook_calls = 0;
  build_with(TRELVANE_CART);
  LauncherModel* m = model_.get();
  EXPECT_EQ(m->outcome, 0);
  EXPECT_EQ(m->page, 0);
  EXPECT_FALSE(s.lan_room || s.lan_only || s.room_settings_open || s.connect_requested || s.netplay_opened);
  EXPECT_STREQ(s.room_address, "");
  EXPECT_EQ(s.room_players, 0);
  EXPECT_EQ(s.host_seats, 0);
  EXPECT_EQ(s.side_tab, 0);
  EXPECT_EQ(s.chat_seen, 0);
  EXPECT_STREQ(s.netplay_status, "");
  EXPECT_EQ(s.network.preferred_port, "7790") << "the network settings are read once per process";
  const uint8_t zero[sizeof m->settings.match_launch] = {};
  EXPECT_EQ(std::memcmp(m->settings.match_launch, zero, sizeof zero), 0);
  lobby_body_frame(m);
  EXPECT_EQ(m->page, 0) << "no room to go back to";
  EXPECT_EQ(hook("play"), 0);
  EXPECT_EQ(hook("leave"), -1);
  lobby_open_page(m, kPageLobbies);
  EXPECT_EQ(g_mode_hook_calls, 1);
  // A service still in a room takes the new run there.
  fake_.in_room = true;
  build_with(TRELVANE_CART);
  lobby_body_frame(model_.get());
  EXPECT_EQ(model_->page, kPageLobbyRoom);
  s.network = NetworkSettings{};
}

TEST_F(Lobby, OnlyTheHostSittingWaitsAndLeaving) {
  HeldPort probe;
  const int port = probe.port;
  close(probe.fd);
  probe.fd = -1;
  fake_.guest_after = 1000;
  ASSERT_EQ(hook("host=127.0.0.1:" + std::to_string(port)), 1);
  EXPECT_EQ(hook("play"), 0) << "one seated player";
  EXPECT_EQ(hook("leave"), 1);
  EXPECT_TRUE(called("leave_lobby"));
  EXPECT_FALSE(lobby_state().lan_room);
  EXPECT_EQ(model_->page, kPageLobbies);
}

TEST_F(Lobby, GuestWithoutVerifiedImageAcknowledgesAndStays) {
  build(nullptr);
  LauncherModel* m = model_.get();
  ASSERT_EQ(hook("join=192.168.1.30:7777,0.0.0.0:7778"), 1);
  EXPECT_EQ(fake_.join_id, "lan:192.168.1.30:7777");
  EXPECT_EQ(lobby_state().room_players, 2);
  fake_.members.push_back(FakeNetplay::member(2, "Eve", false, false, 5));
  fake_.launch = MatchLaunch{};
  fake_.launch.enabled = 1;
  fake_.launch_pending = true;
  testing::internal::CaptureStderr();
  netplay_launch(m);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("netplay: launch refused: no verified ROM selected"), std::string::npos) << err;
  EXPECT_STREQ(lobby_state().netplay_status, "Cannot start: select your ROM first.");
  EXPECT_FALSE(fake_.launch_pending) << "acknowledged";
  EXPECT_EQ(m->outcome, 0);
  EXPECT_EQ(m->settings.match_launch[0], 0);
}

// What the host's disc probe answers for the disc tests.
DiscProbeResult g_disc;
int disc_probe(const char*, DiscProbeResult* out) {
  *out = g_disc;
  return 1;
}

// A disc console hosts and joins only with a verified disc that is ready for netplay and identified; the refusal
// carries the disc's own note. The Genesis profile always passes.
TEST_F(Lobby, DiscRuleHoldsBackHostingAndJoining) {
  constexpr char kNote[] = "This dump has 1 track; netplay needs the 2-track .cue dump.";
  struct Case {
    const char* key;
    const char* image;
    bool probe;
    int state, ready;
    const char* fingerprint;
    const char* note;
    bool passes;
  } cases[] = {
      {"genesis", nullptr, false, 0, 0, "", "", true},
      {"psx", nullptr, true, 1, 1, "f00d", "", false},           // no image selected
      {"psx", TRELVANE_CART, true, 1, 1, "f00d", "", true},      // verified, ready, identified
      {"psx", TRELVANE_CART, true, 2, 1, "f00d", "", false},     // verified with warnings
      {"psx", TRELVANE_CART, true, 3, 1, "f00d", kNote, false},  // failed
      {"psx", TRELVANE_CART, true, 1, 0, "f00d", kNote, false},  // not the netplay dump
      {"psx", TRELVANE_CART, true, 1, 1, "", "", false},         // no fingerprint
      {"psx", TRELVANE_CART, false, 0, 0, "", "", false},        // no probe: the default identity is not enough
  };
  for (const Case& c : cases) {
    const bool genesis = std::strcmp(c.key, "genesis") == 0;
    host_.system_name = genesis ? "SEGA GENESIS" : "PLAYSTATION";
    host_.system_key = c.key;
    host_.has_expected_crc32 = genesis;
    g_disc = DiscProbeResult{};
    g_disc.check_state = c.state;
    g_disc.netplay_ready = c.ready;
    std::snprintf(g_disc.fingerprint, sizeof g_disc.fingerprint, "%s", c.fingerprint);
    std::snprintf(g_disc.netplay_note, sizeof g_disc.netplay_note, "%s", c.note);
    host_.disc_probe = c.probe ? &disc_probe : nullptr;
    build_with(c.image);
    LauncherModel* m = model_.get();
    LobbyState& s = lobby_state();
    const std::string row = std::string(c.key) + " state " + std::to_string(c.state) + " ready " +
                            std::to_string(c.ready) + " fingerprint '" + c.fingerprint + "'" + (c.image ? "" : " no image");
    std::string reason = "stale";
    EXPECT_EQ(lobby_disc_rule(m, &reason), c.passes) << row;
    EXPECT_EQ(reason, c.passes ? "" : c.note) << row;
    fake_.join_id.clear();
    netplay_host_default(m);
    EXPECT_EQ(s.host_modal_open, c.passes) << row;
    const char* refusal = c.note[0] ? c.note : "Mount the supported .cue dump before hosting.";
    if (!c.passes) {
      EXPECT_STREQ(s.netplay_status, refusal) << row;
    }
    EXPECT_EQ(hook("join=192.168.1.30:7777,0.0.0.0:7778"), c.passes ? 1 : -1) << row;
    EXPECT_EQ(fake_.join_id.empty(), !c.passes) << row;
  }
  host_.disc_probe = nullptr;
}

// The room's modals ("Swap seats?", "Game ROM needed", "Match found") start closed in every launcher run of the
// process, whatever the last run left open.
TEST_F(Lobby, ModalsStartClosedInANewLauncherRun) {
  LobbyState& s = lobby_state();
  s.swap_modal_open = s.rom_needed_open = s.match_found_shown = s.match_found_open = true;
  s.swap_seat = 3;
  std::snprintf(s.swap_name, sizeof s.swap_name, "Bo");
  build_with(TRELVANE_CART);
  EXPECT_FALSE(s.swap_modal_open || s.rom_needed_open || s.match_found_shown || s.match_found_open);
  EXPECT_EQ(s.swap_seat, -1);
  EXPECT_STREQ(s.swap_name, "");
}

TEST_F(Lobby, StartRefusedKeepsTheRoom) {
  LauncherModel* m = model_.get();
  table_.start_match = [](void*, LauncherSettings*) { return 3; };
  EXPECT_FALSE(netplay_start_match(m));
  EXPECT_STREQ(lobby_state().netplay_status,
               "Could not start lobby (need at least two players, or server rejected start).");
  EXPECT_EQ(m->outcome, 0);
}

// A mod manager whose features need files: "pk.a" feature "f1" needs a base ROM (not chosen) and music (chosen),
// "f2" needs the base ROM again and a voice pack; "pk.z" feature "f9" (a disabled plan entry) needs another file.
struct PlanResource {
  const char* package;
  const char* feature;
  const char* label;
  int required, satisfied;
};
constexpr PlanResource kPlanResources[] = {
    {"pk.a", "f1", "Base ROM", 1, 0},   {"pk.a", "f1", "Music", 1, 1},      {"pk.a", "f1", "Extras", 0, 0},
    {"pk.a", "f2", "Base ROM", 1, 0},   {"pk.a", "f2", "Voice pack", 1, 0}, {"pk.z", "f9", "Never asked", 1, 0}};
std::vector<const PlanResource*> plan_resources(const char* package, const char* feature) {
  std::vector<const PlanResource*> out;
  for (const PlanResource& r : kPlanResources)
    if (std::strcmp(r.package, package) == 0 && std::strcmp(r.feature, feature) == 0) out.push_back(&r);
  return out;
}

// The room view's seats, readiness and mod-plan files gate PLAY; the host and the local player are never listed.
TEST_F(Lobby, RoomViewSeatsReadinessAndModPlanFiles) {
  LauncherModel* m = model_.get();
  ModHostOps mods{};
  mods.resource_count = [](void*, const char* p, const char* f) { return static_cast<int>(plan_resources(p, f).size()); };
  mods.resource_info = [](void*, const char* p, const char* f, int i, ModResource* out) {
    const std::vector<const PlanResource*> list = plan_resources(p, f);
    if (i < 0 || i >= static_cast<int>(list.size())) return 0;
    std::snprintf(out->label, sizeof out->label, "%s", list[i]->label);
    out->required = list[i]->required;
    out->satisfied = list[i]->satisfied;
    return 1;
  };
  table_.mod_plan_count = [](void*) { return 2; };
  table_.get_mod_plan_entry = [](void*, int i, ModPlanEntry* e) {
    std::snprintf(e->package_id, sizeof e->package_id, "%s", i == 0 ? "pk.a" : "pk.z");
    std::snprintf(e->features, sizeof e->features, "%s", i == 0 ? "f1,,f2" : "f9");
    e->enabled = i == 0;
    return 1;
  };
  fake_.in_room = fake_.host = true;
  RoomMember guest = FakeNetplay::member(1, "Bo", false, false, 30);
  guest.mods_checked = 1;
  guest.files_missing = 2;
  std::snprintf(guest.files, sizeof guest.files, "pk.a/f1;pk.b/nofiles;bad;pk.a/f2");
  RoomMember local = FakeNetplay::member(0, "Ada", true, true, -1);
  local.mods_checked = 1;
  local.files_missing = 1;  // the host: never listed
  RoomMember far = FakeNetplay::member(9, "Far", false, false, 5);  // no such seat
  RoomMember late = FakeNetplay::member(3, "Cy", false, false, 5);
  late.ready = 0;
  fake_.members = {local, guest, far, late};
  lobby_state().room_players = 4;

  RoomView v;
  room_view_build(m, &v);
  EXPECT_EQ(v.seat_count, 4);
  EXPECT_EQ(v.seated, 3) << "seat 9 is dropped";
  EXPECT_EQ(v.not_ready, 1);
  EXPECT_STREQ(v.not_ready_names, "Cy");
  EXPECT_EQ(v.needs_files, 1);
  EXPECT_STREQ(v.needs_files_text, "Bo (f1, nofiles, f2)") << "without the mod manager the features stand for files";
  EXPECT_EQ(v.missing_plan_files, 0) << "no mod manager: no plan files";

  m->mods = &mods;
  room_view_build(m, &v);
  EXPECT_EQ(v.needs_files, 1);
  EXPECT_STREQ(v.needs_files_text, "Bo (Base ROM, Music, nofiles, Voice pack)");
  EXPECT_EQ(v.missing_plan_files, 2);
  EXPECT_STREQ(v.missing_plan_labels, "Base ROM, Voice pack") << "unique by label, disabled entries left out";
  EXPECT_EQ(mod_files_text(m, "pk.a/f1;pk.a/f1"), "Base ROM, Music");
  EXPECT_FALSE(room_view_can_start(v));
  EXPECT_EQ(hook("play"), 0) << "PLAY waits for the files";

  // Everyone ready, nothing missing: PLAY may start.
  mods.resource_count = [](void*, const char*, const char*) { return 0; };
  fake_.members = {local, FakeNetplay::member(1, "Bo", false, false, 30)};
  room_view_build(m, &v);
  EXPECT_EQ(v.seated, 2);
  EXPECT_TRUE(room_view_can_start(v));
  m->mods = nullptr;

  // No seat count anywhere and a host that reports one player: two seats.
  lobby_state().room_players = 0;
  table_.lobby_player_count = nullptr;
  model_->players = 1;
  room_view_build(m, &v);
  EXPECT_EQ(v.seat_count, 2);
}

// The room's mods are applied before the launch is taken: a refusal shows the mod manager's reason and leaves the
// launch pending; once they apply, the record reaches the settings.
TEST_F(Lobby, LaunchAppliesTheRoomsModsFirst) {
  LauncherModel* m = model_.get();
  struct Mods {
    int answer = 0;
    std::string image;
  } state;
  ModHostOps mods{};
  mods.user = &state;
  mods.netplay_apply = [](void* u, const char* image) {
    static_cast<Mods*>(u)->image = image;
    return static_cast<Mods*>(u)->answer;
  };
  mods.last_error = [](void*) -> const char* { return "Voice pack is missing."; };
  m->mods = &mods;
  fake_.launch = MatchLaunch{};
  fake_.launch.enabled = 1;
  fake_.launch.input_delay = 5;
  fake_.launch_pending = true;
  netplay_launch(m);
  EXPECT_STREQ(lobby_state().netplay_status, "Cannot start: Voice pack is missing.");
  EXPECT_STREQ(m->mod_status, "Voice pack is missing.");
  EXPECT_EQ(state.image, m->selected_image.path);
  EXPECT_TRUE(fake_.launch_pending) << "not acknowledged";
  EXPECT_EQ(m->outcome, 0);
  state.answer = 1;
  netplay_launch(m);
  EXPECT_FALSE(fake_.launch_pending);
  EXPECT_EQ(m->outcome, 1);
  EXPECT_EQ(m->settings.match_launch[144], 5);
  m->mods = nullptr;
}

}  // namespace
