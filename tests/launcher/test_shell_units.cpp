// Launcher shell pieces that need no window: the window-size file, profiles and normalisation, the netplay
// refusal, path helpers, bounds arithmetic, script parsing, emoji clusters, picker filters and the PLAY gate's
// image check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/content_fixture.h"
#include "launcher/fake_mod_host.h"
#include "loomkit/content/content.h"
#include "loomkit/shell/mod_host.h"
#include "loomkit/input/input.h"
#include "loomkit/netplay/netplay.h"
#include "loomkit/shell/shell_private.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary so that line ends and escapes can be compared byte for byte. A path that cannot
// be opened gives an empty string and no error, so a comparison with non-empty text also fails
// when the file was never written.
std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The two values are judged apart: with width 199 the read as a whole fails, yet the height still
// comes back as 900. Blanks, a tab or a carriage return may follow a number, but a letter, a
// leading plus sign or a leading blank spoils it. 16384 is accepted while 16385 and 199 are not.
TEST(LauncherWindowIni, ValuesCountOnlyInRangeAndFollowedByBlanks) {
  TempFolder d;
  struct Case {
    const char* text;
    bool ok;
    int w, h;
  } cases[] = {{"logical_width=1200\nlogical_height=900\n", true, 1200, 900},
               {"# c\nlogical_width=1200 \t\r\nlogical_height=16384\n", true, 1200, 16384},
               {"logical_width=199\nlogical_height=900\n", false, 0, 900},
               {"logical_width=1200a\nlogical_height=900\n", false, 0, 900},
               {"logical_width=16385\nlogical_height=900\n", false, 0, 900},
               {"logical_width=+1200\nlogical_height= 900\n", false, 0, 0},
               {"logical_height=900\n", false, 0, 900}};
  for (const auto& c : cases) {
    // Starting at -1 shows that the reader writes both outputs itself: a refused or absent value
    // has to come back as 0, not as whatever the caller had there.
    int w = -1, h = -1;
    EXPECT_EQ(launcher_window_ini_read(d.file("launcher-window.ini", c.text).c_str(), &w, &h), c.ok) << c.text;
    EXPECT_EQ(w, c.w) << c.text;
    EXPECT_EQ(h, c.h) << c.text;
  }
  // These stay uninitialised, so after the call for the absent file only the return value may be
  // looked at.
  int w, h;
  EXPECT_FALSE(launcher_window_ini_read((d / "missing.ini").c_str(), &w, &h));
}

// The name is compared without regard to case, but a known word at its start is not enough:
// "GENESIS 2" falls through to the snes profile. The loop runs while bios_needed is still 0, which
// is why a null name ends at snes as well.
TEST(ConsoleProfiles, SystemNameChoosesTheProfile) {
  HostDescription h{};
  struct Case {
    const char* name;
    const char* key;
  } cases[] = {{"sega genesis", "genesis"}, {"SEGA 32X", "genesis"}, {"GENESIS 2", "snes"},
               {"PlayStation", "psx"},      {"NINTENDO WII", "wii"}, {nullptr, "snes"}};
  for (const auto& c : cases) {
    h.system_name = c.name;
    EXPECT_STREQ(console_profile_find(&h)->key, c.key) << (c.name ? c.name : "(null)");
  }
  // With a name that matches nothing, the need for a BIOS decides: the same kind of unknown name
  // that gave snes above now gives psx. A null host gives snes and is not dereferenced.
  h.system_name = "unknown";
  h.bios_needed = 1;
  EXPECT_STREQ(console_profile_find(&h)->key, "psx");
  EXPECT_STREQ(console_profile_find(nullptr)->key, "snes");
  const ConsoleProfile* g = console_profile_by_key("genesis");
  // Has to be an ASSERT, because the lines below read through the pointer. Index 11 is the last of
  // the 12 buttons checked just before it.
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->button_count, 12);
  EXPECT_STREQ(g->buttons[11].name, "Mode");
  EXPECT_EQ(g->pad_type_count, 2);
  // The console tests ignore case and accept the name without its blank, but an abbreviation such
  // as "gc" or an empty name does not count.
  EXPECT_TRUE(console_is_wii("NintendoWii"));
  EXPECT_TRUE(console_is_saturn("SeGa SaTuRn"));
  EXPECT_FALSE(console_is_gamecube("gc"));
  EXPECT_FALSE(console_is_gamecube(""));
}

// Feeds the model values that its pages cannot show, checks what each is turned into, and then
// checks that the caller's record gets back the player's changes alone. The order matters: the
// baseline has to be copied after launcher_model_init has corrected the settings and before
// anything is edited.
TEST(LauncherModel, NormalisesWhatThePagesOffer) {
  const HostDescription h = genesis_fixture_host();
  LauncherSettings s{};
  s.rewind_depth = 60;
  s.rewind_interval = 6;
  s.pad_type[0] = 1;
  // The genesis profile has two pad types, so 0 and 1 are valid. The 5 becomes 0, while the 1 for
  // the first player stays.
  s.pad_type[1] = 5;
  s.widescreen_cells = 0;
  s.window_width = 1000;
  // Both filters are switched on here and cannot stay so together: after the init the sharp one is
  // expected to be off.
  s.sharp_filter = 1;
  s.linear_filtering = 1;
  s.run_ahead = 9;
  s.record_replay = 1;
  s.netplay_view_size = 3;  // no lobby views here
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), &s, &h, "");
  EXPECT_STREQ(m->profile->key, "genesis");
  EXPECT_EQ(m->players, 2);
  EXPECT_EQ(m->settings.rewind_depth, 60);  // shown as the host runs them, though not among the steps offered
  EXPECT_EQ(m->settings.rewind_interval, 6);
  EXPECT_EQ(m->settings.pad_type[0], 1);
  EXPECT_EQ(m->settings.pad_type[1], 0);
  EXPECT_EQ(m->settings.widescreen_cells, 8);
  EXPECT_EQ(m->settings.window_width, 960);
  EXPECT_EQ(m->settings.sharp_filter, 0);
  EXPECT_EQ(m->settings.run_ahead, 4);
  EXPECT_EQ(m->settings.record_replay, 0);
  EXPECT_EQ(m->settings.netplay_view_size, 0);
  EXPECT_FALSE(m->selected_image.has_image);
  // What goes back to the caller: only what the player changed. The corrections made for the pages do not
  // reach it (the caller's pad type 5, width 1000 and run-ahead 9 stay), a changed value does, value by value.
  const LauncherSettings baseline = m->settings;
  // The caller's copy still holds the uncorrected values. Because m->settings and the baseline are
  // equal at this point, the write-back finds no difference and returns 0, and the copy stays byte
  // for byte what it was.
  LauncherSettings caller = s;
  EXPECT_EQ(launcher_settings_write_back(&caller, m->settings, baseline), 0);
  EXPECT_EQ(std::memcmp(&caller, &s, sizeof s), 0);
  m->settings.rewind_depth = 100;
  m->settings.pad_type[1] = 1;
  std::snprintf(m->settings.guid[1], sizeof m->settings.guid[1], "%s", "03000000");
  // The result is the number of values copied: the rewind depth, the second pad type and the
  // second guid make 3. The second pad type goes from the caller's 5 to 1 because the player moved
  // it from the corrected 0, while the window width stays 1000 because settings and baseline both
  // say 960.
  EXPECT_EQ(launcher_settings_write_back(&caller, m->settings, baseline), 3);
  EXPECT_EQ(caller.rewind_depth, 100);
  EXPECT_EQ(caller.rewind_interval, 6);
  EXPECT_EQ(caller.pad_type[0], 1);
  EXPECT_EQ(caller.pad_type[1], 1);
  EXPECT_STREQ(caller.guid[1], "03000000");
  EXPECT_EQ(caller.window_width, 1000);
  EXPECT_EQ(caller.run_ahead, 9);
  EXPECT_STREQ(m->input_label[0][0], "Up");
  EXPECT_STREQ(m->input_label[1][0], "(unbound)");
  // A count of 0 means the host gave none and becomes 2, a negative count is raised to 1, and 12
  // is held to 2. The same model is initialised again in each round, so no state of the round
  // before may show through.
  for (int players : {0, -3, 12}) {
    HostDescription p = h;
    p.host_players = players;
    p.system_name = "SUPER NINTENDO";
    launcher_model_init(m.get(), &s, &p, nullptr);
    EXPECT_EQ(m->players, players == 0 ? 2 : (players < 0 ? 1 : 2)) << players;
  }
  // Settings, host and image path may all be null at once; the model then falls back to general
  // wording for the title and the medium.
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  EXPECT_STREQ(m->title, "Unknown Game");
  EXPECT_STREQ(m->media_noun, "ROM");
}

// Checks the table of values that the write-back walks through. A field added to LauncherSettings
// without an entry in the table would otherwise never reach the caller, and nothing else here
// would notice it.
TEST(LauncherModel, WriteBackKnowsEveryValueOfTheRecord) {
  // The values lie in field order without overlap, and only alignment padding is left between them.
  size_t end = 0;
  for (const SettingsValue& v : launcher_settings_values()) {
    // Asserted before the subtraction below, since the offsets are unsigned: an overlap would wrap
    // to a huge gap. A gap of 4 bytes or more is taken as a field without an entry; a smaller one
    // can be alignment padding.
    ASSERT_GE(v.offset, end);
    EXPECT_LT(v.offset - end, 4u) << "a field is missing before offset " << v.offset;
    end = v.offset + v.size;
  }
  EXPECT_LE(sizeof(LauncherSettings) - end, 3u);
  // Every value changed alone goes back alone.
  LauncherSettings was{}, caller{};
  for (const SettingsValue& v : launcher_settings_values()) {
    LauncherSettings now{};
    // Sets the last byte of the value, not the first. In a text field such as guid that byte lies
    // behind the terminator of an empty string, so the write-back has to compare and copy the full
    // size; a string comparison would see no change.
    reinterpret_cast<unsigned char*>(&now)[v.offset + v.size - 1] = 1;
    // Cleared in each round, or the byte copied in the round before would remain and the
    // comparison of whole records would fail.
    caller = LauncherSettings{};
    ASSERT_EQ(launcher_settings_write_back(&caller, now, was), 1) << v.offset;
    EXPECT_EQ(std::memcmp(&caller, &now, sizeof now), 0) << v.offset;
  }
}

