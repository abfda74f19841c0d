// The launcher's own drawn widgets: page background, soft shadow, big button, section header, status dot,
// picture boxes, label rows, the path field and the tab strip.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "imgui_internal.h"
#include "loomkit/shell/shell_private.h"

namespace {
// ID of the path field being typed in, 0 when there is none. While it matches, ui_path_field stops
// refilling the shared buffer from the caller's value, which would otherwise overwrite the typing.
ImGuiID g_path_field_editing = 0;
char g_path_field_buffer[128];

// The fallback is built on the first call, even if a theme is current then, and kept for the rest
// of the process.
const Theme& theme_or_default() {
  static const Theme fallback = theme_palette("genesis");
  const Theme* t = launcher_current_theme();
  return t ? *t : fallback;
}

// Scales the colour's own alpha instead of replacing it: 0.5 with a factor of 0.1 gives 0.05.
ThemeColor with_alpha(ThemeColor c, float a) {
  c.a *= a;
  return c;
}
}  // namespace

// Draw-list calls don't apply the style's alpha themselves, so it is multiplied in here. Shapes
// drawn between BeginDisabled and EndDisabled are dimmed through this too.
uint32_t ui_color(const ThemeColor& c, float alpha_scale) {
  return theme_pack(c, alpha_scale * ImGui::GetStyle().Alpha);
}

void ui_draw_background(float x, float y, float w, float h) {
  const Theme& t = theme_or_default();
  ImDrawList* bg = ImGui::GetBackgroundDrawList();
  const float clock = static_cast<float>(ImGui::GetTime());
  // Backdrops 1 and 2 return here, so the gradient, the glow and the scanlines below don't run for
  // them.
  if (t.backdrop == 2) return ui_spotlight(bg, x, y, w, h, ImGui::GetTime());
  if (t.backdrop == 1) return ui_tile_field(bg, x, y, w, h, clock);
  // Two stacked gradients meet 42% of the way down, both with background2 at the seam so no edge
  // shows. For y = 0 and h = 1000 the seam is at 420.
  const float split = y + 0.42f * h;
  bg->AddRectFilledMultiColor(ImVec2(x, y), ImVec2(x + w, split), ui_color(t.background), ui_color(t.background),
                              ui_color(t.background2), ui_color(t.background2));
  bg->AddRectFilledMultiColor(ImVec2(x, split), ImVec2(x + w, y + h), ui_color(t.background2),
                              ui_color(t.background2), ui_color(t.background), ui_color(t.background));
  const uint32_t glow = ui_color(with_alpha(t.accent, 0.1f));
  // Same red, green and blue as the glow with zero alpha, so the 90-pixel band fades out without
  // shifting towards another colour.
  const uint32_t clear = ui_color(with_alpha(t.accent, 0.0f));
  bg->AddRectFilledMultiColor(ImVec2(x, y), ImVec2(x + w, y + 90), glow, glow, clear, clear);
  if (t.backdrop == 3) {
    // Three spiral strokes around a point right of the middle, sized by the shorter side so they
    // keep their shape in any window. Each later stroke is fainter and thinner: factors 0.045,
    // 0.034, 0.023 and widths 10, 8, 6.
    const float r0 = 0.43f * std::fmin(w, h), cx = x + 0.81f * w, cy = y + 0.47f * h;
    for (int i = 0; i < 3; ++i) {
      const uint32_t col = ui_color(with_alpha(t.accent, 0.045f - 0.011f * i));
      // The top byte of a packed colour is its alpha. At these low factors it can round to 0, and
      // then 160 invisible segments are skipped.
      if ((col >> 24) == 0) continue;
      ImVec2 prev;
      for (int j = 0; j <= 160; ++j) {
        // 13.4 radians is a little over two turns. The clock term rotates the spiral by 0.035
        // radians a second, about three minutes per turn, and the last term sets each stroke
        // slightly ahead of the one before.
        const float a = 13.4f * j / 160 + 0.035f * clock + 0.12f * i;
        const float r = (0.05f + 0.95f * j / 160) * r0;
        const ImVec2 pt(cx + std::cos(a) * r + 0.5f, cy + std::sin(a) * r + 0.5f);
        if (j > 0) bg->AddLine(prev, pt, col, 10.0f - 2 * i);
        prev = pt;
      }
    }
  }
  if (t.scanlines) {
    const uint32_t col = ui_color(t.scanline);
    if ((col >> 24) == 0) return;
    // The foreground list is drawn after all windows, so the lines cover the widgets as well as
    // the page. One line falls on every third pixel row.
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    for (float y0 = y; y0 < y + h; y0 += 3)
      fg->AddLine(ImVec2(x + 0.5f, y0 + 0.5f), ImVec2(x + w + 0.5f, y0 + 0.5f), col, 1.0f);
  }
}

