// The shell's drawn widgets and Home layout without a window: the two procedural backdrops, the segmented tab
// strip, facts rows with their marks, where the Home columns put each panel, and the host's folder rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/ui_context.h"
#include "loomkit/shell/shell_private.h"
#include "support/run_process.h"

namespace fs = std::filesystem;

namespace {

// One UI frame with a fixed-size window to draw into.
class Frame {
 public:
  explicit Frame(ImVec2 window = ImVec2(1200, 700)) { begin(window); }
  ~Frame() { end(); }
  void begin(ImVec2 window) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(window);
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
  }
  void end() {
    ImGui::End();
    ImGui::EndFrame();
  }
  void next(ImVec2 window = ImVec2(1200, 700)) {
    end();
    begin(window);
  }

 private:
  UiContext ui_;  // made before the frame begins, destroyed after it ends
};

std::vector<ImDrawVert> vertices(ImDrawList* dl) { return {dl->VtxBuffer.Data, dl->VtxBuffer.Data + dl->VtxBuffer.Size}; }

bool same_vertices(const std::vector<ImDrawVert>& a, const std::vector<ImDrawVert>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].pos.x != b[i].pos.x || a[i].pos.y != b[i].pos.y || a[i].col != b[i].col) return false;
  return true;
}

// Whether a vertex added from `from` on has the colour.
bool has_color(ImDrawList* dl, uint32_t col, int from = 0) {
  for (int i = from; i < dl->VtxBuffer.Size; ++i)
    if (dl->VtxBuffer[i].col == col) return true;
  return false;
}

// A draw list of its own, emptied for each scene.
struct Scratch {
  ImDrawList list{ImGui::GetDrawListSharedData()};
  ImDrawList* reset() {
    list._ResetForNewFrame();
    list.PushClipRectFullScreen();
    list.PushTextureID(ImGui::GetIO().Fonts->TexID);
    return &list;
  }
};

using Backdrop = void (*)(ImDrawList*, float, float, float, float, double);
void tile_field(ImDrawList* dl, float x, float y, float w, float h, double t) { ui_tile_field(dl, x, y, w, h, static_cast<float>(t)); }

TEST(Backdrops, EmptyRectanglesDrawNothingAndTheSceneDependsOnlyOnTheClock) {
  Frame f;
  Scratch scratch;
  ImDrawList* dl = scratch.reset();
  const struct {
    const char* name;
    Backdrop draw;
  } kinds[] = {{"tile field", tile_field}, {"spotlight", ui_spotlight}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    k.draw(nullptr, 0, 0, 800, 600, 1.0);
    const int before = dl->VtxBuffer.Size;
    k.draw(dl, 10, 10, 0, 600, 1.0);
    k.draw(dl, 10, 10, 800, -1, 1.0);
    k.draw(dl, 10, 10, std::numeric_limits<float>::quiet_NaN(), 600, 1.0);
    EXPECT_EQ(dl->VtxBuffer.Size, before);

    auto draw_at = [&](double t) {
      scratch.reset();
      k.draw(dl, 20, 30, 800, 600, t);
      EXPECT_EQ(dl->_ClipRectStack.Size, 1) << "clip left pushed";
      return vertices(dl);
    };
    const auto at_zero = draw_at(0);
    EXPECT_GT(at_zero.size(), 100u);
    EXPECT_TRUE(same_vertices(draw_at(0), at_zero)) << "the same clock draws the same scene";
    EXPECT_TRUE(same_vertices(draw_at(std::numeric_limits<double>::quiet_NaN()), at_zero));
    EXPECT_TRUE(same_vertices(draw_at(std::numeric_limits<double>::infinity()), at_zero));
    EXPECT_FALSE(same_vertices(draw_at(7.5), at_zero)) << "the scene moves with the clock";
  }
}