TEST(NetplayHandoff, RefusalWritesAnEscapedStatusFile) {
  // Quotes and backslashes get a backslash in front, while the tab and the newline each turn into
  // a blank. That is why the expected text has a blank before its closing quote: it stands for the
  // final newline of the reason.
  EXPECT_EQ(netplay_refusal_status("a \"q\" \\ b\tc\n"), "{\"ok\":false,\"why\":\"a \\\"q\\\" \\\\ b c \"}\n");
  TempFolder d;
  const std::string record = d.file("launch.json", "{}");
  // The path of the launch record travels in this environment variable, and the answer goes to a
  // file of the same name with ".status" added.
  setenv("RECOMP_NETPLAY_LAUNCH", record.c_str(), 1);
  int code = -1;
  LauncherSettings s{};
  // A nonzero return means that a hand-off was asked for and has been dealt with, whether taken or
  // refused; the exit code tells which. There is no host here, hence no match service that could
  // accept the record, so the outcome is a refusal.
  EXPECT_NE(netplay_launch_handoff(&s, nullptr, nullptr, &code), 0);
  EXPECT_EQ(code, kLauncherRefused) << "a refusal is not a success";
  // The variable is set to empty rather than removed: EXPECT_STREQ would fail on the null that
  // getenv returns for an unset name.
  EXPECT_STREQ(std::getenv("RECOMP_NETPLAY_LAUNCH"), "");
  EXPECT_EQ(read_all(record + ".status"),
            netplay_refusal_status(
                "this build of the game cannot start a match it did not negotiate itself; update the game"));
  EXPECT_EQ(netplay_launch_handoff(&s, nullptr, nullptr, &code), 0);  // the variable was cleared
  unsetenv("RECOMP_NETPLAY_LAUNCH");
}

// A host's match service for the hand-off: how it answers the record, the match poll and the mods.
struct HandoffHost {
  const char* refusal = nullptr;  // accept answers nonzero with this reason
  // When false, poll_launch answers 0, and last_error supplies the text that is added to the
  // refusal. The cases below fill this struct by position, so a change in the order of its fields
  // would silently give them another meaning.
  bool settled = true;
  const char* error = "";
  // Returned by the mods callback as it stands. Nonzero means that the mods were cleared; 0 makes
  // the launcher refuse the match.
  int mods_answer = 1;
  // Holds the callbacks in the order they ran, each with the text it was given, so that a case can
  // check the sequence as well as the outcome.
  std::vector<std::string> calls;
};

TEST(NetplayHandoff, TheHostsMatchIsTakenOrRefusedWithItsReason) {
  // The callbacks are plain function pointers, so their lambdas cannot capture. They reach the
  // current case through this static pointer, which the loop sets before each hand-off.
  static HandoffHost* g = nullptr;
  NetplayInterface api{};
  // Mind the direction of the answer: 0 accepts the record here, whereas poll_launch and
  // netplay_apply report success with 1. An empty refusal text still refuses, since only a null
  // pointer means acceptance; the launcher then words the reason itself.
  api.accept_launch_record = [](void*, const char* record, char* reason, int size) {
    g->calls.push_back(std::string("accept ") + record);
    if (!g->refusal) return 0;
    std::snprintf(reason, static_cast<size_t>(size), "%s", g->refusal);
    return 1;
  };
  // Fills the match only once it is settled, so an unsettled case leaves the launcher's record
  // untouched. Session 77 and seat 1 are looked for again in the settings afterwards.
  api.poll_launch = [](void*, MatchLaunch* out) {
    if (!g->settled) return 0;
    out->enabled = 1;
    out->seat = 1;
    out->session = 77;
    return 1;
  };
  api.ack_launch = [](void*) { g->calls.push_back("ack"); };
  api.last_error = [](void*) { return g->error; };
  ModHostOps mods{};
  mods.netplay_apply = [](void*, const char* image) {
    g->calls.push_back(std::string("mods ") + image);
    return g->mods_answer;
  };
  HostDescription h = genesis_fixture_host();
  h.netplay = &api;
  h.mods = &mods;
  TempFolder d;
  // One record holds text that has to reach the host unchanged, the other has no bytes at all. The
  // third path below is never created, which separates an unreadable record from an empty one.
  const std::string record = d.file("launch.json", "{\"match\":77}"), empty = d.file("empty.json", "");
  const std::string missing = d / "none.json";
  struct Case {
    const char* name;
    std::string path;
    HandoffHost host;
    std::string why;  // empty: taken
    std::string image = "/roms/game.bin";
  } cases[] = {
      {"taken", record, {}, ""},
      {"refused", record, {"seat \"2\" is taken"}, "seat \"2\" is taken"},
      {"refused silently", record, {""}, "the game refused the launch record"},
      {"unsettled", record, {nullptr, false, "room closed"}, "the game could not settle the match: room closed"},
      {"unsettled silently", record, {nullptr, false, ""}, "the game could not settle the match"},
      {"mods", record, {nullptr, true, "", 0}, "the game's mods could not be cleared for the match"},
      {"empty record", empty, {}, "the launch record " + empty + " is empty or too large"},
      {"missing record", missing, {}, "cannot read the launch record " + missing},
      {"image path too long to hand over", record, {}, "the game image path is too long to hand over",
       "/" + std::string(599, 'r')},
  };
  // The cases are not const, because the callbacks append to the calls of the case that g points
  // to.
  for (Case& c : cases) {
    g = &c.host;
    // Most cases share one record path and therefore one status file. Without this removal the
    // answer of an earlier case could pass for the answer of this one.
    fs::remove(c.path + ".status");
    setenv("RECOMP_NETPLAY_LAUNCH", c.path.c_str(), 1);
    LauncherSettings s{};
    int code = -1;
    EXPECT_NE(netplay_launch_handoff(&s, &h, c.image.c_str(), &code), 0) << c.name;
    // The settings carry the match as raw bytes in match_launch, read here through the type they
    // hold. The settings start zeroed, so after a refusal enabled has to be 0 still.
    const MatchLaunch* taken = reinterpret_cast<const MatchLaunch*>(s.match_launch);
    if (c.why.empty()) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(read_all(c.path + ".status"), "{\"ok\":true}\n");
      EXPECT_EQ(taken->session, 77u);
      EXPECT_EQ(taken->seat, 1);
      EXPECT_STREQ(launcher_result_image_path(), "/roms/game.bin");
      // The order is part of the contract: the host takes the record, the mods are cleared for the
      // image, and only then is the launch acknowledged. An acknowledgement before the mods step
      // would confirm a match that can still be refused.
      EXPECT_EQ(c.host.calls, (std::vector<std::string>{"accept {\"match\":77}", "mods /roms/game.bin", "ack"}));
    } else {
      EXPECT_EQ(code, kLauncherRefused) << c.name;
      EXPECT_EQ(read_all(c.path + ".status"), netplay_refusal_status(c.why.c_str())) << c.name;
      EXPECT_EQ(taken->enabled, 0) << c.name;
      // No refusal may be acknowledged, including the one where the host had already accepted the
      // record and settled the match but the mods could not be cleared.
      EXPECT_EQ(std::count(c.host.calls.begin(), c.host.calls.end(), "ack"), 0) << c.name;
    }
  }
  unsetenv("RECOMP_NETPLAY_LAUNCH");
}