// Stacks translucent rounded rectangles from the widest to the narrowest, so opacity builds up
// towards the box. With 6 layers and strength 1 the first reaches 12 pixels out at alpha factor
// 0.017, the last 2 pixels at 0.1. Zero layers draw nothing.
void ui_soft_shadow(ImDrawList* dl, float x0, float y0, float x1, float y1, float radius, ThemeColor c, float strength,
                    int layers) {
  for (int n = layers; n >= 1; --n) {
    const float d = 2.0f * n;
    const float a = strength * 0.1f * static_cast<float>(layers - n + 1) / layers;
    dl->AddRectFilled(ImVec2(x0 - d, y0 - d), ImVec2(x1 + d, y1 + d), ui_color(with_alpha(c, a)), radius + d);
  }
}

void ui_status_dot(bool on, ThemeColor on_color, ThemeColor off_color) {
  const ImVec2 c = ImGui::GetCursorScreenPos();
  const ImVec2 centre(c.x + 5, c.y + ImGui::GetFontSize() / 2);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (on) {
    if (ui_color(on_color) >> 24) dl->AddCircleFilled(centre, 5, ui_color(on_color));
  } else if (ui_color(off_color) >> 24) {
    dl->AddCircle(centre, 4.5f, ui_color(off_color), 0, 1.5f);
  }
  // Draw-list shapes take no layout space. The dummy reserves the dot's 10 pixels, and SameLine
  // puts the caller's next item 8 pixels to its right.
  ImGui::Dummy(ImVec2(10, ImGui::GetFontSize()));
  ImGui::SameLine(0, 8);
}

// An invisible button supplies the ID, the click and the keyboard focus; everything visible is
// painted over its rectangle afterwards. EndDisabled comes after the painting because ui_color
// reads the alpha that BeginDisabled lowered.
bool ui_big_button(const char* id, const char* label, float w, float h, bool enabled, bool play_icon) {
  const Theme& t = theme_or_default();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  if (!enabled) ImGui::BeginDisabled();
  const bool pressed = ImGui::InvisibleButton(id, ImVec2(w, h));
  const bool hovered = enabled && ImGui::IsItemHovered();
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const bool focused = g.NavId == ImGui::GetItemID() && !g.NavDisableHighlight;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + w, p.y + h);
  if (enabled) ui_soft_shadow(dl, p.x, p.y, q.x, q.y, t.rounding, t.accent, hovered ? 1.6f : 1.0f, 6);
  const ThemeColor top = enabled ? t.accent : t.panel_hovered;
  const ThemeColor bottom = enabled ? t.accent_dim : t.panel;
  dl->AddRectFilled(p, q, ui_color(bottom), t.rounding);
  // The multicolour fill has square corners, so it is inset by 0.3 of the rounding to stay inside
  // the curve. With rounding 10 its corner lies 7 and 7 from the arc's centre, a distance of 9.9.
  // The plain fill beneath shows in the margin.
  dl->PushClipRect(ImVec2(p.x + t.rounding * 0.3f, p.y), ImVec2(q.x - t.rounding * 0.3f, q.y), true);
  dl->AddRectFilledMultiColor(ImVec2(p.x, p.y + t.rounding * 0.3f), ImVec2(q.x, q.y - t.rounding * 0.3f),
                              ui_color(top), ui_color(top), ui_color(bottom), ui_color(bottom));
  dl->PopClipRect();
  const ThemeColor outline = enabled ? with_alpha(t.accent, hovered ? 0.9f : 0.5f) : t.border;
  dl->AddRect(ImVec2(p.x + 0.5f, p.y + 0.5f), ImVec2(q.x - 0.5f, q.y - 0.5f), ui_color(outline), t.rounding, 0, 1.0f);
  if (focused)
    dl->AddRect(ImVec2(p.x - 2, p.y - 2), ImVec2(q.x + 2, q.y + 2), ui_color(t.focus_ring), t.rounding + 2, 0,
                t.focus_ring_width);
  // Measured without any "##" suffix, matching the AddText below, which stops at the same place.
  // Otherwise a hidden ID would push the label off centre.
  const float tw = label ? std::ceil(ImGui::CalcTextSize(label, nullptr, true).x) : 0;
  const float icon = play_icon ? 11.0f : 0, gap = play_icon ? 10.0f : 0;
  const float x = p.x + (w - (icon + gap + tw)) / 2, c = p.y + h / 2;
  const uint32_t col = ui_color(enabled ? t.accent_text : t.text_muted);
  if (play_icon) dl->AddTriangleFilled(ImVec2(x, c - 6.05f), ImVec2(x, c + 6.05f), ImVec2(x + 11, c), col);
  if (label) dl->AddText(ImVec2(x + icon + gap, c - ImGui::GetFontSize() / 2), col, label, ImGui::FindRenderedTextEnd(label));
  if (!enabled) ImGui::EndDisabled();
  return pressed && enabled;
}