TEST(Backdrops, TileFieldFloorLightsAndVignetteStayInsideItsRectangle) {
  Frame f;
  Scratch scratch;
  ImDrawList* dl = scratch.reset();
  ui_tile_field(dl, 100, 50, 640, 360, 10.0f);
  // Every draw command is clipped to the rectangle.
  for (const ImDrawCmd& cmd : dl->CmdBuffer) {
    if (cmd.ElemCount == 0) continue;
    EXPECT_GE(cmd.ClipRect.x, 100);
    EXPECT_GE(cmd.ClipRect.y, 50);
    EXPECT_LE(cmd.ClipRect.z, 740);
    EXPECT_LE(cmd.ClipRect.w, 410);
  }
  EXPECT_TRUE(has_color(dl, IM_COL32(22, 22, 24, 255)));   // the floor
  EXPECT_TRUE(has_color(dl, IM_COL32(225, 228, 242, 130)));  // the lights' cores
  EXPECT_TRUE(has_color(dl, IM_COL32(0, 0, 0, 155)));       // the vignette's dark edge
  EXPECT_TRUE(has_color(dl, IM_COL32(8, 12, 25, 92)));      // shadows of taller tiles
  // The emblem's layers and highlights.
  scratch.reset();
  ui_spotlight(dl, 0, 0, 1000, 700, 2.0);
  for (uint32_t c : {IM_COL32(13, 10, 29, 255), IM_COL32(114, 141, 176, 154), IM_COL32(210, 236, 226, 162),
                     IM_COL32(181, 181, 228, 145)})
    EXPECT_TRUE(has_color(dl, c)) << std::hex << c;
}

// ---- tab strip ----

TabStripColors strip_colors() {
  return {0xFF101010, 0xFF202020, 0xFF303030, 0xFF404040, 0xFF505050, 0xFF606060, 0xFF707070, 0xFF00FF00, 0xFF0000FF,
          34, 4, 6};
}