TEST(PathHelpers, AssetsFolderFileUrlsChildNamesAndCoverOrder) {
  TempFolder d;
  fs::create_directories(d / "base/assets");
  char out[4096];
  // The trailing slashes have to be dropped before "assets" is joined on, or the result would hold
  // a run of slashes. The return value is the length of the text written.
  const std::string base = (d / "base") + "//";
  const int n = launcher_assets_dir(base.c_str(), out, sizeof out);
  EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
  EXPECT_EQ(std::string(out), (d / "base") + "/assets");
  // With the folder gone, a fresh look at the disk could not find it, so the same answer below
  // proves that it comes from memory. An empty base gives 0.
  fs::remove_all(d / "base/assets");
  launcher_assets_dir(base.c_str(), out, sizeof out);  // cached answer
  EXPECT_EQ(std::string(out), (d / "base") + "/assets");
  EXPECT_EQ(launcher_assets_dir("", out, sizeof out), 0);
  // The slashes stay, while the blank, "#" and "%" are escaped; a bare "#" would otherwise begin a
  // fragment and a bare "%" would be read as an escape. A path that starts with two backslashes
  // puts its server name in the host place of the URL, and text beyond ASCII is escaped byte by
  // byte.
  EXPECT_EQ(path_to_file_url("/games/My Roms/#1%.bin"), "file:///games/My%20Roms/%231%25.bin");
  EXPECT_EQ(path_to_file_url("\\\\server\\share\\x"), "file://server/share/x");
  EXPECT_EQ(path_to_file_url("/a/\xC3\xA9"), "file:///a/%C3%A9");
  // An empty result means that the name was refused. A leading dot, a slash, a blank and a length
  // of 65 are each enough for that; a dash, an underscore and a dot inside the name are fine.
  EXPECT_EQ(launcher_safe_child_path("/tmp", ".hidden"), "");
  EXPECT_EQ(launcher_safe_child_path("/tmp", "a/b"), "");
  EXPECT_EQ(launcher_safe_child_path("/tmp", "a b"), "");
  EXPECT_EQ(launcher_safe_child_path("/tmp", std::string(65, 'a').c_str()), "");
  EXPECT_EQ(launcher_safe_child_path("/tmp", "cover-front_1.png"), "/tmp/cover-front_1.png");
  std::vector<std::string> covers = {"/c/spine.jpg", "/c/disc1.jpg", "/c/back.jpg", "/c/front.jpg"};
  // The words in the file names set the order, front before back before disc before spine. Sorting
  // by the alphabet would put back.jpg first.
  std::sort(covers.begin(), covers.end(), cover_sort_compare);
  EXPECT_EQ(covers, (std::vector<std::string>{"/c/front.jpg", "/c/back.jpg", "/c/disc1.jpg", "/c/spine.jpg"}));
  std::string url, error;
  EXPECT_FALSE(picker_check_folder("", &url, &error));
  EXPECT_EQ(error, "No folder selected.");
  EXPECT_FALSE(picker_check_folder((d / "nope").c_str(), &url, &error));
  EXPECT_EQ(error, "The selected folder does not exist.");
  EXPECT_TRUE(picker_check_folder(d.path.c_str(), &url, &error));
  EXPECT_EQ(url, path_to_file_url(d.path.c_str()));
  char key[600];
  // The key joins paths that mean the same image: backslashes become slashes, letters become lower
  // case, and only the last extension goes. "C:\Games\Disc.One.CUE" therefore keeps ".one" and is
  // 17 characters long. In "/x/.hidden" the dot begins the name and is no extension, so all 10
  // characters stay.
  EXPECT_EQ(image_path_key("C:\\Games\\Disc.One.CUE", key, sizeof key), 17);
  EXPECT_STREQ(key, "c:/games/disc.one");
  EXPECT_EQ(image_path_key("/x/.hidden", key, sizeof key), 10);
}

// The expected sizes leave 64 pixels of the height free and keep the proportions. For 1280x720
// that is 720 - 64 = 656 high and 1100 * 656 / 880 = 820 wide; for 640x480 it is 416 and 520. With
// 1080 there is room for all 880. A 64x64 screen would leave no height, and the wanted size stays
// as it was.
TEST(UsableBounds, ShrinksToTheRoomWithFloors) {
  struct Case {
    const char* bounds;
    int w, h, want_w, want_h;
  } cases[] = {{"1280x720", 1100, 880, 820, 656},
               {"1920x1080", 1100, 880, 1100, 880},
               {"800x600", 1100, 880, 670, 536},
               {"640x480", 1100, 880, 520, 416},
               {"64x64", 1100, 880, 1100, 880}};
  for (const auto& c : cases) {
    // The variable stands in for the screen's bounds, so the sums can be checked without a
    // display. It has to be removed after the loop, or later tests in this process would see the
    // last value.
    setenv("LNG_FORCE_USABLE_BOUNDS", c.bounds, 1);
    int w = c.w, h = c.h;
    launcher_usable_bounds(&w, &h);
    EXPECT_EQ(w, c.want_w) << c.bounds;
    EXPECT_EQ(h, c.want_h) << c.bounds;
  }
  unsetenv("LNG_FORCE_USABLE_BOUNDS");
}

TEST(AutomationScript, SplitsCommandsAndKeepsAtMost64) {
  // Empty commands between semicolons do not count, and blanks in front of a command are skipped.
  // Blanks behind one are kept, as the "wait:2 " further down shows.
  launcher_script_parse(" ;;  quit");
  EXPECT_EQ(launcher_script_command_count(), 1);
  EXPECT_STREQ(launcher_script_command(0), "quit");
  std::string many;
  // Six commands more than are kept. The rest are dropped, and the count stays at 64.
  for (int i = 0; i < 70; ++i) many += "wait:1;";
  launcher_script_parse(many.c_str());
  EXPECT_EQ(launcher_script_command_count(), 64);
  launcher_script_parse("size:1280x720; wait:2 ;shot:a.png;quit");
  EXPECT_EQ(launcher_script_command_count(), 4);
  EXPECT_STREQ(launcher_script_command(1), "wait:2 ");
  // A text past the 2,047 characters kept: the command the cut goes through is dropped, never run cut.
  const struct {
    size_t spaces;
    std::vector<std::string> kept;
  } cuts[] = {{2016, {"wait:1", "shot:/f/picture.png", "quit"}},  // 2,047 characters: whole
              {2017, {"wait:1", "shot:/f/picture.png"}},
              {2030, {"wait:1"}},
              {2045, {}}};
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.spaces);
    // The commands take 31 characters, so 2016 blanks give exactly 2047. One blank more cuts into
    // "quit", which is dropped. With 2030 blanks 17 characters are left, "wait:1;shot:/f/pi", and
    // the shot must not run with that shortened path. With 2045 only "wa" is left and nothing is
    // kept.
    const std::string text = std::string(c.spaces, ' ') + "wait:1;shot:/f/picture.png;quit";
    testing::internal::CaptureStderr();
    launcher_script_parse(text.c_str());
    const std::string said = testing::internal::GetCapturedStderr();
    std::vector<std::string> kept;
    for (int i = 0; i < launcher_script_command_count(); ++i) kept.push_back(launcher_script_command(i));
    EXPECT_EQ(kept, c.kept);
    // Compares two truth values: the notice has to appear when the text is longer than 2047
    // characters and must be absent at exactly 2047.
    EXPECT_EQ(said.find("[dbg] script: " + std::to_string(text.size()) + " characters, at most 2047: the command cut "
                        "there and those after it are dropped\n") != std::string::npos,
              text.size() > 2047)
        << said;
  }
  // A null text clears the script, so no command is left over for another test to run.
  launcher_script_parse(nullptr);
  EXPECT_EQ(launcher_script_command_count(), 0);
  EXPECT_FALSE(launcher_script_logging());
}

TEST(AutomationScript, ModelVerbsReachThePagesCapturesAndJobs) {
  const HostDescription h = genesis_fixture_host();
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &h, nullptr);
  launcher_script_parse(
      "view:settings;caphk:21;caphk:3;import-save-source:0;wait-ready;content-import:music|/x|Music;quit");
  // Each call stands for one frame and runs at most one command; it returns true when it reaches
  // quit. The calls below therefore have to stay in step with the list of commands, and adding a
  // command means adding a call.
  EXPECT_FALSE(launcher_script_step(nullptr, m.get()));
  EXPECT_EQ(m->page, 1);
  EXPECT_FALSE(launcher_script_step(nullptr, m.get()));
  EXPECT_FALSE(m->hotkey_capture) << "only actions 0..20";
  EXPECT_FALSE(launcher_script_step(nullptr, m.get()));
  EXPECT_TRUE(m->hotkey_capture);
  EXPECT_EQ(m->hotkey_index, 3);
  EXPECT_FALSE(launcher_script_step(nullptr, m.get()));  // no save sources: refused, nothing changes
  EXPECT_EQ(m->current_source, 0);
  // While a job runs, wait-ready holds the script in its place, so three frames go by without
  // progress. The call after the flag is cleared uses up wait-ready itself, and the import comes
  // with the one after that.
  m->job_running = true;
  for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(launcher_script_step(nullptr, m.get()));
  m->job_running = false;
  EXPECT_FALSE(launcher_script_step(nullptr, m.get()));  // ready: goes on
  EXPECT_FALSE(launcher_script_step(nullptr, m.get()));  // no importer: the page stays
  EXPECT_EQ(m->page, 1);
  EXPECT_TRUE(launcher_script_step(nullptr, m.get()));
  // A run that ended with PLAY passes over the match wait, so the next run goes on after it.
  launcher_script_parse("netplay:wait-start;quit");
  // Without this call the script would still stand at the match wait. Passing over it makes quit
  // the next command, so the single step that follows already returns true.
  launcher_script_pass_wait_start();
  EXPECT_TRUE(launcher_script_step(nullptr, m.get()));
  launcher_script_parse(nullptr);
}

TEST(AutomationScript, ViewNamesTheirPages) {
  // Two importers that differ by the start and submit_review callbacks. The custom content page
  // opens for the one that has them; with the listing alone, or with no importer, the view command
  // leaves the page as it was.
  ContentImporterOps listing{};  // shows installed content only
  listing.installed_count = [](void*) { return 0; };
  ContentImporterOps importing = listing;
  importing.start = [](void*, const char*, const char*, const char*, const char*) { return 1; };
  importing.submit_review = [](void*, const ImportReviewRow*, int) { return 1; };
  struct Case {
    const char* command;
    const ContentImporterOps* importer;
    int page;  // after starting on page 1
  } cases[] = {
      {"view:dashboard", nullptr, 0},       {"view:controller", nullptr, 2},
      {"view:assist_tools", nullptr, 5},    {"view:credits", nullptr, 6},
      {"view:lobby", nullptr, 7},           {"view:netplay_mode", nullptr, 8},
      {"view:nowhere", nullptr, 1},         {"view:custom_content", nullptr, 1},
      {"view:custom_content", &listing, 1}, {"view:custom_content", &importing, 10},
  };
  auto m = std::make_unique<LauncherModel>();
  for (const Case& c : cases) {
    HostDescription h = genesis_fixture_host();
    h.content_importer = c.importer;
    launcher_model_init(m.get(), nullptr, &h, nullptr);
    // Set again for each command after the init, so that a refused view is seen as staying on page
    // 1 and not as a page left over from the case before.
    m->page = kPageSettings;
    launcher_script_parse(c.command);
    launcher_script_step(nullptr, m.get());
    EXPECT_EQ(m->page, c.page) << c.command;
  }
  launcher_script_parse(nullptr);
}

