// The game panel's pictures on the "psx" profile: the gallery of the disc's artwork folder with its enlarge popup,
// the downloaded launcher-cover.jpg, the small fetch button and the short-lived status line.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imgui.h"
#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"
#include "loomkit/content/cover_gallery.h"
#include "loomkit/content/game_panel.h"
#include "loomkit/shell/modal.h"
#include "loomkit/shell/shell.h"
#include "loomkit/shell/widgets.h"

using namespace content;

namespace {

// Draws the cover area of the game panel: artwork pictures, else the downloaded cover, else a
// placeholder, with a fetch button and a timed message. draw_cover_gallery asks for the gallery at
// each draw, but it is rebuilt only when the serial changes. draw_cover_fetch polls the background
// fetch, loads a saved cover into g_cover and leaves the button out once there is a picture. The
// globals have no lock and belong to the drawing thread; the fetch thread does not touch them.
// cover_gallery_shutdown must run while textures can still be freed.
constexpr int64_t kGalleryPixelBudget = 33554432;

struct Gallery {
  // Also set when no picture was found, so an empty folder is not scanned again at each draw.
  bool built = false;
  std::string key;
  // Runs parallel to textures: the same index names the file and its picture.
  std::vector<std::string> paths;
  std::vector<UiTexture> textures;
  size_t index = 0;
  bool popup_open = false;
};
Gallery g_gallery;
// Owned here, with id 0 for none. It does not depend on the gallery's serial, so
// cover_gallery_reset leaves it alone.
UiTexture g_cover{};
struct CoverStatusLine {
  char text[200] = {};
  double until = 0;
};
CoverStatusLine g_status;
// -1 means not looked up yet, 0 no curl, 1 curl found.
int g_curl_available = -1;
bool g_cover_tried = false;

// Replaces the message on show and restarts its eight seconds: one set at 100.0 stays until 108.0.
void status_show(const char* text) {
  copy_text(g_status.text, sizeof g_status.text, text);
  g_status.until = launcher_ui_seconds() + 8.0;
}

const char* cover_url_template(const LauncherModel* m) { return static_cast<const char*>(m->host.cover_source); }

const char* artwork_dir(const LauncherModel* m) { return static_cast<const char*>(m->host.cover_gallery); }

// The folder of the game: the host's cover folder, else the folder of its settings file; with a separator.
std::string game_folder(const LauncherModel* m) {
  std::string folder = !empty(m->host.cover_folder) ? m->host.cover_folder : "";
  if (folder.empty() && !empty(m->host.settings_path)) {
    const std::string s = m->host.settings_path;
    // Settings at "/games/x/settings.ini" give "/games/x/".
    const size_t slash = s.find_last_of("/\\");
    if (slash != std::string::npos) folder = s.substr(0, slash);
  }
  // Callers append a file name directly. An unknown folder stays empty, as a lone '/' would point
  // at the root.
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}


}  // namespace

// The textures are freed first, because the assignment drops their ids. It also sets the index
// back to 0.
void cover_gallery_reset() {
  for (UiTexture& t : g_gallery.textures) ui_free_texture(&t);
  g_gallery = Gallery();
}

void cover_gallery_shutdown() {
  // A fetch thread (running or finished) is joined before the launcher returns; left joinable it would end the
  // program when its handle is destroyed at exit.
  cover_fetch_join();
  cover_gallery_reset();
  if (g_cover.id) ui_free_texture(&g_cover);
  g_cover = UiTexture{};
  g_status = CoverStatusLine();
  // Lets the next launcher run read the cover file again.
  g_cover_tried = false;
}

void load_launcher_cover_once(const LauncherModel* m) {
  if (g_cover_tried) return;
  // Set before the attempt, so a missing or broken file is not retried at each draw. A newly
  // fetched cover goes through load_launcher_cover directly.
  g_cover_tried = true;
  load_launcher_cover(m);
}