TEST(TabStrip, CountsCurrentIndexStepsAndRows) {
  Frame f;
  const TabStripColors c = strip_colors();
  const char* labels[12] = {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine", "Ten", "Eleven", "Twelve"};
  EXPECT_EQ(ui_tab_strip("none", 0, 3, labels, nullptr, 400, &c, 4), 0);
  EXPECT_EQ(ui_tab_strip("neg", 3, -2, labels, nullptr, 400, &c, 4), 0);
  EXPECT_EQ(ui_tab_strip("twelve", 12, 10, labels, nullptr, 1000, &c, 8), 7);
  EXPECT_EQ(ui_tab_strip("fwd", 5, 4, labels, nullptr, 1000, &c, 8, 1), 0);
  // A step back from the first of five selects and focuses the last.
  EXPECT_EQ(ui_tab_strip("back", 5, 0, labels, nullptr, 1000, &c, 8, -1), 4);
  ImGui::PushID("back");
  ImGui::PushID(4);
  const ImGuiID last = ImGui::GetID("##tab");
  ImGui::PopID();
  ImGui::PopID();
  EXPECT_EQ(GImGui->NavId, last);

  // Four segments, four to a row when they fit, else two, else one: the strip's height tells the rows.
  const float label_w = ImGui::CalcTextSize("Three").x + 10 + 6 + 16;  // widest label, dot and padding
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const struct {
    float width;
    int rows;
  } cases[] = {{4 * label_w + 3 * 4 + 1, 1}, {4 * label_w + 3 * 4 - 1, 2}, {3 * label_w, 2},
               {2 * label_w + 4 - 1, 4}};
  for (const auto& k : cases) {
    const float top = ImGui::GetCursorPosY();
    ui_tab_strip("rows", 4, 0, labels, nullptr, k.width, &c, 4);
    EXPECT_FLOAT_EQ(ImGui::GetCursorPosY() - top, k.rows * 34 + (k.rows - 1) * 4 + spacing) << k.width;
  }
}

TEST(TabStrip, SelectedSegmentDotsAndIcons) {
  Frame f;
  const TabStripColors c = strip_colors();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const char* labels[3] = {"P1", "P2", "P3"};
  const bool on[3] = {true, false, false};
  int from = 0;
  from = dl->VtxBuffer.Size;
  ui_tab_strip("dots", 3, 1, labels, on, 600, &c, 4);
  EXPECT_TRUE(has_color(dl, c.selected_fill, from));
  EXPECT_TRUE(has_color(dl, c.underline, from));
  EXPECT_TRUE(has_color(dl, c.dot_on, from));
  EXPECT_TRUE(has_color(dl, c.dot_off, from));
  EXPECT_TRUE(has_color(dl, c.selected_label, from));
  EXPECT_TRUE(has_color(dl, c.label, from));
  // No icons: neither dot colour; own dot colours replace both.
  const int none[3] = {1, 1, 1};
  from = dl->VtxBuffer.Size;
  ui_tab_strip("plain", 3, 0, labels, on, 600, &c, 4, 0, none);
  EXPECT_FALSE(has_color(dl, c.dot_on, from));
  EXPECT_FALSE(has_color(dl, c.dot_off, from));
  const uint32_t own[3] = {0xFF123456, 0xFF654321, 0x00FFFFFF};
  from = dl->VtxBuffer.Size;
  ui_tab_strip("own", 3, 0, labels, on, 600, &c, 4, 0, nullptr, own);
  EXPECT_TRUE(has_color(dl, own[0], from));
  EXPECT_TRUE(has_color(dl, own[1], from));
  EXPECT_FALSE(has_color(dl, c.dot_on, from));
  // Controller icons take the on and off colours.
  const int pads[3] = {2, 2, 2};
  from = dl->VtxBuffer.Size;
  ui_tab_strip("pads", 3, 0, labels, on, 600, &c, 4, 0, pads);
  EXPECT_TRUE(has_color(dl, c.dot_on, from));
  EXPECT_TRUE(has_color(dl, c.dot_off, from));
}

// ---- facts rows ----

TEST(FactsRow, LabelValueAndMark) {
  Frame f;
  const Theme theme = theme_palette("genesis");
  const ThemeColor red{0.95f, 0.28f, 0.30f, 1};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const struct {
    bool show, ok;
    const ThemeColor* cross;
    uint32_t expect;
    bool marked;
  } cases[] = {{true, true, nullptr, theme_pack(theme.good), true},
               {true, false, nullptr, theme_pack(theme.warn), true},
               {true, false, &red, theme_pack(red), true},
               {false, true, nullptr, theme_pack(theme.good), false}};
  for (const auto& k : cases) {
    dl = ImGui::GetWindowDrawList();
    const int from = dl->VtxBuffer.Size;
    ASSERT_TRUE(ImGui::BeginTable("facts", 3));
    ui_facts_row("Serial", "SLUS-00001", &theme, k.show, k.ok, k.cross);
    ui_facts_row(nullptr, "second", &theme, false, false, nullptr);
    ImGui::EndTable();
    EXPECT_EQ(has_color(dl, k.expect, from), k.marked);
    EXPECT_TRUE(has_color(dl, theme_pack(theme.text_muted), from));
    f.next();
  }
}

// ---- Home columns ----

struct Placed {
  ImVec2 pos, size;
  bool game_fills = false, save_fills = false;
};
std::map<std::string, Placed>& placed() {
  static std::map<std::string, Placed> p;
  return p;
}
float g_save_height = 40;  // the other panels are 40 high
void record(const char* id) {
  Placed& p = placed()[id];
  p.pos = ImGui::GetCursorScreenPos();
  p.size = ImGui::GetWindowSize();
  p.game_fills = dashboard_game_fills_column;
  p.save_fills = dashboard_save_fills_column;
  ImGui::Dummy(ImVec2(100, std::string(id) == "save" ? g_save_height : 40));
}
void panel_game(LauncherModel*, const Theme*) { record("game"); }
void panel_controller(LauncherModel*, const Theme*) { record("controller"); }
void panel_save(LauncherModel*, const Theme*) { record("save"); }
void panel_tpak(LauncherModel*, const Theme*) { record("tpak"); }
bool shown(const LauncherModel*) { return true; }

class HomeColumns : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [id, draw] : std::map<std::string, PanelDraw>{
             {"game", panel_game}, {"controller", panel_controller}, {"save", panel_save}, {"tpak", panel_tpak}})
      panel_registry_install(id.c_str(), draw, shown);
    model_ = std::make_unique<LauncherModel>();
    HostDescription h{};
    h.system_name = "NINTENDO 64";
    h.system_key = "n64";
    launcher_model_init(model_.get(), nullptr, &h, nullptr);
    profile_ = *model_->profile;
    model_->profile = &profile_;
    theme_ = theme_palette("genesis");
  }
  // Draws Home at the width in a window of the given height; the panels' places.
  std::map<std::string, Placed> home(const char* const* panels, float width, float height = 700) {
    placed().clear();
    profile_.home_panels = panels;
    Frame f(ImVec2(width, height));
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ui_draw_dashboard(model_.get(), &theme_, width);
    // Two frames: regions sized by their content take the height measured on the frame before.
    f.next(ImVec2(width, height));
    placed().clear();
    ui_draw_dashboard(model_.get(), &theme_, width);
    auto out = placed();
    for (auto& [id, p] : out) p.pos = ImVec2(p.pos.x - origin.x, p.pos.y - origin.y);
    return out;
  }
  std::unique_ptr<LauncherModel> model_;
  ConsoleProfile profile_{};
  Theme theme_{};
};