// Runs one script command on the model and returns what it printed.
std::string script_once(LauncherModel* m, const std::string& command) {
  // The script is parsed before the capture begins, so a notice printed by the parser would not be
  // part of the result. Clearing it afterwards keeps a command that has not finished from running
  // in a later step.
  launcher_script_parse(command.c_str());
  testing::internal::CaptureStderr();
  launcher_script_step(nullptr, m);
  launcher_script_parse(nullptr);
  return testing::internal::GetCapturedStderr();
}

TEST(AutomationScript, SaveImportWithoutARequestSaysSo) {
  const NativeSaveOps saves{};
  auto m = std::make_unique<LauncherModel>();
  // The saves table has no callbacks set, so no preview can be made from it. With the table
  // present the refusal is printed; without one the command stays silent. The comparison demands
  // both.
  for (const bool native : {true, false}) {
    HostDescription h = genesis_fixture_host();
    h.native_save_ops = native ? &saves : nullptr;
    launcher_model_init(m.get(), nullptr, &h, nullptr);
    const std::string printed = script_once(m.get(), "import-save:/saves/none.srm");
    EXPECT_EQ(printed.find("[dbg] Save preview refused") != std::string::npos, native) << printed;
  }
}

TEST(AutomationScript, PeripheralCommandsReachTheHostsRow) {
  // The number tells whether the kind needs an image. "Empty" is accepted with an empty path,
  // while "SD card" without one is refused before the host is asked.
  static constexpr PeripheralKind kKinds[2] = {{"Empty", 0}, {"SD card", 1}};
  // These are static because the attach callback is a plain function pointer and can reach only
  // names that need no capture. Static state outlives a run of the test, so the row is reset
  // below.
  static Peripheral rows[1];
  static int calls;
  static std::string seen;
  rows[0] = Peripheral{};
  rows[0].kinds = kKinds;
  rows[0].kind_count = 2;
  HostDescription h = genesis_fixture_host();
  h.peripherals = rows;
  h.peripheral_count = 1;
  h.attach_peripheral =
      [](void*, int row, const PeripheralRequest* q, char* error, size_t size) {
        // Counted apart from the text seen, so the test can tell a request that the host refused
        // from one that the launcher never passed on.
        ++calls;
        seen = std::to_string(row) + "," + std::to_string(q->kind) + "," + std::to_string(q->read_only) + "," + q->path;
        if (std::strstr(q->path, "locked")) std::snprintf(error, size, "The card is locked.");
        // The host accepts with 1 and refuses with 0 plus a message, which the launcher prints as
        // it stands. A path holding "locked" is the way to provoke the refusal.
        return std::strstr(q->path, "locked") ? 0 : 1;
      };
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &h, nullptr);
  // The command reads row, kind, read-only flag and path, split at commas, with the rest of the
  // text taken as the path. A path may therefore hold blanks, and an empty one still needs its
  // comma. Lines that break this form print nothing, while a well-formed request that lacks a
  // valid kind or image gets the message.
  struct Case {
    std::string command;
    std::string host_saw;  // empty: the host is not asked
    std::string printed;   // empty: nothing printed
  } cases[] = {
      {"peripheral:0,1,1,/cards/a b.img", "0,1,1,/cards/a b.img", "[dbg] peripheral: \n"},
      {"peripheral:0,0,0,", "0,0,0,", "[dbg] peripheral: \n"},
      {"peripheral:0,1,0,/cards/locked.img", "0,1,0,/cards/locked.img", "[dbg] peripheral: The card is locked.\n"},
      {"peripheral:0,1,0,", "", "[dbg] peripheral: Select a valid device and image first.\n"},
      {"peripheral:0,2,0,/x.img", "", "[dbg] peripheral: Select a valid device and image first.\n"},
      {"peripheral:1,0,0,", "", ""},  // no such device
      {"peripheral:-1,0,0,", "", ""},
      {"peripheral:0,0,2,", "", ""},                      // read-only is 0 or 1
      {"peripheral:0,0,0", "", ""},                       // no path part
      {"peripheral:0,1,0," + std::string(1024, 'p'), "",  // path too long: refused whole, said
       "[launcher] refused a path of 1024 bytes (at most 1023): " + std::string(64, 'p') + "...\n"},
  };
  for (const Case& c : cases) {
    calls = 0;
    seen.clear();
    EXPECT_EQ(script_once(m.get(), c.command), c.printed) << c.command;
    EXPECT_EQ(calls, c.host_saw.empty() ? 0 : 1) << c.command;
    EXPECT_EQ(seen, c.host_saw) << c.command;
  }
  // The second case attached kind 0 after the first had attached kind 1. The locked card that
  // followed was kind 1 again, and its refusal must not overwrite the stored request.
  EXPECT_EQ(rows[0].attached, 1);
  EXPECT_EQ(rows[0].current.kind, 0) << "the last accepted request is kept";
}

// The import callback writes both of these from the job's worker. The test reads them after
// prepare_job_wait and the closing poll, when the worker has ended.
int g_script_imports = 0;
std::string g_script_import_seen;
// Records its arguments in call order. Going by the expected text, the parameter called resource
// receives the path of the chosen file and the one called source receives the game image; the id
// of the resource comes in as n3.
int script_import(void*, const char* n1, const char* n2, const char* n3, const char* resource, const char* source,
                  PrepareProgressFn, PrepareJob*, char*, size_t) {
  ++g_script_imports;
  g_script_import_seen = std::string(n1) + "|" + n2 + "|" + n3 + "|" + resource + "|" + source;
  return 1;
}

TEST(AutomationScript, ModCommandsActOnTheSelectedFeature) {
  FakeMods& host = FakeMods::get();
  // The fake host is a single shared object, so features, log and refusals from other tests have
  // to be cleared before the two features are added. Their order counts: hd is index 0 and music
  // is index 1.
  host.reset();
  host.add_feature("pack", "hd", "HD art", "Visual", true);
  host.add_feature("pack", "music", "Music", "Audio", true).resources = {
      FakeMods::resource("tracks", "Tracks", "file", true)};
  // A copy, so the import callback is replaced for this test and the table of the shared fake
  // stays as it is. The model points to this local copy for the rest of the test.
  ModHostOps ops = host.ops;
  ops.content_import = script_import;
  const HostDescription h = genesis_fixture_host();
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &h, nullptr);
  m->mods = &ops;
  // The cases build on one another: mod-select changes which feature the following options go to.
  // The option name ends at the first colon, so "path:C:\art" has the value "C:\art". A text
  // without a second colon and a name of 96 characters never reach the host.
  struct Case {
    std::string command;
    std::string host_log;  // the host's last call, empty: none
    std::string printed;
  } cases[] = {
      {"mod-option:scale:2", "set pack/hd scale=2", ""},
      {"mod-option:path:C:\\art", "set pack/hd path=C:\\art", ""},  // the value keeps its colons
      {"mod-option:noseparator", "", ""},
      {"mod-option:" + std::string(96, 'n') + ":1", "", ""},
      {"mod-select:1", "", ""},
      {"mod-option:volume:9", "set pack/music volume=9", ""},
      {"mod-option:refused:1", "set pack/music refused=1", "Launcher script: mod option rejected: refused\n"},
      {"mod-select:7", "", ""},
      {"mod-option:volume:3", "", ""},  // no such feature
  };
  host.refuse = "set pack/music refused";
  for (const Case& c : cases) {
    // Emptied before each command, since the check looks at the last entry and an older call would
    // otherwise be taken for this one.
    host.log.clear();
    EXPECT_EQ(script_once(m.get(), c.command), c.printed) << c.command;
    EXPECT_EQ(host.log.empty() ? "" : host.log.back(), c.host_log) << c.command;
  }
  // The selection is stored without a check against the two features. It is the option command
  // that finds nothing at index 7 and leaves the host alone.
  EXPECT_EQ(m->mods_selected_feature, 7);

  // A resource import: only a resource the selected feature knows, and only over a game image.
  g_script_imports = 0;
  // Puts the selection back on the music feature, the one that knows "tracks". The import is then
  // tried without an image, with an unknown resource and finally with both in order, and only the
  // last starts a job.
  script_once(m.get(), "mod-select:1");
  script_once(m.get(), "resource-import:tracks:/res/tracks.zip");
  EXPECT_STREQ(m->mod_status, "Select your game image before importing content.");
  m->selected_image.has_image = true;
  std::snprintf(m->selected_image.path, sizeof m->selected_image.path, "/games/tale.md");
  // Takes the earlier message away, so the empty status below proves that the unknown resource is
  // passed over without a word.
  m->mod_status[0] = '\0';
  script_once(m.get(), "resource-import:other:/res/tracks.zip");
  EXPECT_FALSE(m->job_running);
  EXPECT_STREQ(m->mod_status, "");
  script_once(m.get(), "resource-import:tracks:/res/tracks.zip");
  ASSERT_TRUE(m->job_running);
  EXPECT_STREQ(m->job_title, "Importing game content");
  // The frame loop polls the import after render (not idle: no preparation ahead of PLAY).
  launcher_content_hooks()->after_render(m.get(), nullptr, false);  // starts the worker
  // Waits for the worker between the two polls. Without it the second poll could come while the
  // import still runs, and job_running might still be true.
  prepare_job_wait();
  launcher_content_hooks()->after_render(m.get(), nullptr, false);  // takes its end
  ASSERT_FALSE(m->job_running);
  EXPECT_EQ(g_script_imports, 1);
  EXPECT_EQ(g_script_import_seen, "pack|music|tracks|/res/tracks.zip|/games/tale.md");
}