// ImGui hashes a label from "###" onwards, so the text before it doesn't affect the ID. A null
// text counts as empty; id must not be null.
std::string ui_fixed_id(const char* text, const char* id) { return std::string(text ? text : "") + "###" + id; }

bool ui_list_item(const char* label, bool current, int flags) {
  const bool pressed = ImGui::Selectable(label, current, flags);
  // Applies to the item submitted last, so it has to follow the Selectable directly.
  if (current) ImGui::SetItemDefaultFocus();
  return pressed;
}

void ui_section_header(const char* title) {
  const Theme& t = theme_or_default();
  const float f = ImGui::GetFontSize();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * f), ImVec2(p.x + 3, p.y + 0.9f * f), ui_color(t.accent2), 1.5f);
  float x = p.x + 10;
  // Characters are drawn one by one to add 2.2 pixels of letter spacing. The step is the byte
  // length of a whole UTF-8 character, so multi-byte characters are not split.
  for (const char* c = title; *c;) {
    uint32_t cp;
    const size_t n = utf8_next_codepoint(c, std::strlen(c), &cp);
    dl->AddText(ImVec2(x, p.y), ui_color(t.accent2), c, c + n);
    x += std::ceil(ImGui::CalcTextSize(c, c + n).x) + 2.2f;
    c += n;
  }
  ImGui::Dummy(ImVec2(x - p.x, f));
}

void ui_image_fit(UiTexture tex, float bw, float bh) {
  // Without a usable picture the whole box is reserved, which keeps the layout and avoids dividing
  // by a zero size.
  if (!tex.id || tex.width <= 0 || tex.height <= 0) {
    ImGui::Dummy(ImVec2(bw, bh));
    return;
  }
  // The smaller ratio keeps the proportions: 200x100 in a 100x100 box is drawn at 100x50. Only
  // that scaled size is taken up, not the box, and small pictures are enlarged.
  const float s = std::fmin(bw / tex.width, bh / tex.height);
  ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex.id)), ImVec2(tex.width * s, tex.height * s));
}

void ui_image_centered(UiTexture tex, float bw, float bh, float row_w) {
  float fw = bw;
  // Repeats the scale of ui_image_fit, because the drawn width must be known before the cursor
  // moves. A picture wider than the row is not shifted.
  if (tex.id && tex.width > 0 && tex.height > 0) fw = tex.width * std::fmin(bw / tex.width, bh / tex.height);
  const float shift = (row_w - fw) / 2;
  if (shift > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + shift);
  ui_image_fit(tex, bw, bh);
}