constexpr float kPadding = 8;  // the UI library's default window padding
constexpr const char* kGameController[] = {"game", "controller", nullptr};
constexpr const char* kWithSave[] = {"game", "controller", "tpak", "save", nullptr};
constexpr const char* kSaveNoController[] = {"game", "save", nullptr};

TEST_F(HomeColumns, TwoColumnsFromEightHundredTwentyOneColumnBelow) {
  model_->players = 2;
  auto two = home(kGameController, 820);
  EXPECT_TRUE(two["game"].game_fills);
  EXPECT_FLOAT_EQ(two["game"].size.x, 400);
  EXPECT_FLOAT_EQ(two["controller"].pos.x, 416);
  EXPECT_FLOAT_EQ(two["controller"].pos.y, two["game"].pos.y);
  auto one = home(kGameController, 819);
  EXPECT_FALSE(one["game"].game_fills);
  EXPECT_FLOAT_EQ(one["controller"].pos.x, one["game"].pos.x);
  EXPECT_GT(one["controller"].pos.y, one["game"].pos.y + 40);
  // A save panel without a controller panel leaves the game card alone.
  auto alone = home(kSaveNoController, 1000);
  EXPECT_EQ(alone.count("save"), 0u);
  EXPECT_FALSE(alone["game"].game_fills);
}

TEST_F(HomeColumns, SavePanelUnderTheControllerAndTheWideRightColumn) {
  model_->players = 2;
  auto plain = home(kWithSave, 1200);
  EXPECT_FALSE(plain["game"].game_fills);
  EXPECT_FLOAT_EQ(plain["controller"].pos.x, 416);
  EXPECT_GT(plain["tpak"].pos.y, plain["controller"].pos.y);
  EXPECT_GT(plain["save"].pos.y, plain["tpak"].pos.y);
  EXPECT_FALSE(plain["save"].save_fills);
  EXPECT_GT(plain["save"].size.x, 608);  // the right column takes the rest of the width

  profile_.wide_dashboard = 1;
  auto wide = home(kWithSave, 1200);
  EXPECT_FLOAT_EQ(wide["controller"].pos.x, 416);
  EXPECT_FLOAT_EQ(wide["save"].size.x, 608);
  EXPECT_FALSE(wide["game"].game_fills);
  // A narrower page: the right column is the room left.
  auto narrow = home(kWithSave, 900);
  EXPECT_NEAR(narrow["save"].size.x, 900 - 2 * kPadding - 416, 0.5);
  // Player tabs carry the controller panel elsewhere.
  model_->host.player_tab_layout = 1;
  auto tabs = home(kWithSave, 1200);
  EXPECT_EQ(tabs.count("controller"), 0u);
  EXPECT_FLOAT_EQ(tabs["tpak"].pos.x, 416);
  EXPECT_FLOAT_EQ(tabs["tpak"].pos.y, tabs["game"].pos.y);
}

