// The [input.pN] sections of settings.ini read over the default bindings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/input.h"
#include "host/settings.h"

#include "support/run_process.h"

namespace {

// Writes small ini texts to a temporary file, loads them with settings_load and checks which port
// fields changed in the global g_settings. SetUp puts the default bindings in first, because the
// loader only overrides what the text names and the tests tell an ignored key by the default that
// survives. The tests address sections [input.p1] to [input.p6] through ports[0] to ports[5]. A
// load returns 1 when the file was read and 0 when it is absent.
class InputSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    input_default_bindings();
    dir_ = make_temp_dir();
    path_ = dir_ + "/input_settings.ini";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  int load(const char* text) {
    // Binary mode keeps the \r\n in a test text as written, so the loader itself has to drop the
    // carriage return.
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    std::fputs(text, f);
    std::fclose(f);
    return settings_load(path_.c_str());
  }
  std::string dir_, path_;
};

TEST_F(InputSettings, PortKeysOverTheDefaults) {
  ASSERT_EQ(load("[input.p2]\n"
                 "device = 3        ; 0 none, 1 keyboard, 2 gamepad, 3 both\n"
                 "pad_type = 1      ; 0 = 3-button, 1 = 6-button\n"
                 "deadzone = 40\n"
                 "key.Start = 44\n"
                 "key.Mode=0\n"
                 "pad.A = button:7\n"
                 "pad.B = axis:1:-\n"
                 "pad.C = axis:5\n"
                 "pad.X = axis:2:+\n"
                 "pad.Y = Button:3\n"
                 "pad.Z = none\n"
                 "  pad.Mode\t=\tbutton:40  \r\n"
                 "[input.p6]\n"
                 "key.Up = 26\n"
                 "pad.Up = axis:1:-\n"),
            1);
  const PortConfig& p = g_settings.ports[1];
  EXPECT_EQ(p.device, 3u);
  EXPECT_EQ(p.pad_type, 1u);
  EXPECT_EQ(p.deadzone, 40);
  EXPECT_EQ(p.key[kPadStart], 44);
  EXPECT_EQ(p.key[kPadMode], 0);
  EXPECT_EQ(p.key[kPadUp], 12);  // untouched default
  // Direction is the sign of the axis: "axis:1:-" gives -1, and "axis:5" without a sign gives 1.
  // "Button:3" ends as no binding because the kind is matched by case, and Start, not named in the
  // text, keeps its default button 6.
  const struct {
    int button;
    PadBinding expect;
  } kPads[] = {{kPadA, {kBindButton, 7, 0}},     {kPadB, {kBindAxis, 1, -1}},     {kPadC, {kBindAxis, 5, 1}},
               {kPadX, {kBindAxis, 2, 1}},       {kPadY, {kBindNone, 0, 0}},      {kPadZ, {kBindNone, 0, 0}},
               {kPadMode, {kBindButton, 40, 0}}, {kPadStart, {kBindButton, 6, 0}}};
  for (const auto& c : kPads) {
    SCOPED_TRACE(kPadButtonNames[c.button]);
    EXPECT_EQ(p.pad[c.button].kind, c.expect.kind);
    EXPECT_EQ(p.pad[c.button].index, c.expect.index);
    EXPECT_EQ(p.pad[c.button].direction, c.expect.direction);
  }
  // An index past the last button is kept as read and is simply never active.
  EXPECT_EQ(input_binding_code(p.pad[kPadMode]), 0);
  EXPECT_EQ(g_settings.ports[5].key[kPadUp], 26);
  EXPECT_EQ(input_binding_code(g_settings.ports[5].pad[kPadUp]), 102);
}

TEST_F(InputSettings, KeysOutsideTheirSectionOrMisspelledAreIgnored) {
  // Starts away from the default so that the 0 checked below can only come from reading "pad_type
  // = six". That also shows a p1 section was open when the misspelled keys before it were passed
  // over.
  g_settings.ports[0].pad_type = 1;
  ASSERT_EQ(load("device = 1\n"
                 "[input.p7]\n"
                 "device = 1\n"
                 "[Input.p1]\n"
                 "device = 1\n"
                 "[input.p1\n"
                 "[input.p1]trailing text\n"
                 "key.start = 5\n"
                 "key.Jump = 5\n"
                 "pad.up = button:1\n"
                 "deadzone 99\n"
                 "# deadzone = 98\n"
                 "; deadzone = 97\n"
                 "pad_type = six\n"
                 "[video]\n"
                 "deadzone = 96\n"),
            1);
  const PortConfig& p = g_settings.ports[0];
  EXPECT_EQ(p.device, 3u);
  EXPECT_EQ(p.deadzone, 25);
  EXPECT_EQ(p.pad_type, 0u);  // text that is no number reads as 0
  EXPECT_EQ(p.key[kPadStart], 40);
  EXPECT_EQ(p.pad[kPadUp].index, 11);
  // A p7 header must not spill its device = 1 into another port.
  for (int port = 1; port < kPortCount; ++port) EXPECT_NE(g_settings.ports[port].device, 1u) << port;
}

TEST_F(InputSettings, MissingFileKeepsTheBindings) {
  // 60 differs from the default 25, so a load that reset the ports before finding no file would
  // show here.
  g_settings.ports[0].deadzone = 60;
  EXPECT_EQ(settings_load((path_ + ".absent").c_str()), 0);
  EXPECT_EQ(g_settings.ports[0].deadzone, 60);
}

}  // namespace
