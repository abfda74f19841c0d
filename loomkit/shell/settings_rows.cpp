// Settings rows: labels with hover help, value widths, steppers measured on a scratch model, combos, the
// ready-made window scale, fullscreen and run-ahead rows, and the left ellipsis.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "imgui.h"
#include "loomkit/shell/shell_private.h"
#include "loomkit/shell/ui_color.h"

// Recomputed by ui_draw_settings_page on each pass that is not handed to the "psx" page. The panel
// heights and the placing of the audio panel later in that pass read it.
bool settings_two_column = false;
// Selects the layout in both ui_setting_label and ui_setting_value. The two must see the same
// value within a row, because one places the value and the other sizes it for that place.
bool settings_table_mode = false;

namespace {

// The match is on the exact label text, so a label that is reworded or translated before it gets
// here simply has no tooltip. Callers must accept null.
const char* label_tooltip(const char* label) {
  static constexpr struct {
    const char* label;
    const char* tip;
  } kTips[] = {
      {"Volume", "Adjust output volume without changing game speed."},
      {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
      {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
      {"VSync", "Synchronize presentation with the display to reduce tearing. This does not increase game simulation speed."},
      {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
      {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
      {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
      {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
      {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
      {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
      {"Language", "Select the launcher interface language. The game's own language may be selected separately."}};
  for (const auto& t : kTips)
    if (std::strcmp(t.label, label) == 0) return t.tip;
  return nullptr;
}
}  // namespace

void ui_setting_label(const char* label, const Theme* theme, float value_width) {
  if (settings_table_mode) {
    // A fixed label column: the value starts beside the label's first line however the label wraps.
    const ImVec2 start = ImGui::GetCursorPos();
    // The label takes 48% of the row, capped at 190: a 300 wide row gives 144, a 500 wide row
    // would give 240 and gets 190. ui_setting_value repeats this formula, so change both together.
    const float column = std::fmin(0.48f * ImGui::GetContentRegionAvail().x, 190.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::PushTextWrapPos(start.x + column - theme->spacing_y);
    ImGui::TextColored(v4(theme->text_muted), "%s", label);
    ImGui::PopTextWrapPos();
    // Drawing the label moved the cursor below it, by several lines if it wrapped. Going back to
    // the saved start.y puts the value on the label's first line.
    ImGui::SetCursorPos(ImVec2(start.x + column, start.y));
    return;
  }
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(v4(theme->text_muted), "%s", label);
  // IsItemHovered refers to the last submitted item, so this test has to stay directly after the
  // label text.
  if (ImGui::IsItemHovered())
    if (const char* tip = label_tooltip(label)) ImGui::SetTooltip("%s", tip);
  ImGui::SameLine(0, 0);
  // After SameLine the remaining width starts at the label's end. Taking value_width off leaves
  // the gap that pushes the value to the right edge, and the fmax keeps at least spacing_x when
  // the row is too narrow for that.
  const float room = ImGui::GetContentRegionAvail().x - value_width;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::fmax(theme->spacing_x, room));
}

float ui_setting_value(const char* label, const Theme* theme, float content_width, bool with_arrow) {
  if (settings_table_mode) {
    const float avail = ImGui::GetContentRegionAvail().x;
    // What the label column leaves, capped at 230: 300 available gives 300 - 144 = 156, while 500
    // gives 310 and is cut to 230. The content width plays no part in table mode.
    return std::fmin(avail - std::fmin(0.48f * avail, 190.0f), 230.0f);
  }
  const ImGuiStyle& st = ImGui::GetStyle();
  // A combo's arrow is a square as wide as the frame is high, so its width is added to the text
  // and the padding on both sides.
  const float wanted = std::fmax(150.0f, 2 * st.FramePadding.x + content_width + (with_arrow ? ImGui::GetFrameHeight() : 0));
  const float room = ImGui::GetContentRegionAvail().x - std::ceil(ImGui::CalcTextSize(label).x) - theme->spacing_x;
  // The value shrinks to the room beside the label but not below 150: with 220 wanted, 180 of room
  // gives 180 and 120 of room still gives 150.
  return wanted <= room ? wanted : std::fmax(room, 150.0f);
}

// Finds the widest text the stepper can show by stepping until a text comes round again, so the
// button keeps its width while the user clicks through the values. The static scratch model and
// text table are shared by all calls, so step and text must not call back into this function.
float ui_stepper_width(const LauncherModel* m, const char* label, const Theme* theme, StepFn step, TextFn text) {
  // Measuring steps a scratch copy, never the live model.
  static std::unique_ptr<LauncherModel> scratch(new LauncherModel());
  static char seen[64][64];
  std::memcpy(static_cast<void*>(scratch.get()), m, sizeof *m);
  float widest = 0;
  int count = 0;
  for (int i = 0; i < 64; ++i) {
    const char* t = text(scratch.get());
    if (!t) t = "";
    bool repeat = false;
    // Stored texts are cut to 63 characters, so only that many are compared; otherwise a longer
    // text would not be recognised as a repeat.
    for (int k = 0; k < count && !repeat; ++k) repeat = std::strncmp(seen[k], t, 63) == 0;
    // A repeated text is taken as the end of the cycle. With "Off" and "On", the third pass reads
    // "Off" again and stops after two measurements. Two different states with the same text would
    // also end the search here, and a stepper that never repeats stops after 64.
    if (repeat) break;
    std::snprintf(seen[count++], 64, "%s", t);
    widest = std::fmax(widest, std::ceil(ImGui::CalcTextSize(seen[count - 1]).x));
    step(scratch.get());
  }
  return ui_setting_value(label, theme, widest, false);
}

// Draws one button that shows the current text and advances the live model by one step per click.
// The return value tells the caller that the step has already been applied.
bool ui_stepper_row(LauncherModel* m, const char* label, const Theme* theme, StepFn step, TextFn text,
                    const char* hover) {
  const float w = ui_stepper_width(m, label, theme, step, text);
  ui_setting_label(label, theme, w);
  // The button id is built from the constant "value", so the label on the id stack is what keeps
  // two stepper rows apart. Labels must therefore differ within one scope.
  ImGui::PushID(label);
  const bool pressed = ImGui::Button(ui_fixed_id(text(m), "value").c_str(), ImVec2(w, 30));
  if (hover && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", hover);
  ImGui::PopID();
  // The step runs after the button was drawn with the old text, so the new text appears on the
  // next frame.
  if (pressed) step(m);
  return pressed;
}

// Returns the value clicked in this frame, or current when nothing was clicked. It stores nothing
// itself, which lets callers clamp or discard the result.
int ui_setting_combo(const char* label, const Theme* theme, const char* id, const ComboItem* items, int count,
                     int current) {
  float widest = 0;
  for (int i = 0; i < count; ++i)
    if (items[i].text && *items[i].text) widest = std::fmax(widest, std::ceil(ImGui::CalcTextSize(items[i].text).x));
  const float w = ui_setting_value(label, theme, widest, true);
  ui_setting_label(label, theme, w);
  // This width applies to the next item only, so it is set after the label has been drawn and
  // right before the combo.
  ImGui::SetNextItemWidth(w);
  // A current value that is not among the items leaves the preview blank and is still returned
  // unchanged.
  const char* preview = "";
  for (int i = 0; i < count; ++i)
    if (items[i].value == current) {
      preview = items[i].text;
      break;
    }
  int chosen = current;
  if (ImGui::BeginCombo(id, preview)) {
    for (int i = 0; i < count; ++i)
      if (ui_list_item(items[i].text, items[i].value == current)) chosen = items[i].value;
    ImGui::EndCombo();
  }
  return chosen;
}

void ui_window_scale_row(LauncherModel* m, const Theme* theme) {
  // 1x to 6x offered; a larger scale the host runs with is listed after them, as it is.
  ComboItem scales[7] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}, {0, nullptr}};
  LauncherSettings& s = m->settings;
  const int current = s.window_scale < 1 ? 1 : s.window_scale;
  // The added item keeps a pointer to this buffer, so it must live until ui_setting_combo returns.
  // A scale of 8 becomes a seventh entry "8x", which fills the last slot of scales.
  char larger[16];
  int count = 6;
  if (current > 6) {
    std::snprintf(larger, sizeof larger, "%dx", current);
    scales[count++] = {current, larger};
  }
  const bool windowed = s.fullscreen == 0;
  if (!windowed) ImGui::BeginDisabled();
  const int v = ui_setting_combo("Window scale", theme, "##window_scale", scales, count, current);
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Window scale applies to windowed mode only.");
  if (!windowed) ImGui::EndDisabled();
  // In windowed mode this writes on each draw, so a stored scale of 0 becomes 1 without a click.
  // In the fullscreen modes the stored scale is left alone.
  if (windowed) s.window_scale = v;
}

void ui_fullscreen_row(LauncherModel* m, const Theme* theme) {
  static const char* kNames[] = {"Off", "Borderless", "Exclusive"};
  float widest = 0;
  for (const char* n : kNames) widest = std::fmax(widest, std::ceil(ImGui::CalcTextSize(n).x));
  const float w = ui_setting_value("Fullscreen", theme, widest, true);
  ui_setting_label("Fullscreen", theme, w);
  ImGui::SetNextItemWidth(w);
  int& f = m->settings.fullscreen;
  // Only the displayed index is clamped, which keeps the kNames lookup in range. An out-of-range
  // stored value stays as it is until the user picks an entry.
  const int shown = f < 0 ? 0 : (f > 2 ? 2 : f);
  if (ImGui::BeginCombo("##fullscreen", kNames[shown])) {
    for (int i = 0; i < 3; ++i)
      if (ui_list_item(kNames[i], i == shown)) f = i;
    ImGui::EndCombo();
  }
}

void ui_run_ahead_row(LauncherModel* m, const Theme* theme) {
  static const ComboItem kItems[] = {{0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
  int v = ui_setting_combo("Run-ahead", theme, "##run_ahead", kItems, 5, m->settings.run_ahead);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during netplay,\nwhere a peer's input cannot be predicted.");
  // The clamp also repairs stored values: 7 matches no item, comes back from the combo as 7 and is
  // saved as 4. A host without the run-ahead row keeps its setting untouched.
  if (m->host.run_ahead_row) m->settings.run_ahead = v < 0 ? 0 : (v > 4 ? 4 : v);
}

// Keeps the end of the text, such as the file name of a path, and puts an ellipsis in front when
// the whole does not fit. The result is written to out, which is also returned; without a buffer
// the result is an empty literal.
const char* ui_ellipsize_left(const char* text, float max_width, char* out, size_t out_size) {
  if (!out || !out_size) return "";
  if (!text) text = "";
  const size_t n = std::strlen(text);
  if (n < out_size && std::ceil(ImGui::CalcTextSize(text).x) <= max_width) {
    std::memcpy(out, text, n + 1);
    return out;
  }
  static constexpr char kEllipsis[] = "\xE2\x80\xA6";
  std::string candidate;
  // The cut moves from left to right, so the first candidate that fits keeps the most text. The
  // ellipsis takes three bytes and the terminator one: with 20 bytes of text and a 16 byte buffer,
  // i = 7 is skipped because 13 + 3 fills it, and i = 8 is the first cut tried.
  for (size_t i = 1; i < n; ++i) {
    // The cut never falls inside a character, and what is kept fits the buffer whole.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80 || n - i + 3 >= out_size) continue;
    candidate.assign(kEllipsis).append(text + i);
    if (std::ceil(ImGui::CalcTextSize(candidate.c_str()).x) <= max_width) {
      std::memcpy(out, candidate.c_str(), candidate.size() + 1);
      return out;
    }
  }
  // Reached when no shortened text fits. The ellipsis alone is used even if it is wider than
  // max_width, and a buffer under four bytes gets an empty string rather than part of a character.
  std::snprintf(out, out_size, "%s", out_size > 3 ? kEllipsis : "");
  return out;
}

// True when the host offers a row that makes the video panel need its measured height instead of
// the fixed 240. A new optional row on that side belongs in this test, or it can be cut off in the
// two-column layout.
bool settings_left_extended(const LauncherModel* m) {
  const HostDescription& h = m->host;
  return display_options_offered(m) || (h.view_modes && h.view_mode_count > 0) || h.aspect_choices || h.shader_row ||
         h.sharp_filter_row || h.affine_filter_row || h.frame_blend_row || h.vsync_mode_row || h.run_ahead_row ||
         (h.screen_layouts && h.screen_layout_count > 0) || h.integer_scaling_row || h.hd_texture_row;
}

bool settings_right_extended(const LauncherModel* m) {
  const HostDescription& h = m->host;
  return h.msu1_soundtrack_ops || h.msu1_soundtrack_count > 0 || h.spu_quality_row || h.language_count > 0 ||
         h.audio_device_count > 0;
}

bool display_options_offered(const LauncherModel* m) {
  const HostDescription& h = m->host;
  // A host that supplies a renderer name list with a count of zero does not count as offering the
  // row; one that supplies no list does.
  return h.window_width_row || (h.renderer_row && (!h.renderer_names || h.renderer_count > 0)) ||
         h.internal_resolution_row || h.automatic_quality_row || h.antialiasing_row || h.texture_filter_row ||
         h.screen_model_row || h.scanlines_row || h.fmv_filter_row || h.presentation_target_row || h.skip_fmv_row ||
         h.rewind_row;
}

// False when the current window skips its items.
bool ui_begin_settings_tabs() { return ImGui::BeginTabBar("Settings tabs"); }

namespace {

// The "psx" Settings page: tabs over the host's built-in features; "General" is chosen whenever the page was not
// drawn on the previous frame.
void psx_settings_page(LauncherModel* m, const Theme* theme) {
  const LauncherContentHooks* c = launcher_content_hooks();
  const auto tab = [&](int index) {
    if (c && c->settings_tab) c->settings_tab(m, theme, index);
  };
  ImGuiStorage* st = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID("psx_settings_frame");
  // The default of -10 can never be the previous frame, so the first draw selects "General".
  // Later, a page last drawn on frame 101 keeps its tab on 102 but returns to "General" on 150.
  const int frame = ImGui::GetFrameCount(), last = st->GetInt(key, -10);
  // Stored before the early return below, so a frame in which the tab bar skips its items still
  // counts as drawn and the user's tab is not reset.
  st->SetInt(key, frame);
  if (!ui_begin_settings_tabs()) return;
  if (ImGui::BeginTabItem("General", nullptr, frame != last + 1 ? ImGuiTabItemFlags_SetSelected : 0)) {
    tab(0);
    ImGui::EndTabItem();
  }
  if (ImGui::BeginTabItem("Display")) {
    tab(1);
    ImGui::EndTabItem();
  }
  // The hook decides whether this tab exists. Its index stays 2 either way, so the other tabs do
  // not shift.
  if (c && c->pgxp_tab && c->pgxp_tab(m) && ImGui::BeginTabItem("PGXP")) {
    tab(2);
    ImGui::EndTabItem();
  }
  if (ImGui::BeginTabItem("Hotkeys")) {
    ui_begin_auto_child("hotkeys", 300);
    ui_draw_hotkeys(m, theme);
    ui_end_auto_child("hotkeys");
    ImGui::EndTabItem();
  }
  ImGui::EndTabBar();
}

}  // namespace

void ui_draw_settings_page(LauncherModel* m, const Theme* theme) {
  if (m->profile && m->profile->key && std::strcmp(m->profile->key, "psx") == 0) {
    psx_settings_page(m, theme);
    return;
  }
  if (m->uses_config_ini) {
    ImGui::TextDisabled("Changes are saved when you press Play or close the launcher.");
    ImGui::Spacing();
  }
  const float avail = ImGui::GetContentRegionAvail().x, gap = theme->spacing_x;
  const float w = std::ceil(ImGui::CalcTextSize("Affine background smoothing").x);
  float half = (avail - gap) * 0.5f;
  // Each column must hold three gaps, the widest label and a 150 wide value. With a gap of 10 and
  // a label of 190 that is 370, so 750 available gives two columns and 740 gives one that uses the
  // full width.
  settings_two_column = half >= 3 * gap + w + 150;
  if (!settings_two_column) half = avail;
  const bool left_ext = settings_left_extended(m), right_ext = settings_right_extended(m);
  const PanelEntry* video = panel_lookup(m, kPageSettings, "video");
  const PanelEntry* audio = panel_lookup(m, kPageSettings, "audio");
  const PanelEntry* hotkeys = panel_lookup(m, kPageSettings, "hotkeys");
  const float left_x = ImGui::GetCursorPosX();
  float left_bottom = ImGui::GetCursorPosY(), right_bottom = left_bottom, right_x = left_x;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  auto panel_child = [&](const char* id, const PanelEntry* e, bool extended) {
    // Side by side without extended rows, both panels get the same 240 height. In all other cases
    // the height follows the content with one frame of delay, starting from 240.
    const bool fixed = !extended && settings_two_column;
    ImGuiStorage* st = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID(id);
    // Auto-height children are newer than 1.86: the content height of the previous frame sizes the child.
    const float hgt = fixed ? 240.0f : st->GetFloat(key, 240.0f);
    ImGui::BeginChild(id, ImVec2(half, hgt), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NavFlattened);
    e->draw(m, theme);
    // Read before EndChild, while the cursor still belongs to the child; its position after the
    // last item is the content height.
    const float content = ImGui::GetCursorPosY();
    ImGui::EndChild();
    // st and key were taken before BeginChild and so belong to the parent window. Fetching the
    // storage inside the child would give a different one.
    st->SetFloat(key, content);
    // Turns the child's bottom edge from screen into window coordinates, which SetCursorPos
    // expects: an edge at 500 in a window at 100 scrolled by 50 gives 450.
    return ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
  };
  if (video) left_bottom = panel_child("set_l", video, left_ext);
  if (audio) {
    if (settings_two_column) {
      ImGui::SameLine(0, gap);
    } else {
      ImGui::SetCursorPos(ImVec2(left_x, left_bottom + gap));
    }
    // Remembered so that the extra panels below line up with the audio panel in either layout.
    right_x = ImGui::GetCursorPosX();
    ImGui::SetCursorPosY(settings_two_column ? ImGui::GetCursorPosY() : left_bottom + gap);
    right_bottom = panel_child("set_r", audio, right_ext);
  }
  bool extra = false;
  for (const char* const* id = m->profile ? m->profile->settings_panels : nullptr; id && *id; ++id) {
    // These three panels are drawn by fixed code on this page, so listing them in the profile must
    // not draw them twice.
    if (!**id || !std::strcmp(*id, "video") || !std::strcmp(*id, "audio") || !std::strcmp(*id, "hotkeys")) continue;
    const PanelEntry* e = panel_lookup(m, kPageSettings, *id);
    if (!e || e->column != 1) continue;
    if (audio) {
      ImGui::SetCursorPos(ImVec2(right_x, right_bottom + gap));
      char name[48];
      // Each extra panel needs its own child name, since the name is also the key under which its
      // height is remembered.
      std::snprintf(name, sizeof name, "set_r_%s", *id);
      right_bottom = panel_child(name, e, true);
    } else {
      e->draw(m, theme);
    }
    extra = true;
  }
  ImGui::PopStyleColor();
  if (extra && audio) ImGui::SetCursorPos(ImVec2(left_x, std::fmax(left_bottom, right_bottom) + gap));
  else ImGui::SetCursorPos(ImVec2(left_x, std::fmax(left_bottom, right_bottom) + gap));
  if (hotkeys) hotkeys->draw(m, theme);
}