TEST_F(HomeColumns, WithMoreThanTwoPlayersOnlyTheSavePanelIsToldItEndsTheColumn) {
  model_->players = 4;
  auto page = home(kWithSave, 1200, 900);
  EXPECT_TRUE(page["save"].save_fills);
  EXPECT_FALSE(page["controller"].save_fills);
  EXPECT_FALSE(page["tpak"].save_fills);
  EXPECT_GT(page["save"].pos.y, page["tpak"].pos.y);
}

// More than two players: the controller panel has its own region over a band of 300 pixels for the panels below,
// and a band large enough for a taller save panel, which is never cut off at the foot of the page.
TEST_F(HomeColumns, WithMoreThanTwoPlayersTheControllerRegionLeavesTheBandBelow) {
  model_->players = 4;
  const float height = 900, inner = height - 2 * kPadding;  // the page's foot, from the first panel
  for (const float save_height : {40.0f, 600.0f, 40.0f}) {
    g_save_height = save_height;
    auto page = home(kWithSave, 1200, height);
    const Placed& ctrl = page["controller"];
    const Placed& save = page["save"];
    EXPECT_GE(ctrl.size.y, 100) << save_height;
    EXPECT_GT(page["tpak"].pos.y, ctrl.pos.y + ctrl.size.y) << save_height;
    EXPECT_LE(save.pos.y + save_height, inner + 0.5f) << save_height;
    if (save_height < 300) {
      EXPECT_NEAR(inner - (ctrl.pos.y + ctrl.size.y), 300 + theme_.spacing_x, 1);
    }
  }
  g_save_height = 40;
}

// ---- host folder rows ----

std::string g_resolved_image;
int g_resolved_row = -1;
const char* resolve(void*, int32_t index) {
  g_resolved_row = index;
  return g_resolved_image.c_str();
}

TEST(SystemFolders, ChosenFoldersFitTheirRowAndSelectTheImageTheHostNames) {
  const fs::path dir = make_temp_dir();
  const std::string rom = (dir / "game.bin").string();
  std::ofstream(rom, std::ios::binary) << std::string(1024, 'x');
  char path[16] = "old";
  HostFolderList list{"Game folders", "Where your games live.", 1, {}};
  list.entries[0] = {"Games", "The folder with the game files.", path, sizeof path, 0};
  g_resolved_row = -1;
  HostControllerOps ops{};
  ops.folders = &list;
  ops.resolve_folder = resolve;
  auto m = std::make_unique<LauncherModel>();
  HostDescription h{};
  h.system_name = "SUPER NINTENDO";
  h.system_key = "snes";
  launcher_model_init(m.get(), nullptr, &h, nullptr);
  EXPECT_FALSE(ui_panel_system_visible(m.get()));
  launcher_set_host_controller_ops(&ops);
  EXPECT_TRUE(ui_panel_system_visible(m.get()));

  // A path that does not fit the row's buffer changes nothing.
  g_resolved_image = rom;
  picker_done_system_folder(m.get(), path, sizeof path, 0, "/a/folder/that/is/too/long");
  EXPECT_STREQ(path, "old");
  EXPECT_EQ(g_resolved_row, -1);
  picker_done_system_folder(m.get(), path, sizeof path, 0, nullptr);
  EXPECT_STREQ(path, "old");
  // An empty answer selects nothing; a named image becomes the selected one.
  g_resolved_image.clear();
  picker_done_system_folder(m.get(), path, sizeof path, 0, "/games");
  EXPECT_STREQ(path, "/games");
  EXPECT_EQ(g_resolved_row, 0);
  EXPECT_FALSE(m->selected_image.has_image);
  g_resolved_image = rom;
  picker_done_system_folder(m.get(), path, sizeof path, 0, "/games2");
  EXPECT_STREQ(m->selected_image.path, rom.c_str());

  // Drawn in place of the SYSTEM section: the title, help and row, no section header.
  {
    Frame f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const Theme theme = theme_palette("snes");
    ui_draw_system_settings(m.get(), &theme);
    EXPECT_FALSE(has_color(dl, theme_pack(theme.accent2)));
  }
  list.count = 0;
  EXPECT_FALSE(ui_panel_system_visible(m.get()));
  launcher_set_host_controller_ops(nullptr);
  fs::remove_all(dir);
}

}  // namespace