void ui_label(const char* text, const Theme* theme, float value_column) {
  // Taken before the text moves the cursor: value_column counts from the label's left edge, so
  // values line up whatever the label's length.
  const float x = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(ImVec4(theme->text_muted.r, theme->text_muted.g, theme->text_muted.b, theme->text_muted.a), "%s",
                     text ? text : "");
  if (value_column > 0) {
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosX(x + value_column);
  } else {
    ImGui::SameLine(0, theme->spacing_x);
  }
}

// All points are fractions of the font size, so the mark scales with the text. The dummy at the
// end reserves that square; cross is ignored when ok is true.
void draw_verdict_icon(bool ok, const Theme* theme, const ThemeColor* cross) {
  const float f = ImGui::GetFontSize();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (ok) {
    const uint32_t c = ui_color(theme->good);
    dl->AddLine(ImVec2(p.x + f * 0.15f, p.y + f * 0.55f), ImVec2(p.x + f * 0.4f, p.y + f * 0.8f), c, 2.0f);
    dl->AddLine(ImVec2(p.x + f * 0.4f, p.y + f * 0.8f), ImVec2(p.x + f * 0.85f, p.y + f * 0.2f), c, 2.0f);
  } else {
    const uint32_t c = ui_color(cross ? *cross : theme->warn);
    dl->AddLine(ImVec2(p.x + f * 0.2f, p.y + f * 0.2f), ImVec2(p.x + f * 0.8f, p.y + f * 0.8f), c, 2.0f);
    dl->AddLine(ImVec2(p.x + f * 0.8f, p.y + f * 0.2f), ImVec2(p.x + f * 0.2f, p.y + f * 0.8f), c, 2.0f);
  }
  ImGui::Dummy(ImVec2(f, f));
}

// Must run inside an open table with at least two columns, or three when show_icon is set.
void ui_facts_row(const char* label, const char* value, const Theme* theme, bool show_icon, bool ok,
                  const ThemeColor* cross) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::TextColored(ImVec4(theme->text_muted.r, theme->text_muted.g, theme->text_muted.b, theme->text_muted.a), "%s",
                     label ? label : "");
  ImGui::TableSetColumnIndex(1);
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(value ? value : "");
  ImGui::PopTextWrapPos();
  if (!show_icon) return;
  ImGui::TableSetColumnIndex(2);
  draw_verdict_icon(ok, theme, cross);
}

// Writes out, which must hold 128 bytes, only when an edit ends or Clear is pressed, in both cases
// setting bit 1. Otherwise out is left untouched.
int ui_path_field(const char* current, char* out, bool with_buttons) {
  int result = 0;
  // Must equal the ID InputText computes below. The name is fixed, so several path fields in one
  // window need different pushed IDs.
  const ImGuiID id = ImGui::GetID("##text");
  if (g_path_field_editing != id) std::snprintf(g_path_field_buffer, sizeof g_path_field_buffer, "%s", current ? current : "");
  const ImGuiStyle& st = ImGui::GetStyle();
  // Width of both buttons: two captions, the padding on both sides of each, and the spacing
  // between them.
  const float b = std::ceil(ImGui::CalcTextSize("Browse").x) + std::ceil(ImGui::CalcTextSize("Clear").x) +
                  4 * st.FramePadding.x + st.ItemSpacing.x;
  const float a = ImGui::GetContentRegionAvail().x;
  const float def = ImGui::CalcItemWidth();
  // The field shares the line if at least 96 pixels remain for it. With b = 120 and spacing 8 that
  // takes 224; at 300 available the field gets 172, or the default width if smaller.
  const bool share = with_buttons && a >= b + 96 + st.ItemSpacing.x;
  float fw = with_buttons ? (share ? std::fmin(a - b - st.ItemSpacing.x, def) : std::fmin(a, def)) : def;
  // ImGui reads a negative width as a distance from the right edge, so a very narrow window must
  // not produce one.
  if (fw < 1) fw = 1;
  ImGui::SetNextItemWidth(fw);
  ImGui::InputText("##text", g_path_field_buffer, sizeof g_path_field_buffer);
  if (ImGui::IsItemActivated()) g_path_field_editing = id;
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    std::snprintf(out, 128, "%s", g_path_field_buffer);
    result |= 1;
  }
  // Cleared only if this field still owns the mark, since another path field drawn earlier in the
  // frame may already have claimed it.
  if (ImGui::IsItemDeactivated() && g_path_field_editing == id) g_path_field_editing = 0;
  if (with_buttons) {
    if (share) ImGui::SameLine();
    if (ImGui::Button("Browse")) result |= 0x100;
    if (a >= b) ImGui::SameLine();
    if (ImGui::Button("Clear")) {
      out[0] = '\0';
      result |= 1;
    }
  }
  return result;
}

