// The game panel's blocks of other hosts under a real (Xvfb) display: a disc console whose probe refuses the disc
// (red headline, checklist and serial notice), a cartridge host with the DLC block, the BIOS reminder and the
// password and battery-save rows, whose "Edit" / "Save" writes the password record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "content_fixture.h"
#include "loomkit/content/content.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/content/game_sources.h"
#include "support/temp_dir.h"
#include "support/launcher_window.h"
#include "support/picture.h"

extern "C" const char* __lsan_default_suppressions() { return kGlLeakSuppressions; }

namespace {

const std::string kShots = test_shots_dir();
// Places in a 1100 x 880 window, read off the shots: the disc combo and its second entry.
const char* const kPsxComboXY = "224,398";
const char* const kPsxItemXY = "224,466";
const char* const kBoxedComboXY = "278,622";
const char* const kBoxedItemXY = "278,690";

int refusing_probe(const char*, DiscProbeResult* out) {
  std::snprintf(out->serial, sizeof out->serial, "SLES-01234");
  std::snprintf(out->region, sizeof out->region, "PAL");
  std::snprintf(out->expected_disc, sizeof out->expected_disc, "SLUS-00594");
  out->check_state = 3;
  out->serial_state = 2;
  out->sbi_state = 1;
  return 1;
}

int dlc_never(void*, const char*, char*, size_t) { return 0; }

int bios_not_usable(void*, const char* bios, const char*, BiosCheckResult* r) {
  if (*bios) std::snprintf(r->status_text, sizeof r->status_text, "No BIOS file was found.");
  return 1;
}

class GameBlocksWindow : public LauncherWindowTest {
 protected:
  static void SetUpTestSuite() { suite_setup(kShots); }
  TempFolder dir_;
  // Places in a 1100 x 880 window, read off the shots: the password row's "Edit", then its field and "Save".
  const std::string edit_xy_ = "358,469", field_xy_ = "190,469", save_xy_ = "296,469";
};

TEST_F(GameBlocksWindow, RefusedDiscShowsItsChecklistInRed) {
  const std::string disc = dir_ / "game.cue", shot = kShots + "/game_blocks_disc.png";
  std::ofstream(disc) << "FILE \"game.bin\" BINARY";
  HostDescription h = psx_fixture_host();
  h.disc_probe = &refusing_probe;
  const std::string cfg = dir_ / "rom.cfg";
  h.last_image_cfg_name = cfg.c_str();
  LauncherSettings s{};
  ASSERT_EQ(launcher_run_script("wait:3;shot:" + shot + ";quit", h, &s, disc.c_str()), kLauncherClosed);
  Picture p(shot);
  ASSERT_EQ(p.w, 1100);
  // The failed headline, the serial's red cross and the notice are drawn in the failure red of the left column.
  const ThemeColor red{0.945f, 0.322f, 0.322f, 1.0f};
  EXPECT_GT(p.count(24, 120, 540, 860, red, 20), 150);
}

TEST_F(GameBlocksWindow, DlcBiosReminderPasswordAndSave) {
  const std::string rom = dir_ / "game.sfc", save = dir_ / "game.srm", record = dir_ / "password.sav";
  const std::string shot = kShots + "/game_blocks_cartridge.png", edited = kShots + "/game_blocks_password.png";
  const std::string editing = kShots + "/game_blocks_password_edit.png";
  std::ofstream(rom) << "a cartridge image";
  std::ofstream(save) << "SRAM";
  const DlcSupport dlc{nullptr, &dlc_never};
  HostDescription h = cart_fixture_host();
  h.dlc = &dlc;
  h.bios_needed = 1;
  h.bios_required_text = "Super BIOS";  // the reminder names the host's BIOS
  h.bios_check = &bios_not_usable;
  h.battery_save_path = save.c_str();
  h.password_path = record.c_str();
  const std::string cfg = dir_ / "rom.cfg";
  h.last_image_cfg_name = cfg.c_str();  // the unverified image is remembered here, not beside the test
  LauncherSettings s{};
  std::snprintf(s.bios_path, sizeof s.bios_path, "%s", (dir_ / "missing.bin").c_str());
  // Edit the password, type twelve digits with separators, save.
  ASSERT_EQ(launcher_run_script("wait:3;shot:" + shot + ";click:" + edit_xy_ + ";wait:2;click:" + field_xy_ +
                                    ";wait:1;text:1234-5678-1234;wait:1;shot:" + editing + ";click:" + save_xy_ +
                                    ";wait:2;shot:" + edited + ";quit",
                                h, &s, rom.c_str()),
            kLauncherClosed);
  const Theme t = theme_palette("snes");
  Picture p(shot);
  ASSERT_EQ(p.w, 1100);
  EXPECT_GT(p.count(24, 120, 540, 860, t.warn, 24), 40) << "no BIOS reminder";
  char shown[128];
  const PasswordFiles files{record.c_str(), nullptr, 0, 0};
  read_password_record(files, shown);
  EXPECT_STREQ(shown, "1234-5678-1234");
}

// A two-disc set on a console whose disc block holds the choice, and one that shows it boxed below the browse
// button: the combo lists both discs and choosing the second selects it.
int g_disc_at_quit = -1;
void remember_disc(void*, LauncherModel* m, LauncherPlatform*, int phase) {
  if (phase == 0) g_disc_at_quit = m->current_disc;
}

TEST_F(GameBlocksWindow, DiscChoiceOfATwoDiscSet) {
  const std::string one = dir_ / "tale1.cue", two = dir_ / "tale2.cue";
  std::ofstream(one) << "FILE \"tale1.bin\" BINARY";
  std::ofstream(two) << "FILE \"tale2.bin\" BINARY";
  const DiscSetEntry set[] = {{one.c_str(), "Disc 1 - Dawn", nullptr, 1}, {two.c_str(), "", nullptr, 2}};
  struct Case {
    const char* what;
    const char* system;
    const char* shot;
    const char* combo_xy;
    const char* item_xy;
  } cases[] = {
      {"in the checklist", "PLAYSTATION", "/disc_choice_psx.png", kPsxComboXY, kPsxItemXY},
      {"boxed", "SEGA SATURN", "/disc_choice_boxed.png", kBoxedComboXY, kBoxedItemXY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostDescription h = psx_fixture_host();
    h.system_name = c.system;
    h.no_media_cfg = 1;
    h.disc_set = set;
    h.disc_set_count = 2;
    const std::string cfg = dir_ / "rom.cfg";
    h.last_image_cfg_name = cfg.c_str();
    const std::string shot = kShots + c.shot, open = kShots + std::string(c.shot).insert(std::strlen(c.shot) - 4, "_open");
    LauncherSettings s{};
    g_disc_at_quit = -1;
    launcher_set_frame_hook(remember_disc, nullptr);
    ASSERT_EQ(launcher_run_script("wait:3;shot:" + shot + ";click:" + c.combo_xy + ";wait:2;shot:" + open +
                                      ";click:" + c.item_xy + ";wait:2;quit",
                                  h, &s, one.c_str()),
              kLauncherClosed);
    launcher_set_frame_hook(nullptr, nullptr);
    Picture p(shot);
    ASSERT_EQ(p.w, 1100);
    EXPECT_EQ(g_disc_at_quit, 1) << "the second disc chosen in the combo";
  }
}

// A battery-save console whose host offers the save panel: Home shows "SAVES" with the save row beside the game.
TEST_F(GameBlocksWindow, BatterySavePanelOnHome) {
  const std::string rom = dir_ / "game.sfc", save = dir_ / "game.srm", shot = kShots + "/save_panel_battery.png";
  std::ofstream(rom) << "a cartridge image";
  std::ofstream(save) << "SRAM";
  HostDescription h = cart_fixture_host();
  h.battery_save_offered = 1;
  h.battery_save_path = save.c_str();
  const std::string cfg = dir_ / "rom.cfg";
  h.last_image_cfg_name = cfg.c_str();
  LauncherSettings s{};
  ASSERT_EQ(launcher_run_script("wait:3;shot:" + shot + ";quit", h, &s, rom.c_str()), kLauncherClosed);
  Picture p(shot);
  ASSERT_EQ(p.w, 1100);
  const Theme t = theme_palette("snes");
  // "SAVES" in the right column under the players card, and the save row's text beside it.
  EXPECT_GT(p.count(450, 330, 1070, 365, t.accent2, 12), 25) << "the SAVES header";
  EXPECT_GT(p.count(540, 365, 900, 395, t.text, 24), 40) << "the save file's name";
}

}  // namespace