std::string launcher_cover_path(const LauncherModel* m) {
  const std::string folder = game_folder(m);
  return folder.empty() ? std::string() : folder + "launcher-cover.jpg";
}

// The old cover is released only after the new one has loaded, so a failure leaves the present
// picture in place.
void load_launcher_cover(const LauncherModel* m) {
  const std::string path = launcher_cover_path(m);
  if (path.empty() || !cover_picture_valid(path.c_str())) return;
  UiTexture t = ui_load_texture(path.c_str(), 0);
  if (!t.id) return;
  if (g_cover.id) ui_free_texture(&g_cover);
  g_cover = t;
}

// Scales the picture to fit the box with its proportions kept, centres it sideways and returns
// whether it was clicked. A 500 x 1000 picture in a 300 x 200 box gets the factor 0.2, becomes 100
// x 200 and moves 100 to the right. Small pictures are enlarged.
bool draw_fitted_picture(UiTexture t, float box_w, float box_h, const char* id) {
  if (!t.id || t.width <= 0 || t.height <= 0 || box_w <= 0 || box_h <= 0) return false;
  const float s = std::fmin(box_w / t.width, box_h / t.height);
  const float w = t.width * s, h = t.height * s;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (box_w - w) / 2);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  // This button is the ImGui item; the image is only painted over it, so a caller's IsItemHovered
  // refers to the picture.
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(w, h));
  ImGui::GetWindowDrawList()->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)), o,
                                       ImVec2(o.x + w, o.y + h));
  return clicked;
}

size_t cover_gallery_build(const LauncherModel* m, const char* serial) {
  const std::string key = serial ? serial : "";
  if (g_gallery.built && key == g_gallery.key) return g_gallery.textures.size();
  cover_gallery_reset();
  // Must follow the reset, which clears both the flag and the key.
  g_gallery.built = true;
  g_gallery.key = key;
  std::string root = !empty(artwork_dir(m)) ? artwork_dir(m) : "";
  if (root.empty()) {
    std::string assets = std::filesystem::path(launcher_asset_path("")).lexically_normal().string();
    while (!assets.empty() && (assets.back() == '/' || assets.back() == '\\')) assets.pop_back();
    root = assets + "/artwork";
  }
  int64_t pixels = 0;
  for (const std::string& path : list_cover_images(root.c_str(), key.c_str())) {
    UiTexture t = ui_load_texture(path.c_str(), -1);
    if (!t.id) continue;
    // Widened before multiplying, so the product is not computed in a narrower type.
    const int64_t area = int64_t(t.width) * t.height;
    // Two 4096 x 4096 pictures of 16777216 pixels fill the budget exactly. One that does not fit
    // is dropped, but a smaller one after it may still be kept.
    if (pixels + area > kGalleryPixelBudget) {
      ui_free_texture(&t);
      continue;
    }
    pixels += area;
    g_gallery.paths.push_back(path);
    g_gallery.textures.push_back(t);
  }
  return g_gallery.textures.size();
}