TEST(AutomationScript, AssistCaptureArmsTheRowsThatTakeIt) {
  input_launcher_install();  // the capture verbs are the input area's
  static const char* const kNames[3] = {"Rewind", "Fast-forward", "Save state"};
  HostDescription h = genesis_fixture_host();
  h.shortcut_table = kNames;
  // Three rows, 0 to 2, so row 3 is the first one past the end.
  h.host_shortcut_count = 3;
  auto m = std::make_unique<LauncherModel>();
  // A nonzero assist_capture rules out keys for all rows, while the mask rules them out row by
  // row: the value 2 is bit 1, which blocks row 1 and leaves row 0 free. Pads can still be
  // captured when keys cannot. A command without its second number asks for keys.
  struct Case {
    const char* command;
    int32_t assist_capture, mask;
    int row;  // the row armed, -1 none
    bool pad;
  } cases[] = {
      {"capassist:1,0", 0, 0, 1, false},   {"capassist:2,1", 0, 0, 2, true},
      {"capassist:2", 0, 0, 2, false},     {"capassist:3,1", 0, 0, -1, false},  // past the rows
      {"capassist:-1,1", 0, 0, -1, false}, {"capassist:1,0", 1, 0, -1, false},  // keys are not captured for this host
      {"capassist:1,1", 1, 0, 1, true},    {"capassist:1,0", 0, 2, -1, false},  // nor for this row
      {"capassist:0,0", 0, 2, 0, false},
  };
  for (const Case& c : cases) {
    // Both limits are set in the host before the model is initialised from it.
    h.assist_capture = c.assist_capture;
    h.assist_capture_mask = c.mask;
    launcher_model_init(m.get(), nullptr, &h, nullptr);
    BindingCapture& capture = input_page_state().capture;
    // The capture belongs to the page state shared by the process. Without the reset a row armed
    // by the case before would look like a success in a case that expects none.
    capture = BindingCapture{};
    script_once(m.get(), c.command);
    EXPECT_EQ(capture.capture_active && capture.shortcut_capture, c.row >= 0) << c.command;
    if (c.row < 0) continue;
    EXPECT_EQ(capture.capture_input, c.row) << c.command;
    EXPECT_EQ(capture.capture_pad, c.pad) << c.command;
  }
  input_page_state().capture = BindingCapture{};
}

// Lengths are in bytes, and 0 means that the text begins with no emoji. The keycap with its
// selector is 1 + 3 + 3 = 7 bytes. A tag sequence counts as a whole only if the cancel tag closes
// it; otherwise the cluster ends after the 4 bytes of the flag.
TEST(EmojiClusters, SequencesByTheirRules) {
  struct Case {
    const char* text;
    size_t length;
  } cases[] = {
      {"1\xEF\xB8\x8F\xE2\x83\xA3", 7},                  // keycap with VS16
      {"1\xE2\x83\xA3", 4},                              // keycap
      {"1", 0},                                          // lone digit
      {"\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", 8},           // a flag pair
      {"\xE2\x9D\xA4", 0},                               // heart alone stays text
      {"\xE2\x9D\xA4\xEF\xB8\x8F", 6},                   // heart + VS16
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 8},           // thumbs up + skin tone
      {"\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2", 4},  // tags without the cancel tag
      {"\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF", 12},  // tags with the cancel tag
      {"a", 0}};
  for (const auto& c : cases) EXPECT_EQ(emoji_cluster_length(c.text, std::strlen(c.text)), c.length) << c.text;
  // Three flag letters of 4 bytes each. The first two form a pair of 8 bytes, and the third, left
  // without a partner, is a cluster of its own, so a caller that moves on by the returned length
  // ends exactly at byte 12.
  const char* three = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\xF0\x9F\x87\xAF";
  EXPECT_EQ(emoji_cluster_length(three, 12), 8u);
  EXPECT_EQ(emoji_cluster_length(three + 8, 4), 4u);
  uint32_t cp;
  // A lead byte without its continuation uses up one byte and gives the replacement character, so
  // a loop over damaged text still moves forward. Only an empty text gives 0.
  EXPECT_EQ(utf8_next_codepoint("\xC3", 1, &cp), 1u);
  EXPECT_EQ(cp, 0xFFFDu);
  EXPECT_EQ(utf8_next_codepoint("", 0, &cp), 0u);
}

TEST(EmojiGlyphs, TextRoundTripsThroughPrivateUseGlyphs) {
  emoji_set_pixel_size_for_tests(18);
  // Holds one simple emoji and one family of three joined by zero-width joiners, which has to come
  // back as a single sequence with its joiners in place.
  const char* name = "Ace \xF0\x9F\x98\x80 and \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7!";
  char glyphs[256], back[1024];
  emoji_text_to_glyphs(name, glyphs, sizeof glyphs);
  // Asked after a first conversion has been made. Without a colour font there are no glyphs to
  // check, so the test counts as skipped and not as failed.
  if (std::strcmp(emoji_backend_name(), "none") == 0) GTEST_SKIP() << "no colour emoji font installed";
  uint32_t cp;
  // Looks at the character straight after "Ace ", where the first emoji stood. It has to lie in
  // the range from kEmojiGlyphBase up to, but not including, base plus kEmojiGlyphMax.
  const char* p = std::strstr(glyphs, "Ace ") + 4;
  utf8_next_codepoint(p, std::strlen(p), &cp);
  EXPECT_GE(cp, kEmojiGlyphBase);
  EXPECT_LT(cp, kEmojiGlyphBase + kEmojiGlyphMax);
  emoji_glyphs_to_text(glyphs, back);
  EXPECT_STREQ(back, name);
  const int count = emoji_cache_count();
  emoji_text_to_glyphs(name, glyphs, sizeof glyphs);
  EXPECT_EQ(emoji_cache_count(), count);  // looked up, not made again
}

TEST(PickerFilters, ExtensionListAndCheck) {
  const char* rom[] = {"*.bin", "*.md", "*.gen", "*.smd", "*.68k"};
  char out[512];
  picker_build_filter(rom, 5, out);
  EXPECT_STREQ(out, ".bin, .md, .gen, .smd, .68k");
  // The two spellings of .bin differ only in case and are listed once. The bare "*" adds the
  // remark about other names, and further down it makes the check accept the .zip file as well.
  const char* mixed[] = {"*.bin", "*.BIN", "*"};
  picker_build_filter(mixed, 3, out);
  EXPECT_STREQ(out, ".bin (other filenames also shown)");
  picker_build_filter(nullptr, 0, out);
  EXPECT_STREQ(out, "Any file");
  picker_set_native_tool("");  // no dialog: the refusal goes to standard error only
  // The check takes a buffer it may write to: a fitting path is left alone, and a refused one is
  // emptied, so the caller cannot go on to use it. These have to be arrays, not string literals.
  char ok[64] = "/x/GAME.MD";
  EXPECT_EQ(picker_extension_message("t", rom, 5, ok), 0);
  EXPECT_STREQ(ok, "/x/GAME.MD");
  char bad[64] = "/x/game.zip";
  EXPECT_EQ(picker_extension_message("t", rom, 5, bad), 1);
  EXPECT_STREQ(bad, "");
  char any[64] = "/x/game.zip";
  EXPECT_EQ(picker_extension_message("t", mixed, 3, any), 0);
  char buf[16];
  // -1 says that no native dialog could be shown, which is different from a choice the user
  // cancelled. With no dialog the output buffer may even be null with size 0.
  EXPECT_EQ(picker_native_open("t", rom, 5, nullptr, buf, sizeof buf), -1);
  EXPECT_EQ(picker_native_open("t", rom, 5, nullptr, nullptr, 0), -1);
  picker_set_native_tool(nullptr);
}

TEST(GameImage, VerdictsFromTheHostsCrc) {
  TempFolder d;
  const std::string rom = d.file("game.bin", "123456789");
  HostDescription h = genesis_fixture_host();
  h.expected_crc32 = 0xCBF43926u;  // CRC-32 of "123456789"
  h.has_expected_crc32 = 1;
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &h, rom.c_str());
  EXPECT_EQ(m->selected_image.verdict, kVerdictVerified);
  EXPECT_TRUE(ready_to_play(m.get()));
  // The first request is taken and stays pending in play_request, which is why the same call right
  // after it returns 0.
  EXPECT_EQ(launcher_request_play(m.get()), 1);
  EXPECT_EQ(m->play_request, 1);
  EXPECT_EQ(launcher_request_play(m.get()), 0);  // a second request while one runs
  // Another ROM matches no known dump: not recognized, with the ROM the build needs named.
  select_game_image(m.get(), d.file("other.bin", "12345678X").c_str());
  EXPECT_EQ(m->selected_image.verdict, kVerdictUnknown);
  EXPECT_NE(std::strstr(m->selected_image.detail, "(CRC32 CBF43926)"), nullptr) << m->selected_image.detail;
  EXPECT_FALSE(ready_to_play(m.get()));
  char line[64];
  // Returns 2 where there are details to show along with the line; the other reasons checked in
  // the PlayButton test further down return 1.
  EXPECT_EQ(play_block_reason(m.get(), line, sizeof line), 2) << line;
  EXPECT_STREQ(line, "ROM not recognized");
  select_game_image(m.get(), (d / "missing.bin").c_str());
  EXPECT_EQ(m->selected_image.verdict, kVerdictUnreadable);
  EXPECT_FALSE(ready_to_play(m.get()));
  // A path that does not fit is refused whole, never cut to another file's name.
  select_game_image(m.get(), std::string(1100, 'a').c_str());
  EXPECT_EQ(m->selected_image.verdict, kVerdictUnreadable);
  EXPECT_STREQ(m->selected_image.path, "");
  EXPECT_FALSE(ready_to_play(m.get()));
  // Without an expected identity any image whose size was read may be played.
  h.has_expected_crc32 = 0;
  launcher_model_init(m.get(), nullptr, &h, (d / "other.bin").c_str());
  EXPECT_EQ(m->selected_image.verdict, kVerdictNotVerified);
  EXPECT_TRUE(ready_to_play(m.get()));
  // A locked image ignores any other path.
  m->image_locked = true;
  select_game_image(m.get(), rom.c_str());
  EXPECT_EQ(std::string(m->selected_image.path), d / "other.bin");
  // Eight bytes hold seven characters and the terminator. The text of eight characters is
  // therefore refused and the one of seven fits.
  char small[8];
  EXPECT_FALSE(launcher_copy_fits(small, sizeof small, "12345678"));
  EXPECT_TRUE(launcher_copy_fits(small, sizeof small, "1234567"));
}

