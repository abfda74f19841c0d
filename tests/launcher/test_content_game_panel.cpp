// The Home page's game panel under a real (Xvfb) display: a refused image, then the bound ROM chosen through the
// built-in browser (verified, PLAY enabled), the remembered-image file written on closing only for a verified
// image; the browse label and picture-height rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "content_fixture.h"
#include "loomkit/content/game_panel.h"
#include "loomkit/content/identity.h"
#include "loomkit/shell/pickers.h"
#include "support/temp_dir.h"
#include "support/files.h"
#include "support/gl_leaks.h"
#include "support/launcher_window.h"
#include "support/picture.h"
#include "support/xvfb.h"

extern "C" const char* __lsan_default_suppressions() { return kGlLeakSuppressions; }

namespace fs = std::filesystem;

namespace {

const std::string kShots = test_shots_dir();
const std::string kAssets = std::string(TRELVANE_BINARY_DIR) + "/assets";

class GamePanelWindow : public LauncherWindowTest {
 protected:
  static void SetUpTestSuite() { suite_setup(kShots); }
  void SetUp() override {
    LauncherWindowTest::SetUp();
    if (IsSkipped()) return;
    dir_ = make_temp_dir();
    cfg_ = (dir_ / "rom.cfg").string();
    const std::string cart = read_file_text(TRELVANE_CART);
    crc_ = hash_crc32(cart.data(), cart.size());
    good_ = (dir_ / "a_good.bin").string();
    std::ofstream(good_, std::ios::binary) << cart;
    std::string bad = cart;
    bad[0] = static_cast<char>(bad[0] ^ 0x5A);
    wrong_ = (dir_ / "b_wrong.bin").string();
    std::ofstream(wrong_, std::ios::binary) << bad;
  }
  void TearDown() override {
    unsetenv("LNG_SCRIPT");
    LauncherWindowTest::TearDown();
    fs::remove_all(dir_);
  }
  HostDescription host() const {
    HostDescription h{};
    h.title = "Zorbelin";
    h.region = "NTSC-U (USA)";
    h.expected_crc32 = crc_;
    h.has_expected_crc32 = 1;
    h.host_players = 2;
    h.system_name = "SEGA GENESIS";
    h.system_key = "genesis";
    h.media_noun = "ROM";
    h.last_image_cfg_name = cfg_.c_str();
    h.media_cfg_folder = dir_.c_str();
    return h;
  }
  int run(const std::string& script, const HostDescription* h, const char* last_image) {
    launcher_script_arm(script);
    LauncherSettings s{};
    return run_window(nullptr, "Zorbelin", &s, h, kAssets.c_str(), last_image);
  }
  fs::path dir_;
  std::string cfg_, good_, wrong_;
  // Places in a 1100 x 880 window: the panel's browse button, the browser's first entry and its confirm button.
  const std::string browse_xy_ = "223,698", entry_xy_ = "280,359", use_xy_ = "303,707";
  // The "ps2" panel's "Change Game...", and the browse button of a Saturn-style disc panel with and without a set.
  // The game panel settles over its first frames; these are read off shots taken after six.
  const std::string patch_xy_ = "223,634", change_xy_ = "223,526";
  const std::string set_browse_xy_ = "223,554", disc_browse_xy_ = "223,616";
  uint32_t crc_ = 0;
  // A cartridge host offering its MSU-1 patch for the image "a cartridge image".
  HostDescription msu1_host(const std::string& patch) const {
    HostDescription h = cart_fixture_host();
    h.has_expected_crc32 = 1;
    h.expected_crc32 = hash_crc32("a cartridge image", 17);
    h.msu1_offered = 1;
    h.msu1_patch = patch.c_str();
    h.last_image_cfg_name = cfg_.c_str();
    return h;
  }
};

// PLAY's face at the footer's right end of a 1100 x 880 window.
bool play_enabled(const Picture& p, const Theme& t) {
  const uint8_t* px = p.at(1100 - 24 - 200, 880 - 24 - 46 + 23 + 6);
  return px[2] > px[0] + 80 && std::abs(px[2] - static_cast<int>(t.accent.b * 255)) <= 60;
}

TEST_F(GamePanelWindow, RefusedThenChosenThroughTheBrowserAndRemembered) {
  const HostDescription h = host();
  const std::string refused = kShots + "/game_panel_refused.png", browser = kShots + "/game_panel_browser.png";
  const std::string verified = kShots + "/game_panel_verified.png";
  // An older remembered file stays as it is while the wrong image is shown and the window closes.
  std::ofstream(cfg_) << "/older/choice.bin\n";
  ASSERT_EQ(run("wait:3;shot:" + refused + ";quit", &h, wrong_.c_str()), kLauncherClosed);
  EXPECT_EQ(read_file_text(cfg_), "/older/choice.bin\n");
  const Theme t = theme_palette("genesis");
  Picture r(refused);
  ASSERT_EQ(r.w, 1100);
  // The game card is the left column: the refusal is in the warning colour there, nothing in the good colour.
  EXPECT_GT(r.count(24, 120, 540, 800, t.warn, 24), 40);
  EXPECT_LT(r.count(24, 120, 540, 800, t.good, 16), 10);
  EXPECT_FALSE(play_enabled(r, t));

  // Browse (the built-in browser opens in the wrong image's folder), pick the good copy, use it, close.
  ASSERT_EQ(run("wait:3;click:" + browse_xy_ + ";wait:3;click:" + entry_xy_ + ";wait:2;shot:" + browser +
                    ";click:" + use_xy_ + ";wait:3;shot:" + verified + ";quit",
                &h, wrong_.c_str()),
            kLauncherClosed);
  Picture v(verified);
  ASSERT_EQ(v.w, 1100);
  EXPECT_GT(v.count(24, 120, 540, 800, t.good, 24), 40) << "no verified line";
  EXPECT_TRUE(play_enabled(v, t));
  EXPECT_EQ(read_file_text(cfg_), good_ + "\n");
}

TEST(GamePanelRules, BrowseLabelAndPictureHeight) {
  char out[64];
  const int disc = 2;
  const struct {
    const char* noun;
    const int* disc;
    bool sbi;
    const char* want;
  } cases[] = {
      {"ROM", nullptr, false, "Browse For ROM"},
      {"ROM", nullptr, true, "Browse For ROM / SBI"},
      {"disc", &disc, false, "Browse For disc 2"},
      // " / SBI" only while the label stays within 47 characters: 30 characters of noun fit, 31 do not.
      {"abcdefghijklmnopqrstuvwxyz0123", nullptr, true, "Browse For abcdefghijklmnopqrstuvwxyz0123 / SBI"},
      {"abcdefghijklmnopqrstuvwxyz01234", nullptr, true, "Browse For abcdefghijklmnopqrstuvwxyz01234"},
  };
  for (const auto& c : cases) {
    game_panel_browse_label(c.noun, c.disc, c.sbi, out, sizeof out);
    EXPECT_STREQ(out, c.want) << c.noun;
    EXPECT_LE(std::strlen(out), 47u);
  }
  // The blocks under the picture start from 198 (cartridge), 372 (disc), a set of two adding 62, or 464 when the
  // set's choice sits in the disc checklist.
  EXPECT_EQ(game_panel_base_below(true, 2, true), 198);
  EXPECT_EQ(game_panel_base_below(false, 0, true), 372);
  EXPECT_EQ(game_panel_base_below(false, 1, false), 372);
  EXPECT_EQ(game_panel_base_below(false, 2, false), 434);
  EXPECT_EQ(game_panel_base_below(false, 3, true), 464);
  EXPECT_EQ(game_panel_picture_height(1000, 198), 368);
  EXPECT_EQ(game_panel_picture_height(400, 198), 202);
  EXPECT_EQ(game_panel_picture_height(293, 198), 0) << "below 96 px there is no picture";
  EXPECT_EQ(game_panel_picture_height(294, 198), 96);
}

// The "ps2" variant: a drawn disc, the title, the facts table and "Change Game..." in place of the rest.
std::string g_image_at_quit;
void remember_image(void*, LauncherModel* m, LauncherPlatform*, int phase) {
  if (phase == 0) g_image_at_quit = m->selected_image.path;
}

TEST_F(GamePanelWindow, Ps2PanelShowsTheDiscFactsAndChangeGame) {
  TempFolder dir;
  const std::string iso = dir / "SLUS_201.23.iso", other = dir / "other.iso", shot = kShots + "/game_panel_ps2.png";
  std::ofstream(iso) << "not really a disc";
  std::ofstream(other) << "another disc";
  FakePicker picker;
  picker.answer_with(other);
  picker_set_native_tool(picker.tool.c_str());
  const char* const patterns[] = {"*.iso", "*.chd"};
  HostDescription h{};
  h.title = "Spiral Tale";
  h.region = "NTSC-U";
  h.system_name = "PLAYSTATION 2";
  h.system_key = "ps2";
  h.host_players = 2;
  h.no_media_cfg = 1;
  h.file_patterns = patterns;
  h.file_pattern_count = 2;
  h.file_filter_text = "Disc images";
  h.last_image_cfg_name = cfg_.c_str();
  g_image_at_quit.clear();
  launcher_set_frame_hook(remember_image, nullptr);
  LauncherSettings s{};
  const int rc = launcher_run_script("wait:6;shot:" + shot + ";click:" + change_xy_ + ";wait:3;quit", h, &s,
                                     iso.c_str());
  launcher_set_frame_hook(nullptr, nullptr);
  picker_set_native_tool("");
  ASSERT_EQ(rc, kLauncherClosed);
  EXPECT_NE(picker.args().find("--title=Select game image\n"), std::string::npos) << picker.args();
  EXPECT_NE(picker.args().find("| *.iso *.iso *.ISO *.chd *.chd *.CHD"), std::string::npos) << picker.args();
  EXPECT_EQ(g_image_at_quit, other);
  const Picture p(shot);
  ASSERT_EQ(p.w, 1100);
  // The drawn disc: its face between the rings differs from the panel beside it, its hole is the window colour.
  const uint8_t* face = p.at(275, 225);
  const uint8_t* panel = p.at(60, 225);
  EXPECT_GT(std::abs(face[0] - panel[0]) + std::abs(face[1] - panel[1]) + std::abs(face[2] - panel[2]), 12);
  const Theme t = theme_palette("ps2");
  EXPECT_GT(p.count(24, 390, 420, 490, t.text, 40), 150) << "title and facts";
  EXPECT_EQ(p.count(24, 560, 420, 760, t.warn, 24), 0) << "nothing else of the panel";
}

// The browse button of a two-disc set names the disc in use; the picker's title follows it, and with an SBI
// handler and no set the title offers the companion file.
int sbi_never(const char*, const char*, char*, size_t, char*, size_t) { return 0; }

TEST_F(GamePanelWindow, BrowseButtonOfADiscSetAndTheSbiTitle) {
  TempFolder dir;
  const std::string one = dir / "tale1.cue", two = dir / "tale2.cue";
  std::ofstream(one) << "FILE \"tale1.bin\" BINARY";
  std::ofstream(two) << "FILE \"tale2.bin\" BINARY";
  const DiscSetEntry set[] = {{one.c_str(), "Disc 1", nullptr, 1}, {two.c_str(), "", nullptr, 2}};
  struct Case {
    const char* what;
    bool with_set;
    const char* shot;
    const char* title;
  } cases[] = {
      {"second disc of a set", true, "/game_panel_disc_set.png", "--title=Select ROM 2\n"},
      {"single disc with an SBI handler", false, "/game_panel_sbi.png", "--title=Select ROM / SBI\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePicker picker;
    picker.answer_with("");
    picker_set_native_tool(picker.tool.c_str());
    HostDescription h = psx_fixture_host();
    h.system_name = "SEGA SATURN";
    h.no_media_cfg = 1;
    h.sbi_handler = &sbi_never;
    if (c.with_set) {
      h.disc_set = set;
      h.disc_set_count = 2;
    }
    h.last_image_cfg_name = cfg_.c_str();
    LauncherSettings s{};
    const std::string shot = kShots + c.shot;
    const int rc = launcher_run_script("wait:6;shot:" + shot + ";click:" + (c.with_set ? set_browse_xy_ : disc_browse_xy_) +
                                           ";wait:3;quit",
                                       h, &s, two.c_str());
    picker_set_native_tool("");
    ASSERT_EQ(rc, kLauncherClosed);
    EXPECT_NE(picker.args().find(c.title), std::string::npos) << picker.args();
  }
}

// A companion ".sbi" file goes to the host's resolver with the chosen disc; its answer is selected, a refusal or
// no disc leaves the selection and says what to do.
std::string g_sbi_answer;
std::string g_sbi_seen;
int sbi_pairing(const char* disc, const char* sbi, char* out, size_t size, char* message, size_t message_size) {
  g_sbi_seen = std::string(disc) + "|" + sbi;
  if (g_sbi_answer.empty()) return 0;
  std::snprintf(out, size, "%s", g_sbi_answer.c_str());
  return 1;
}

TEST(GamePanelRules, SbiFileGoesToTheHostResolver) {
  TempFolder dir;
  const std::string disc = dir / "tale.cue", paired = dir / "tale_sbi.cue", sbi = dir / "TALE.SBI";
  std::ofstream(disc) << "FILE \"tale.bin\" BINARY";
  std::ofstream(paired) << "FILE \"tale.bin\" BINARY";
  std::vector<uint8_t> storage(sizeof(LauncherModel));
  auto* m = reinterpret_cast<LauncherModel*>(storage.data());
  HostDescription h = psx_fixture_host();
  h.no_media_cfg = 1;
  h.sbi_handler = &sbi_pairing;
  LauncherSettings s{};
  launcher_model_init(m, &s, &h, nullptr);
  const char* const kRefusal = "Select a supported disc first, then select its matching SBI file.";
  g_sbi_seen.clear();
  select_game_image(m, sbi.c_str());
  EXPECT_STREQ(m->status_line, kRefusal);
  EXPECT_TRUE(g_sbi_seen.empty()) << "no disc chosen: the resolver is not asked";
  select_game_image(m, disc.c_str());
  g_sbi_answer.clear();
  select_game_image(m, sbi.c_str());
  EXPECT_EQ(g_sbi_seen, disc + "|" + sbi);
  EXPECT_STREQ(m->status_line, kRefusal);
  EXPECT_STREQ(m->selected_image.path, disc.c_str());
  g_sbi_answer = paired;
  select_game_image(m, sbi.c_str());
  EXPECT_STREQ(m->selected_image.path, paired.c_str());
  EXPECT_STREQ(m->status_line, "");
  // An answer that is itself a companion file is not followed.
  g_sbi_answer = sbi;
  select_game_image(m, sbi.c_str());
  EXPECT_STREQ(m->selected_image.path, paired.c_str());
  EXPECT_STREQ(m->status_line, kRefusal);
}

// A host image reader stands in for the file: its bytes are identified, its error text is the detail, and what
// it handed out is always given back.
int g_released = 0;
int reader(void* user, const char* path, uint8_t** data, size_t* size, char* error, size_t error_size) {
  if (std::strstr(path, "bad")) {
    std::snprintf(error, error_size, "The archive member is damaged.");
    return 0;
  }
  auto* bytes = static_cast<uint8_t*>(std::malloc(9));
  std::memcpy(bytes, "cartridge", 9);
  *data = bytes;
  *size = 9;
  return 1;
}
void release(void*, uint8_t* data) {
  ++g_released;
  std::free(data);
}

TEST(GamePanelRules, HostImageReaderStandsInForTheFile) {
  std::vector<uint8_t> storage(sizeof(LauncherModel));
  auto* m = reinterpret_cast<LauncherModel*>(storage.data());
  HostDescription h{};
  h.has_expected_crc32 = 1;
  h.expected_crc32 = hash_crc32("cartridge", 9);
  h.system_key = "genesis";
  h.image_reader = &reader;
  h.image_reader_free = &release;
  LauncherSettings s{};
  launcher_model_init(m, &s, &h, nullptr);
  g_released = 0;
  select_game_image(m, "/no/such/file/good.zip");
  EXPECT_EQ(m->selected_image.verdict, kVerdictVerified) << m->selected_image.detail;
  EXPECT_EQ(g_released, 1);
  select_game_image(m, "/no/such/file/bad.zip");
  EXPECT_EQ(m->selected_image.verdict, kVerdictUnreadable);
  EXPECT_STREQ(m->selected_image.detail, "The archive member is damaged.");
  EXPECT_STREQ(m->selected_image.size_text, "--");
}

// The MSU-1 offer of a verified image: "Patch ROM" writes the patched copy beside it and selects the copy; the
// chosen file is left as it was.
TEST_F(GamePanelWindow, Msu1OfferPatchesACopy) {
  TempFolder dir;
  const std::string rom = dir / "tale.sfc", patch = dir / "tale_msu1.ips", copy = dir / "tale.msu1.sfc";
  const std::string shot = kShots + "/game_panel_msu1.png";
  std::ofstream(rom, std::ios::binary) << "a cartridge image";
  // One record at offset 2: "MSU".
  std::ofstream(patch, std::ios::binary) << std::string("PATCH\x00\x00\x02\x00\x03MSUEOF", 16);
  const HostDescription h = msu1_host(patch);
  g_image_at_quit.clear();
  launcher_set_frame_hook(remember_image, nullptr);
  LauncherSettings s{};
  const int rc = launcher_run_script("wait:6;shot:" + shot + ";click:" + patch_xy_ + ";wait:3;quit", h, &s,
                                     rom.c_str());
  launcher_set_frame_hook(nullptr, nullptr);
  ASSERT_EQ(rc, kLauncherClosed);
  EXPECT_EQ(read_file_text(rom), "a cartridge image");
  EXPECT_EQ(read_file_text(copy), "a MSUtridge image");
  EXPECT_EQ(g_image_at_quit, copy);
  const Picture p(shot);
  ASSERT_EQ(p.w, 1100);
  const Theme t = theme_palette("snes");
  EXPECT_GT(p.count(24, 120, 540, 860, t.warn, 24), 40) << "the offer's title";
}

// A patch that cannot be applied: "Patch ROM" writes nothing, keeps the offer up and says why under its buttons.
TEST_F(GamePanelWindow, Msu1FailureIsShownUnderTheButtons) {
  TempFolder dir;
  const std::string rom = dir / "tale.sfc", patch = dir / "tale_msu1.ips";
  const std::string before = kShots + "/game_panel_msu1_offer.png", after = kShots + "/game_panel_msu1_failed.png";
  std::ofstream(rom, std::ios::binary) << "a cartridge image";
  std::ofstream(patch, std::ios::binary) << "BPS1 not an ips patch at all";
  const HostDescription h = msu1_host(patch);
  LauncherSettings s{};
  ASSERT_EQ(launcher_run_script("wait:6;shot:" + before + ";click:" + patch_xy_ + ";wait:3;shot:" + after + ";quit",
                                h, &s, rom.c_str()),
            kLauncherClosed);
  EXPECT_FALSE(fs::exists(dir / "tale.msu1.sfc"));
  EXPECT_EQ(msu1_failure_text(), "IPS patch failed (" + patch + ")");
  const Theme t = theme_palette("snes");
  const Picture a(before), b(after);
  ASSERT_EQ(b.w, 1100);
  // The offer's title is the block's only warning text until the failure line joins it.
  EXPECT_GT(b.count(24, 120, 540, 860, t.warn, 24), a.count(24, 120, 540, 860, t.warn, 24) + 40);
}

TEST(GamePanelRules, RememberedFileOnlyForAVerifiedRegularFile) {
  const TempFolder folder;
  const fs::path dir = folder.path;
  const std::string cfg = (dir / "rom.cfg").string(), image = (dir / "game.bin").string();
  std::ofstream(image, std::ios::binary) << "cartridge";
  std::vector<uint8_t> storage(sizeof(LauncherModel));
  auto* m = reinterpret_cast<LauncherModel*>(storage.data());
  HostDescription h{};
  h.has_expected_crc32 = 1;
  h.expected_crc32 = hash_crc32("cartridge", 9);
  h.system_key = "genesis";
  h.last_image_cfg_name = cfg.c_str();
  LauncherSettings s{};
  launcher_model_init(m, &s, &h, nullptr);
  select_game_image(m, image.c_str());
  ASSERT_EQ(m->selected_image.verdict, kVerdictVerified);
  EXPECT_TRUE(write_last_image_cfg(m));
  EXPECT_EQ(read_file_text(cfg), image + "\n");
  // A host that remembers its media itself, the first-run setup and a set of discs write nothing.
  fs::remove(cfg);
  m->host.no_media_cfg = 1;
  EXPECT_FALSE(write_last_image_cfg(m));
  m->host.no_media_cfg = 0;
  m->host.first_run_setup = 1;
  EXPECT_FALSE(write_last_image_cfg(m));
  m->host.first_run_setup = 0;
  m->disc_count = 2;
  EXPECT_FALSE(write_last_image_cfg(m));
  m->disc_count = 0;
  EXPECT_FALSE(fs::exists(cfg));
  // A relative choice is remembered by its full path.
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  select_game_image(m, "game.bin");
  EXPECT_TRUE(write_last_image_cfg(m));
  fs::current_path(here);
  EXPECT_EQ(read_file_text(cfg), fs::canonical(image).string() + "\n");
  // A wrong image, a folder and no image leave the older file alone.
  std::ofstream(image, std::ios::binary) << "other";
  select_game_image(m, image.c_str());
  EXPECT_FALSE(write_last_image_cfg(m));
  select_game_image(m, dir.c_str());
  EXPECT_FALSE(write_last_image_cfg(m));
  select_game_image(m, nullptr);
  EXPECT_FALSE(write_last_image_cfg(m));
  EXPECT_EQ(read_file_text(cfg), image + "\n");
}

}  // namespace