void draw_cover_gallery(LauncherModel* m, const char* serial, float height, float width) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Opening and drawing the popup must use the same form, so it is built at each draw, at 80 by 85
  // percent of the display.
  const ModalForm form{.name = "Cover gallery",
                       .flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings,
                       .centre = kModalEachFrame,
                       .centre_cond = ImGuiCond_Appearing,
                       .sized = kModalEachFrame,
                       .size = ImVec2(display.x * 0.8f, display.y * 0.85f),
                       .size_cond = ImGuiCond_Appearing};
  cover_gallery_build(m, serial);
  Gallery& g = g_gallery;
  const size_t count = g.textures.size();
  UiTexture shown{};
  if (count > 0) {
    if (g.index >= count) g.index = 0;
    // Chosen before the arrows are handled: a click on one changes the picture at the next draw,
    // while the counter below already shows the new number.
    shown = g.textures[g.index];
  } else if (g_cover.id) {
    shown = g_cover;
  } else {
    draw_boxart_box(UiTexture{}, height - ImGui::GetTextLineHeightWithSpacing(), width);
    ImGui::TextDisabled("No readable cover images in this folder.");
    return;
  }
  const float arrow = ImGui::GetFrameHeight();
  // Arrows and counter take up room only when there are two or more pictures.
  const float margin = count >= 2 ? arrow + 4 : 0;
  const float caption = count >= 2 ? ImGui::GetTextLineHeightWithSpacing() : 0;
  const ImVec2 top = ImGui::GetCursorPos();
  const float box_h = std::fmax(1.0f, height - caption);
  ImGui::SetCursorPos(ImVec2(top.x + margin, top.y));
  if (draw_fitted_picture(shown, width - 2 * margin, box_h, "##enlarge_cover")) {
    g.popup_open = true;
    modal_open(form);
  }
  // Asks about the last item, so it has to stay directly behind the picture and before the arrows.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Click to enlarge");
  if (count >= 2) {
    ImGui::SetCursorPos(ImVec2(top.x, top.y + box_h / 2 - arrow / 2));
    // The index is unsigned, so count - 1 is added instead of subtracting 1: from 0 of 3 it goes
    // to (0 + 2) % 3 = 2.
    if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left)) g.index = (g.index + count - 1) % count;
    ImGui::SetCursorPos(ImVec2(top.x + width - arrow, top.y + box_h / 2 - arrow / 2));
    if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right)) g.index = (g.index + 1) % count;
    char text[32];
    std::snprintf(text, sizeof text, "%u / %u", unsigned(g.index + 1), unsigned(count));
    ImGui::SetCursorPos(ImVec2(top.x + (width - ImGui::CalcTextSize(text).x) / 2, top.y + box_h));
    ImGui::TextUnformatted(text);
  }
  ImGui::SetCursorPos(ImVec2(top.x, top.y + height));
  // Moving the cursor alone does not extend an ImGui window; the empty item makes the reserved
  // height count.
  ImGui::Dummy(ImVec2(0, 0));
  if (modal_begin(form, nullptr)) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Leaves one row free for the Close button.
    draw_fitted_picture(shown, avail.x, std::fmax(1.0f, avail.y - ImGui::GetFrameHeightWithSpacing()), "##large_cover");
    modal_end(!ImGui::Button("Close"));
  } else {
    g.popup_open = false;
  }
}

bool cover_gallery_has_texture() { return !g_gallery.textures.empty(); }
bool launcher_cover_loaded() { return g_cover.id != 0; }
UiTexture launcher_cover_texture() { return g_cover; }
size_t cover_gallery_index() { return g_gallery.index; }
void cover_gallery_step(int direction) {
  const size_t n = g_gallery.textures.size();
  // Zero counts as forward. With three pictures, -1 from index 0 gives (0 + 3 + 2) % 3 = 2.
  if (n) g_gallery.index = (g_gallery.index + n + (direction < 0 ? n - 1 : 1)) % n;
}

// The button is invisible to ImGui and painted by hand. The painting adds no item, so a caller can
// still ask about hovering after it returns.
bool draw_cover_fetch_button(float size, bool enabled, const Theme* theme) {
  const ImVec2 o = ImGui::GetCursorScreenPos();
  ImGui::BeginDisabled(!enabled);
  const bool pressed = ImGui::InvisibleButton("##cover_fetch", ImVec2(size, size));
  ImGui::EndDisabled();
  const bool hovered = enabled && ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(o, ImVec2(o.x + size, o.y + size), ui_color(hovered ? theme->control_hovered : theme->control),
                    5.0f);
  dl->AddRect(o, ImVec2(o.x + size, o.y + size), ui_color(theme->border), 5.0f);
  // A down arrow into a tray, drawn on a 30-unit grid.
  const float u = size / 30.0f;
  // Maps grid units to the screen: at size 60 a unit is 2 pixels, and (15, 7) lies 30 right and 14
  // down from the corner.
  auto at = [&](float x, float y) { return ImVec2(o.x + x * u, o.y + y * u); };
  const ImU32 glyph = enabled ? ui_color(hovered ? theme->accent : theme->text) : ui_color(theme->text_muted, 0.45f);
  dl->AddLine(at(15, 7), at(15, 18), glyph, 2.0f);
  dl->AddTriangleFilled(at(10, 15), at(20, 15), at(15, 21), glyph);
  dl->AddLine(at(8, 19), at(8, 23), glyph, 2.0f);
  dl->AddLine(at(8, 23), at(22, 23), glyph, 2.0f);
  dl->AddLine(at(22, 23), at(22, 19), glyph, 2.0f);
  return pressed;
}