TEST(LaunchJob, ProgressClampsAndJobsAreJoined) {
  LaunchJob job;
  launch_job_init(&job);
  // A value above 1 and one that is not a number both turn into -1, while 0.5 is stored as given.
  // The answer is 1 in all three cases, so a bad number does not stop the job.
  EXPECT_EQ(launch_job_progress(&job, 1.5f, "x"), 1);
  EXPECT_EQ(job.progress, -1);
  EXPECT_EQ(launch_job_progress(&job, std::nanf(""), "x"), 1);
  EXPECT_EQ(job.progress, -1);
  EXPECT_EQ(launch_job_progress(&job, 0.5f, "half"), 1);
  EXPECT_EQ(job.progress, 0.5f);
  ASSERT_TRUE(launch_job_begin(&job, [](void*, const char*) -> bool { throw std::runtime_error("boom"); }, nullptr,
                               nullptr, "arg", nullptr));
  // One job at a time: the first has been begun but not started, and that alone is enough to turn
  // the second down.
  EXPECT_FALSE(launch_job_begin(&job, [](void*, const char*) { return true; }, nullptr, nullptr, "", nullptr));
  launch_job_start(&job);
  // Called directly after the start, so it has to wait for the worker. An exception that leaves
  // the worker function ends up here as a failed job with the text of what(), and does not end the
  // process.
  ASSERT_TRUE(launch_job_finish(&job));
  EXPECT_FALSE(job.succeeded);
  EXPECT_STREQ(job.error_text, "boom");
  // Throws an int, which carries no message of its own, so the general sentence checked at the end
  // has to take its place. This job is also never finished by hand; destroying it has to do the
  // waiting.
  ASSERT_TRUE(launch_job_begin(&job, [](void*, const char*) -> bool { throw 7; }, nullptr, nullptr, "", nullptr));
  launch_job_start(&job);
  launch_job_destroy(&job);  // waits for the thread
  EXPECT_TRUE(job.done.load());
  EXPECT_STREQ(job.error_text, "The mod operation raised an exception.");
}

TEST(Pickers, EveryRequestIsAnsweredOnceAndASecondOneAnswersTheFirstWithNoPath) {
  picker_set_native_tool("");  // no desktop dialog: requests go to the built-in browser
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  std::vector<std::string> answers;
  auto record = [&answers](const char* tag) {
    return [&answers, tag](const char* path) { answers.push_back(std::string(tag) + (path ? path : "<none>")); };
  };
  picker_open_file(m.get(), "first", {"*.bin"}, "ROM", record("1:"));
  // The native tool is switched off, so the request moves to the built-in browser and remains open
  // there; the empty answers list shows that nobody has been answered yet.
  EXPECT_TRUE(native_picker_failed());
  EXPECT_TRUE(builtin_browser_open());
  EXPECT_TRUE(answers.empty());
  picker_save_file(m.get(), "second", {"*.mcd"}, "Card", record("2:"));
  EXPECT_EQ(answers, std::vector<std::string>{"1:<none>"});
  // The third request pushes out the second just as the second did the first, so one answer goes
  // out for each new request. The chosen path goes to the third alone, and the repeated finish
  // finds nobody left to answer.
  picker_select_folder(m.get(), "third", record("3:"));
  picker_builtin_finish("/tmp/chosen");
  picker_builtin_finish("/tmp/again");  // nothing pending any more
  EXPECT_EQ(answers, (std::vector<std::string>{"1:<none>", "2:<none>", "3:/tmp/chosen"}));
  EXPECT_FALSE(builtin_browser_open());
  picker_set_native_tool(nullptr);
}