// Values follow the field order of TabStripColors. The colours are packed with the style alpha of
// the moment, so a stored copy won't follow later alpha changes.
void ui_card_colors(TabStripColors* out, const Theme* t) {
  *out = {ui_color(t->control),    ui_color(t->control_hovered), ui_color(t->panel), ui_color(t->border),
          ui_color(t->text_muted), ui_color(t->text),            ui_color(t->accent), ui_color(t->good),
          ui_color(t->text_muted), 34.0f, 4.0f, t->rounding};
}

namespace {
// A small pad outline with its cross and two buttons, centred at (x, y).
void controller_icon(ImDrawList* dl, float x, float y, uint32_t col) {
  const ImVec2 outline[8] = {{x - 5, y - 4}, {x + 5, y - 4}, {x + 8, y + 3}, {x + 6, y + 5},
                             {x + 2, y + 2}, {x - 2, y + 2}, {x - 6, y + 5}, {x - 8, y + 3}};
  dl->AddPolyline(outline, 8, col, ImDrawFlags_Closed, 1.5f);
  if ((col >> 24) == 0) return;
  dl->AddLine(ImVec2(x - 5, y + 0.5f), ImVec2(x - 1, y + 0.5f), col, 1.3f);
  dl->AddLine(ImVec2(x - 3, y - 1.5f), ImVec2(x - 3, y + 2.5f), col, 1.3f);
  dl->AddCircleFilled(ImVec2(x + 3, y - 1), 1.1f, col);
  dl->AddCircleFilled(ImVec2(x + 5, y + 1), 1.1f, col);
}

// Must match what ui_tab_strip draws: 16 is the pad outline from x - 8 to x + 8, 10 the dot's
// diameter. Kinds other than 1 and 2 count as dots.
float icon_width(int kind) { return kind == 1 ? 0.0f : kind == 2 ? 16.0f : 10.0f; }
}  // namespace

