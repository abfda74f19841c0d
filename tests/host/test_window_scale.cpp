// The window scale a display can hold.
#include <gtest/gtest.h>

#include <string>

#include "host/window_scale.h"

namespace {

// The window scale that fits the display: the requested one when it fits, else the largest below it.
TEST(WindowScale, LargestThatFitsTheUsableArea) {
  struct Case {
    int requested, usable_w, usable_h, scale;
  };
  const Case cases[] = {
      {5, 1920, 1080, 4},   // 1600 x 1120 is taller than 1080; 1280 x 896 fits
      {4, 1920, 1080, 4},   // fits as asked
      {8, 1920, 1040, 4},   // a taskbar's worth less: still 4
      {8, 3840, 2160, 8},   // 2560 x 1792 fits
      {8, 3840, 2100, 8},   // 1792 + 308 spare
      {8, 3840, 1791, 7},   // one line short of 8
      {3, 1024, 768, 3},    // 960 x 672
      {4, 1024, 768, 3},
      {2, 639, 1000, 1},    // one column short of 2
      {2, 200, 100, 1},     // nothing fits: 1
      {6, 0, 0, 6},         // area unknown: as asked
      {0, 1920, 1080, 1},   // below 1: 1
  };
  for (const Case& c : cases)
    EXPECT_EQ(host_fit_window_scale(c.requested, c.usable_w, c.usable_h), c.scale)
        << c.requested << " on " << c.usable_w << "x" << c.usable_h;
}

// The notice of a scale that does not fit names the display's area and what the scale used takes of it; a display
// smaller than even scale 1 is said to be smaller, not to hold it.
TEST(WindowScale, TheNoticeSaysWhatTheDisplayHolds) {
  const struct {
    int requested, usable_w, usable_h;
    const char* detail;
  } cases[] = {
      {5, 1920, 1080, "The display's 1920x1080 holds scale 4 (1280x896); using it."},
      {2, 639, 1000, "The display's 639x1000 holds scale 1 (320x224); using it."},
      {2, 200, 100, "The display's 200x100 is smaller than scale 1 (320x224); using it."},
  };
  for (const auto& c : cases) {
    const WindowScaleFit fit{host_fit_window_scale(c.requested, c.usable_w, c.usable_h), 0, 0, c.usable_w, c.usable_h};
    std::string title, detail;
    testing::internal::CaptureStderr();
    host_window_scale_unfit(c.requested, fit, &title, &detail);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(title, "Window scale " + std::to_string(c.requested) + " does not fit");
    EXPECT_EQ(detail, c.detail);
  }
}

}  // namespace