TEST(AtomicWriter, ReplacesWholeOrLeavesTheOldFile) {
  TempFolder d;
  const std::string path = d.file("launcher-window.ini", "old contents\n");
  EXPECT_TRUE(launcher_write_file_atomic(path.c_str(), "new\n", 4));
  EXPECT_EQ(read_all(path), "new\n");
  // A target that cannot be replaced (a folder) keeps what is there and leaves no temporary behind.
  fs::create_directories(d / "folder");
  // A folder stands where the file should go, so the last step of the write must fail. The next
  // call fails earlier, because the parent folder does not exist.
  EXPECT_FALSE(launcher_write_file_atomic((d / "folder").c_str(), "x", 1));
  EXPECT_TRUE(fs::is_directory(d / "folder"));
  EXPECT_FALSE(launcher_write_file_atomic((d / "no/such/dir/f").c_str(), "x", 1));
  int files = 0;
  // Adds 1 for each regular file directly in the folder. The ini file is the only one expected; a
  // temporary left behind by a failed write would make the count 2.
  for (const auto& e : fs::directory_iterator(d.path)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

// Names come from the path below the shaders folder: "crt/Lottes.GLSLP" becomes "Crt Lottes", with
// dashes and underscores read as blanks and the words capitalised. The scan passes over folders
// that begin with an underscore, files that begin with a dot and other extensions. The list is
// sorted by name, so the preset used by index below is "Crt Easymode".
TEST(ShaderPresets, ScanNamesMatchesAndStores) {
  TempFolder d;
  fs::create_directories(d / "assets/shaders/crt");
  fs::create_directories(d / "assets/shaders/_wip");
  d.file("assets/shaders/crt/Lottes.GLSLP", "");
  d.file("assets/shaders/crt-easymode.glsl", "");
  d.file("assets/shaders/my_cool_shader.glslp", "");
  d.file("assets/shaders/_wip/test.glsl", "");
  d.file("assets/shaders/.hidden.glsl", "");
  d.file("assets/shaders/readme.txt", "");
  launcher_set_assets_folder(d.path.c_str());
  shader_presets_scan();
  std::vector<std::string> names;
  for (const ShaderPreset& p : shader_presets()) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Crt Easymode", "Crt Lottes", "My Cool Shader"}));
  EXPECT_TRUE(shader_preset_is_shader_file("a/b.GLSL"));
  // An extension with no name in front of it is no shader file, and only the last extension
  // counts, so ".glsl.txt" is refused too.
  EXPECT_FALSE(shader_preset_is_shader_file(".glsl"));
  EXPECT_FALSE(shader_preset_is_shader_file("shader.glsl.txt"));
  EXPECT_EQ(shader_preset_display_name("crt/lottes.glsl"), "Crt Lottes");
  // A stored path relative to the assets folder still names its preset (resolved through the asset path).
  ASSERT_FALSE(shader_presets().empty());
  EXPECT_TRUE(shader_preset_matches(shader_presets()[0], "assets/shaders/crt-easymode.glsl"));
  EXPECT_FALSE(shader_preset_matches(shader_presets()[0], ""));
  auto m = std::make_unique<LauncherModel>();
  HostDescription h{};
  h.shader_row = 1;
  const char* renderers[] = {"sdl", "opengl"};
  h.renderer_names = renderers;
  h.renderer_count = 2;
  launcher_model_init(m.get(), nullptr, &h, nullptr);
  // Choosing a shader also changes the settings it needs: the renderer moves to "opengl", index 1
  // in the host's list, and the output method to 2.
  shader_set_path(m.get(), "assets/shaders/crt-easymode.glsl");
  EXPECT_STREQ(m->settings.shader, "assets/shaders/crt-easymode.glsl");
  EXPECT_EQ(m->settings.output_method, 2);
  EXPECT_EQ(m->settings.renderer_index, 1);
  EXPECT_STREQ(m->settings.renderer, "opengl");
  // Leaves "sdl" as the only renderer on offer. With no "opengl" in the list the renderer name is
  // emptied.
  m->host.renderer_count = 1;
  shader_set_path(m.get(), "x.glsl");
  EXPECT_STREQ(m->settings.renderer, "");
  launcher_set_assets_folder(nullptr);
}

TEST(DiscSet, NamesOfOtherDiscsAndWhichImageAPathNames) {
  struct Case {
    const char* source;
    const char* word;
    bool spaced;
    int from, to;
    const char* out;  // null: no replacement
  } cases[] = {
      {"/g/Quest (Disc 1).cue", "disc", true, 1, 2, "/g/Quest (Disc 2).cue"},
      {"/g/Quest (Disc 1).cue", "disc", false, 1, 2, nullptr},  // the space is only allowed when spaced
      {"/g/quest_cd1.bin", "cd", false, 1, 3, "/g/quest_cd3.bin"},
      {"/g/Quest (Disc 10).cue", "disc", true, 1, 2, nullptr},  // 1 followed by another digit
      {"/g/DISC 1/Quest DISC 1.cue", "disc", true, 1, 2, "/g/DISC 2/Quest DISC 2.cue"},
  };
  for (const Case& c : cases) {
    char out[512];
    // Returns the length of the new name, or 0 when nothing was replaced. Each place where the
    // word and the number occur is changed, the folder as well as the file, and the word keeps its
    // case. "Disc 10" is not read as disc 1.
    const int n = disc_name_substitute(c.source, c.word, c.spaced, c.from, c.to, out);
    if (!c.out) {
      EXPECT_EQ(n, 0) << c.source;
    } else {
      EXPECT_GT(n, 0) << c.source;
      EXPECT_STREQ(out, c.out);
    }
  }
  char out[512];
  // The replacement is one character longer than the original: 505 + 7 = 512 characters, which
  // would leave no room for the terminator in the 512 bytes of out.
  EXPECT_EQ(disc_name_substitute((std::string(505, 'a') + "disc 1").c_str(), "disc", true, 1, 22, out), 0)
      << "a result over 511 characters is refused";

  TempFolder d;
  const std::string one = d.file("Quest (Disc 1).cue", "x"), two = d.file("Quest (Disc 2).cue", "x");
  const std::string three = d / "Quest (Disc 3).cue";  // missing
  const std::string expected_two = d / "elsewhere/Quest (Disc 2).cue";
  const DiscSetEntry set[] = {{one.c_str(), "Disc A", nullptr, 0},
                              {expected_two.c_str(), nullptr, "Quest (Disc 2).cue", 0},
                              {three.c_str(), nullptr, "Quest (Disc 3).cue", 0},
                              {"", nullptr, nullptr, 0}};
  HostDescription h{};
  h.system_name = "PLAYSTATION";
  h.disc_set = set;
  // More than the four entries that exist. The entry with the empty path ends the set, so the
  // count stops at 3 before anything behind the array is read.
  h.disc_set_count = 8;
  LauncherSettings s{};
  s.disc_index = 9;
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), &s, &h, nullptr);
  EXPECT_EQ(m->disc_count, 3) << "counted up to the first entry without a path";
  EXPECT_EQ(m->current_disc, 2) << "the stored index is held to the set";
  // Only the first disc exists at its given path. The second is on the disk, but its entry names a
  // folder that was never made.
  EXPECT_EQ(disc_set_present_count(m.get()), 1);
  EXPECT_EQ(disc_set_match_path(m.get(), (d / "QUEST (DISC 1).bin").c_str()), 0) << "same path up to the extension";
  EXPECT_EQ(disc_set_match_path(m.get(), "/other/Quest (Disc 3).chd"), 2) << "one stem matches";
  // The second disc lies beside the first, not where the host expects it; the third is nowhere.
  EXPECT_EQ(disc_set_locate_others(m.get()), 1);
  EXPECT_EQ(std::string(disc_set_path(m.get(), 1)), two);
  EXPECT_EQ(disc_set_present_count(m.get()), 2);
  disc_set_select(m.get(), 0);
  EXPECT_EQ(m->current_disc, 0);
  EXPECT_EQ(std::string(m->selected_image.path), one);
  // A chosen path for the current disc is selected; an SBI file without a handler is refused with the message.
  disc_set_set_path(m.get(), 0, two.c_str());
  EXPECT_EQ(std::string(m->selected_image.path), two);
  disc_set_set_path(m.get(), 2, "/g/Quest.sbi");
  EXPECT_STREQ(m->status_line, "Select a supported disc first, then select its matching SBI file.");
  EXPECT_EQ(std::string(disc_set_path(m.get(), 2)), three);
  // Start entries boot a set image by its number; choosing another disc drops an entry that boots one.
  disc_set_set_path(m.get(), 0, one.c_str());
  const ConsoleProfile* plain = m->profile;
  // The profile behind the model is const, so the test changes a copy and puts the old pointer
  // back before the end. The copy has to live as long as the model points to it.
  ConsoleProfile with_entries = *plain;
  with_entries.start_entries = 1;
  m->profile = &with_entries;
  // The second number is the disc the entry boots, counted from 1, and 0 means none. Entry 0 thus
  // selects disc 2, which is current_disc 1.
  m->start_entry[0] = {1, 2};
  m->start_entry[1] = {2, 0};
  m->start_entry[2] = {7, 0};
  m->start_entry_count = 3;
  // Switched on so that the check below can see that choosing a start entry turns the recording
  // off.
  m->settings.record_replay = 1;
  start_entry_choose(m.get(), 0);
  EXPECT_EQ(m->current_disc, 1);
  EXPECT_EQ(m->start_entry_selected, 0);
  EXPECT_EQ(m->settings.record_replay, 0);
  disc_set_select(m.get(), 0);
  EXPECT_EQ(m->start_entry_selected, -1) << "disc 1 chosen: the entry booting disc 2 is dropped";
  start_entry_choose(m.get(), 1);
  disc_set_select(m.get(), 1);
  EXPECT_EQ(m->start_entry_selected, 1) << "an entry that boots no disc stays";
  // Entry 1 is chosen first in each round, so the -1 afterwards is a real change. Index 2 exists
  // but is not accepted, 3 is the first one past the count, and -1 asks for none.
  for (const int n : {2, 3, -1}) {
    start_entry_choose(m.get(), 1);
    start_entry_choose(m.get(), n);
    EXPECT_EQ(m->start_entry_selected, -1) << "entry " << n;
  }
  m->profile = plain;
  start_entry_choose(m.get(), 1);
  EXPECT_EQ(m->start_entry_selected, -1) << "the profile offers no list";
}

}  // namespace

TEST(PlayButton, TooltipNamesTheFirstThingThatHoldsPlayBack) {
  TempFolder d;
  const std::string rom = d.file("game.bin", "123456789");
  // Has no callbacks. It only makes the host one with a content importer, so that the import state
  // is looked at.
  const ContentImporterOps importer{};
  struct Case {
    const char* what;
    bool image, job, bios_needed, bios_label, openbios, expected;
    int importer_state, verdict;
    const char* detail;
    int kind;
    const char* text;
  };
  // Several cases hold more than one reason and so fix the order: a missing BIOS comes before a
  // missing image, and a running job before the image's details. A wrong dump gives kind 1 even
  // with details present, whereas an unknown one gives kind 2.
  const Case cases[] = {
      {"no image", false, false, false, false, false, false, 0, -1, "", 1, "Select a valid ROM first"},
      {"review open", true, false, false, false, false, false, 4, -1, "", 1,
       "Complete or cancel the content review first."},
      {"importing", false, false, false, false, false, false, 1, -1, "", 1, "Wait for the current import to finish."},
      {"bios by name", true, false, true, true, false, false, 0, -1, "", 1, "Select the Boot ROM first"},
      {"bios, open one allowed", true, false, true, false, true, false, 0, -1, "", 1,
       "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."},
      {"bios", false, false, true, false, false, false, 0, -1, "", 1, "Select a valid BIOS first."},
      {"wrong dump before its details", true, false, false, false, false, true, 0, kVerdictWrong, "other dump", 1,
       "Select a verified ROM first"},
      {"job", true, true, false, false, false, false, 0, -1, "some detail", 1,
       "Wait for the current setup job to finish"},
      {"details", true, false, false, false, false, true, 0, kVerdictUnknown, "CRC32 1234", 2, "ROM not recognized"},
      {"nothing else", true, false, false, false, false, false, 0, kVerdictNotVerified, "", 1,
       "Select a valid ROM first"},
  };
  auto m = std::make_unique<LauncherModel>();
  for (const Case& c : cases) {
    HostDescription h = genesis_fixture_host();
    if (c.expected) {
      h.expected_crc32 = 0x12345678u;
      h.has_expected_crc32 = 1;
    }
    if (c.importer_state) h.content_importer = &importer;
    h.bios_needed = c.bios_needed;
    if (c.bios_label) h.bios_required_text = "Boot ROM";
    launcher_model_init(m.get(), nullptr, &h, c.image ? rom.c_str() : nullptr);
    // These fields are overwritten after the init, which would otherwise derive them from the host
    // and the small test file. A verdict of -1 leaves the one that the init found.
    m->import_status.state = c.importer_state;
    m->job_running = c.job;
    m->bios.open_bios_usable = c.openbios;
    if (c.bios_needed) m->bios.bios_ready = m->bios.found = false;  // no BIOS chosen yet
    if (c.verdict >= 0) m->selected_image.verdict = c.verdict;
    std::snprintf(m->selected_image.detail, sizeof m->selected_image.detail, "%s", c.detail);
    char out[256] = "unset";
    EXPECT_EQ(play_block_reason(m.get(), out, sizeof out), c.kind) << c.what;
    EXPECT_STREQ(out, c.text) << c.what;
  }
}

TEST(PlayButton, LabelFollowsTheRequestAndTheHost) {
  // The label depends only on whether the host has launch operations, so the address of any object
  // will do here.
  static const int kLaunchOps = 0;
  // The order of precedence can be read from the cases: a pending request beats everything, a
  // running game beats the launch operations, and PLAY is what remains.
  struct Case {
    bool requested, in_game, launch_ops;
    const char* label;
  } cases[] = {
      {false, false, false, "PLAY"},      {false, false, true, "LAUNCH"},       {false, true, true, "RESUME"},
      {true, true, true, "Launching..."}, {true, false, false, "Launching..."},
  };
  auto m = std::make_unique<LauncherModel>();
  for (const Case& c : cases) {
    HostDescription h = genesis_fixture_host();
    h.in_game = c.in_game;
    h.launch_media_ops = c.launch_ops ? &kLaunchOps : nullptr;
    launcher_model_init(m.get(), nullptr, &h, nullptr);
    m->play_request = c.requested ? kPlayRequested : kPlayIdle;
    EXPECT_STREQ(play_button_label(m.get()), c.label) << c.requested << c.in_game << c.launch_ops;
  }
}