int ui_tab_strip(const char* id, int count, int current, const char* const* labels, const bool* on, float width,
                 const TabStripColors* c, int max_per_row, int step, const int* icon_kinds, const uint32_t* dot_colors) {
  if (count <= 0) return 0;
  const int n = std::min(count, 8);
  current = std::min(std::max(current, 0), n - 1);
  // C++ remainders keep the sign, hence the second modulo: step -1 from segment 0 of 4 gives -1,
  // then 3.
  if (step) current = ((current + step) % n + n) % n;
  auto kind_of = [&](int i) { return icon_kinds ? icon_kinds[i] : 0; };
  float min_w = 0;
  // The widest label with its icon, plus 16 pixels of padding, sets the minimum width for all
  // segments, so they stay equal.
  for (int i = 0; i < n; ++i) {
    const float icon = icon_width(kind_of(i));
    min_w = std::max(min_w, ImGui::CalcTextSize(labels[i] ? labels[i] : "", nullptr, true).x + (icon > 0 ? icon + 6 : 0));
  }
  min_w += 16;
  // Rows shrink straight to 2 and then 1 segment, avoiding uneven rows in between. Four segments
  // at width 300, gap 4 and minimum 90 get 72 each, so they become two rows of two, 148 wide.
  int per_row = std::max(1, std::min(n, max_per_row));
  while (per_row > 1 && (width - (per_row - 1) * c->gap) / per_row < min_w) per_row = per_row > 2 ? 2 : 1;
  const float seg_w = (width - (per_row - 1) * c->gap) / per_row;
  // A click changes only the return value; this frame still paints current as selected, and the
  // caller passes the new index next time.
  int result = current;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::PushID(id);
  for (int i = 0; i < n; ++i) {
    const ImVec2 p(origin.x + (i % per_row) * (seg_w + c->gap), origin.y + (i / per_row) * (c->height + c->gap));
    ImGui::SetCursorScreenPos(p);
    ImGui::PushID(i);
    if (ImGui::InvisibleButton("##tab", ImVec2(seg_w, c->height))) result = i;
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    // Focus can move only once the target button exists, hence inside the loop. Pass a nonzero
    // step just for the frame of the key press, or the strip takes the focus again every frame.
    if (step && i == current) {
      ImGuiWindow* window = ImGui::GetCurrentWindow();
      if (GImGui->NavWindow != window) ImGui::FocusWindow(window);
      ImGui::SetFocusID(ImGui::GetItemID(), window);
      GImGui->NavDisableHighlight = false;
    }
    const ImVec2 q(p.x + seg_w, p.y + c->height);
    if (i != current) {
      dl->AddRectFilled(p, q, hovered ? c->fill_hovered : c->fill, c->rounding);
    } else {
      dl->AddRectFilled(p, q, c->selected_fill, c->rounding);
      if (c->selected_outline >> 24) dl->AddRect(p, q, c->selected_outline, c->rounding, 0, 1.0f);
      dl->AddRectFilled(ImVec2(p.x + c->rounding, q.y - 3), ImVec2(q.x - c->rounding, q.y), c->underline, 1.5f);
    }
    const char* label = labels[i] ? labels[i] : "";
    const int kind = kind_of(i);
    const float icon = icon_width(kind), label_w = std::ceil(ImGui::CalcTextSize(label, nullptr, true).x);
    const float left = p.x + (seg_w - (icon + (icon > 0 ? 6 : 0) + label_w)) / 2, mid = p.y + c->height / 2;
    const bool lit = on && on[i];
    if (kind == 2) {
      controller_icon(dl, left + icon / 2, mid, lit ? c->dot_on : c->dot_off);
    } else if (kind != 1) {
      // An override colour replaces the hue only; on still decides between a filled dot and a
      // ring.
      const uint32_t col = dot_colors ? dot_colors[i] : (lit ? c->dot_on : c->dot_off);
      if (col >> 24) {
        if (lit) dl->AddCircleFilled(ImVec2(left + 5, mid), 5, col);
        else dl->AddCircle(ImVec2(left + 5, mid), 4.5f, col, 0, 1.5f);
      }
    }
    const uint32_t text_col = i == current ? c->selected_label : c->label;
    if ((text_col >> 24) && *label)
      dl->AddText(ImVec2(left + icon + (icon > 0 ? 6 : 0), mid - ImGui::GetFontSize() / 2), text_col, label,
                  ImGui::FindRenderedTextEnd(label));
  }
  ImGui::PopID();
  return result;
}

void ui_begin_auto_child(const char* id, float first_height, bool fill, bool border, float width) {
  // The height is looked up in the parent's storage, so this must run before BeginChild. Height 0
  // makes ImGui use the remaining space.
  const float h = fill ? 0.0f : ImGui::GetStateStorage()->GetFloat(ImGui::GetID(id), first_height);
  ImGui::BeginChild(id, ImVec2(width, h), border, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NavFlattened);
}

void ui_end_auto_child(const char* id) {
  // The cursor already includes the spacing after the last item, which is swapped for the bottom
  // padding: 108 + 8 - 4 = 112. Padding comes from the child window itself because ImGui drops it
  // for borderless children.
  const float content =
      ImGui::GetCursorPosY() + ImGui::GetCurrentWindow()->WindowPadding.y - ImGui::GetStyle().ItemSpacing.y;
  ImGui::EndChild();
  // Stored after EndChild, when the parent's storage and ID stack are current again. The id must
  // be the one given to ui_begin_auto_child, or the height is never found.
  ImGui::GetStateStorage()->SetFloat(ImGui::GetID(id), content);
}