bool draw_cover_fetch(LauncherModel* m, const Theme* theme, const char* serial, float right_edge) {
  // Looked up once per program run, as it checks files on disk; cover_gallery_shutdown does not
  // reset it.
  if (g_curl_available < 0) g_curl_available = curl_system_path().empty() ? 0 : 1;
  // Comes before the early return below, so a result is taken and reported even when no button is
  // drawn.
  const CoverFetchState st = cover_fetch_take_state();
  if (st.result_was_unread) {
    if (st.result == kCoverSaved) load_launcher_cover(m);
    status_show(cover_status_text(st.result));
  }
  if (g_cover.id || cover_gallery_has_texture() || !cover_url_template_valid(cover_url_template(m))) return false;
  const std::string folder = game_folder(m);
  // Disabled while a fetch runs, because start_cover_fetch would refuse a second one.
  const bool enabled = g_curl_available == 1 && st.state != 1 && !folder.empty();
  // Put back at the end, so the button lies over the picture area without moving what is drawn
  // next.
  const ImVec2 keep = ImGui::GetCursorPos();
  ImGui::SetCursorPosX(right_edge - 30);
  const bool pressed = draw_cover_fetch_button(30, enabled, theme);
  // Disabled items normally report no hovering; the flag lets the tooltip explain why the button
  // is grey.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", folder.empty() ? "The game folder is not known, so a cover cannot be saved."
                            : g_curl_available == 1
                                ? "Downloads this game's cover and saves it in the\ngame folder (launcher-cover.jpg)."
                                : "This system has no curl to fetch the cover with.");
  if (pressed) {
    char normal[11];
    const char* serials[1];
    int n = 0;
    if (!empty(serial) && normalise_disc_serial(serial, normal)) serials[n++] = normal;
    // The serial buffer and the path string are local, which is enough because start_cover_fetch
    // copies both before its thread starts.
    if (n > 0 && start_cover_fetch(cover_url_template(m), serials, n, launcher_cover_path(m).c_str()))
      status_show("Fetching the cover...");
    else if (n == 0)
      status_show("This disc has no serial to look up.");
  }
  ImGui::SetCursorPos(keep);
  // Tells that the button was pressed, not that a fetch began.
  return pressed;
}

void draw_cover_status(const Theme* theme, float left, float bottom, float right) {
  if (!g_status.text[0] || launcher_ui_seconds() > g_status.until) return;
  const float w = right - left;
  // Measured with the wrap width used for drawing, so the box fits the text. It grows upwards from
  // bottom, with 6 pixels at the sides and 5 above and below.
  const ImVec2 text = ImGui::CalcTextSize(g_status.text, nullptr, false, w - 12);
  const float h = text.y + 10;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(left, bottom - h), ImVec2(right, bottom), ui_color(theme->panel, 0.92f), 4.0f);
  dl->AddRect(ImVec2(left, bottom - h), ImVec2(right, bottom), ui_color(theme->border), 4.0f);
  dl->AddText(nullptr, 0, ImVec2(left + 6, bottom - h + 5), ui_color(theme->text), g_status.text, nullptr, w - 12);
}

// Returns a pointer into g_status, whose text changes with the next status_show. An expired text
// is not erased, just no longer handed out.
const char* cover_status_line() { return launcher_ui_seconds() <= g_status.until ? g_status.text : ""; }