TEST(PageArea, ScrollRequestShowsTheRowsWithAMargin) {
  struct Case {
    float top, bottom, expected;
  } cases[] = {
      {200, 300, 0},    // already visible
      {480, 520, 30},   // below: down until the bottom shows
      {150, 700, 40},   // taller than the view: down only until the top would leave
      {50, 80, -60},    // above: up to the top
      {105, 495, 0},    // inside the margins
  };
  // The view runs from 100 to 500 with a margin of 10. Rows ending at 520 need 520 - 490 = 30
  // downwards; rows starting at 50 need 50 - 110 = -60. The tall block would need 210 for its
  // bottom, but its top allows just 150 - 110 = 40. Rows already visible do not move, even when
  // they reach into the margin, as 105 to 495 do.
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(body_scroll_delta(c.top, c.bottom, 100, 500), c.expected) << c.top << ".." << c.bottom;
}

TEST(RestoreDefaults, HostDefaultsComeBackRepairedAndTheReplaySwitchStays) {
  HostDescription h = genesis_fixture_host();
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &h, nullptr);
  m->settings.window_scale = 5;
  m->settings.record_replay = 1;
  // has_default_settings is still false, so the scale of 5 has to survive the call.
  launcher_restore_defaults(m.get());
  EXPECT_EQ(m->settings.window_scale, 5) << "without host defaults nothing changes";
  m->has_default_settings = true;
  // The host's own steps are kept even when the page does not list them, such as a depth of 75.
  // Values that cannot be used are repaired: a depth of 0 becomes 50, an interval of -1 becomes
  // 15, and run-ahead is held between 0 and 4.
  struct Case {
    int depth, interval, run_ahead, want_depth, want_interval, want_run_ahead;
  } cases[] = {{75, 3, 9, 75, 3, 4}, {150, 8, 2, 150, 8, 2}, {200, 30, -1, 200, 30, 0}, {0, -1, 0, 50, 15, 0}};
  for (const Case& c : cases) {
    // Copied from the current settings first, so that the defaults differ from them only in the
    // fields set below. The replay switch is 0 in the defaults and 1 in the settings, which makes
    // the check that it stays meaningful.
    m->default_settings = m->settings;
    m->default_settings.window_scale = 2;
    m->default_settings.record_replay = 0;
    m->default_settings.rewind_depth = c.depth;
    m->default_settings.rewind_interval = c.interval;
    m->default_settings.run_ahead = c.run_ahead;
    m->settings.record_replay = 1;
    launcher_restore_defaults(m.get());
    EXPECT_EQ(m->settings.window_scale, 2);
    EXPECT_EQ(m->settings.record_replay, 1);
    EXPECT_EQ(m->settings.rewind_depth, c.want_depth) << c.depth;
    EXPECT_EQ(m->settings.rewind_interval, c.want_interval) << c.interval;
    EXPECT_EQ(m->settings.run_ahead, c.want_run_ahead) << c.run_ahead;
  }
}

// Each stepper reaches the value the launcher opened with and the host's default among its own values, each in
// its place in order, and keeps stepping round; a value outside them all goes where its row says.
TEST(Steppers, ReachTheValueInEffectAndTheDefault) {
  HostDescription h = genesis_fixture_host();
  h.rewind_row = 1;
  LauncherSettings defaults{};
  defaults.rewind_depth = 60;
  defaults.rewind_interval = 6;
  defaults.audio_frequency = 48000;
  struct Case {
    const char* what;
    void (*step)(LauncherModel*);
    // A pointer to the field that the stepper changes, so one loop can set the starting value and
    // read the result for all of the settings.
    int32_t LauncherSettings::*field;
    bool host_defaults;  // the host's own defaults given; else none at all
    int32_t in_effect;
    // The length of the list is also the number of steps taken. As it ends at the starting value,
    // a match proves that the round closes and that no value was left out or shown twice. With 75
    // in effect and a default of 60 the depth runs through 100, 150, 200, 50, 60 and back to 75.
    std::vector<int32_t> reached;  // from the value in effect, step by step, back to it
  } cases[] = {
      {"depth, default 60", step_rewind_depth, &LauncherSettings::rewind_depth, true, 100, {150, 200, 50, 60, 100}},
      {"depth 75 in effect", step_rewind_depth, &LauncherSettings::rewind_depth, true, 75, {100, 150, 200, 50, 60, 75}},
      {"depth, no defaults", step_rewind_depth, &LauncherSettings::rewind_depth, false, 60, {100, 150, 200, 50, 60}},
      {"interval 6, the default", step_rewind_interval, &LauncherSettings::rewind_interval, true, 6,
       {8, 12, 15, 30, 1, 4, 6}},
      {"interval 10 in effect", step_rewind_interval, &LauncherSettings::rewind_interval, true, 10,
       {12, 15, 30, 1, 4, 6, 8, 10}},
      {"sample rate 22050 in effect", step_sample_rate, &LauncherSettings::audio_frequency, true, 22050,
       {32040, 32000, 44100, 48000, 22050}},
      {"sample rate 96000 in effect", step_sample_rate, &LauncherSettings::audio_frequency, true, 96000,
       {32040, 32000, 44100, 48000, 96000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h.stepper_defaults = c.host_defaults ? &defaults : nullptr;
    LauncherSettings s{};
    s.rewind_depth = 60;
    s.rewind_interval = 6;
    s.audio_frequency = 48000;
    // Has to be set before the init, because the value found there is the one the stepper adds to
    // its round. A value assigned to the model later is not added.
    s.*c.field = c.in_effect;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), &s, &h, nullptr);
    std::vector<int32_t> reached;
    for (size_t i = 0; i < c.reached.size(); ++i) {
      c.step(m.get());
      reached.push_back(m->settings.*c.field);
    }
    EXPECT_EQ(reached, c.reached);
  }
  // The defaults of "Restore Defaults" are offered when the host gives no others; a value set from outside the
  // cycle goes where its row says (the sample rate to 32000, the rewind to the next value above it).
  h.stepper_defaults = nullptr;
  LauncherSettings restore = defaults;
  restore.audio_frequency = 22050;
  h.restore_defaults = &restore;
  LauncherSettings s{};
  s.rewind_depth = 100;
  s.rewind_interval = 6;
  s.audio_frequency = 48000;
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), &s, &h, nullptr);
  // Assigned after the init with 48000, so the round is made of the launcher's own values and the
  // 22050 from the restore defaults. It starts at 32040, goes to 32000 and on through the rest,
  // and ends at 32040 again.
  m->settings.audio_frequency = 32040;
  for (int32_t want : {32000, 44100, 48000, 22050, 32040}) {
    step_sample_rate(m.get());
    EXPECT_EQ(m->settings.audio_frequency, want);
  }
  m->settings.audio_frequency = 40000;
  step_sample_rate(m.get());
  EXPECT_EQ(m->settings.audio_frequency, 32000);
  // The depths on offer are 50, 60, 100, 150 and 200. From 120 the next one above is 150; from 500
  // there is none above, so the stepper starts again at 50.
  m->settings.rewind_depth = 120;
  step_rewind_depth(m.get());
  EXPECT_EQ(m->settings.rewind_depth, 150);
  m->settings.rewind_depth = 500;
  step_rewind_depth(m.get());
  EXPECT_EQ(m->settings.rewind_depth, 50);
}

// The AUDIO panel's soundtrack choice as the manager's combo shows it: the pack's own music, an installed entry's
// name, or a choice that is no longer installed.
TEST(AudioPanel, SoundtrackManagerPreview) {
  // Reached by the callbacks through the user pointer, so their lambdas need no capture. It has to
  // outlive the ops table that points to it.
  struct Tracks {
    std::vector<std::pair<std::string, std::string>> list{{"orchestral", "Orchestral Remaster"},
                                                          {"chiptune", "Chiptune"}};
    std::string current;
  } tracks;
  Msu1SoundtrackOps ops{};
  ops.user = &tracks;
  ops.count = [](void* u) { return int(static_cast<Tracks*>(u)->list.size()); };
  ops.entry = [](void* u, int i, char id[96], char name[128]) {
    const auto& e = static_cast<Tracks*>(u)->list[size_t(i)];
    // The sizes are written out because an array parameter is really a pointer, and sizeof would
    // give the size of that pointer.
    std::snprintf(id, 96, "%s", e.first.c_str());
    std::snprintf(name, 128, "%s", e.second.c_str());
    return 1;
  };
  // Hands out a pointer into the string itself, which is good only until current is assigned
  // again; the loop assigns it before each call and not during one.
  ops.current_id = [](void* u) { return static_cast<Tracks*>(u)->current.c_str(); };
  const struct {
    const char* current;
    const char* preview;
  } cases[] = {
      {"", "Installed pack music"},
      {"orchestral", "Orchestral Remaster"},
      {"chiptune", "Chiptune"},
      {"removed", "Previously selected soundtrack (not installed)"},
  };
  for (const auto& c : cases) {
    tracks.current = c.current;
    char out[128];
    msu1_managed_preview(&ops, out, sizeof out);
    EXPECT_STREQ(out, c.preview) << c.current;
  }
}
