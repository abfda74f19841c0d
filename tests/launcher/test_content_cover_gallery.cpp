// The game panel's pictures on the "psx" profile under a real (Xvfb) display: the disc's artwork folder (found by
// the serial the host's disc probe gives) in gallery order with arrows and caption, and the fetch button when there
// is nothing to show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/content_fixture.h"
#include "loomkit/content/cover_gallery.h"
#include "loomkit/content/game_sources.h"
#include "support/temp_dir.h"
#include "support/gl_leaks.h"
#include "support/launcher_window.h"
#include "support/picture.h"

extern "C" const char* __lsan_default_suppressions() { return kGlLeakSuppressions; }

namespace {

const std::string kShots = test_shots_dir();

// An uncompressed 24-bit TGA of one colour.
void write_tga(const std::string& path, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  std::string out(18, '\0');
  out[2] = 2;
  out[12] = char(w & 0xFF), out[13] = char(w >> 8), out[14] = char(h & 0xFF), out[15] = char(h >> 8);
  out[16] = 24;
  for (int i = 0; i < w * h; ++i) out += std::string{char(b), char(g), char(r)};
  std::ofstream(path, std::ios::binary) << out;
}

int count_colour(const std::string& shot, int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
  const Picture p(shot);
  return p.w ? p.count(x0, y0, x1, y1, ThemeColor{r / 255.0f, g / 255.0f, b / 255.0f, 1}, 7) : -1;
}

std::string g_serial;
int probe(const char*, DiscProbeResult* out) {
  std::snprintf(out->serial, sizeof out->serial, "%s", g_serial.c_str());
  return 1;
}

class CoverGalleryWindow : public LauncherWindowTest {
 protected:
  static void SetUpTestSuite() { suite_setup(kShots); }
  void SetUp() override {
    LauncherWindowTest::SetUp();
    if (IsSkipped()) return;
    std::filesystem::create_directories(dir_ / "artwork/SLUS-01234");
    write_tga(dir_ / "artwork/SLUS-01234/back.tga", 64, 96, 20, 200, 40);
    write_tga(dir_ / "artwork/SLUS-01234/Front.tga", 64, 96, 220, 30, 30);
    write_tga(dir_ / "artwork/SLUS-01234/disc.tga", 64, 64, 30, 60, 230);
    std::ofstream(dir_ / "disc.bin", std::ios::binary) << std::string(4096, 'd');
  }
  int run(const std::string& script) {
    HostDescription h = psx_fixture_host();
    h.disc_probe = probe;
    artwork_ = dir_ / "artwork";
    h.cover_gallery = artwork_.c_str();
    h.cover_source = "https://covers.invalid/{serial}.jpg";
    h.cover_folder = dir_.path.c_str();
    LauncherSettings s{};
    const std::string disc = dir_ / "disc.bin";
    return launcher_run_script(script, h, &s, disc.c_str());
  }
  const std::string next_xy_ = "382,248";
  TempFolder dir_;
  std::string artwork_;
};

TEST_F(CoverGalleryWindow, ArtworkInGalleryOrderWithArrows) {
  g_serial = "SLUS-01234";
  const std::string first = kShots + "/cover_gallery_front.png", next = kShots + "/cover_gallery_next.png";
  ASSERT_EQ(run("wait:3;shot:" + first + ";click:" + next_xy_ + ";wait:3;shot:" + next + ";quit"), kLauncherClosed);
  // Front first (red), then back (green) after the next arrow.
  EXPECT_GT(count_colour(first, 24, 120, 424, 560, 220, 30, 30), 5000);
  EXPECT_EQ(count_colour(first, 24, 120, 424, 560, 20, 200, 40), 0);
  EXPECT_GT(count_colour(next, 24, 120, 424, 560, 20, 200, 40), 5000);
}

TEST_F(CoverGalleryWindow, NothingToShowOffersTheFetch) {
  g_serial = ".hidden";
  const std::string shot = kShots + "/cover_gallery_empty.png";
  ASSERT_EQ(run("wait:3;shot:" + shot + ";quit"), kLauncherClosed);
  EXPECT_EQ(count_colour(shot, 24, 120, 424, 560, 220, 30, 30), 0) << "a serial starting with a dot lists nothing";
  // The fetch button: a square of the control colour at the picture area's right edge.
  const ThemeColor c = theme_palette("psx").control;
  EXPECT_GT(count_colour(shot, 350, 150, 410, 200, uint8_t(c.r * 255 + 0.5f), uint8_t(c.g * 255 + 0.5f),
                         uint8_t(c.b * 255 + 0.5f)),
            300);
}

}  // namespace
