// The launcher body: header, page buttons, accent rule, page area, footer and the dialogs; the panel registry
// through which pages find the panels the console profile lists, and the page table the areas fill.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "loomkit/shell/modal.h"
#include "loomkit/shell/shell_private.h"
#include "loomkit/shell/ui_color.h"

namespace {

// The shell's own rows; the areas fill the rest (panel_registry_install).
constexpr PanelEntry kPanelDefaults[] = {
    {"game", kPageHome, 0, nullptr, nullptr},  // the content area's game card (content_launcher_install)
    {"controller", kPageHome, 1, nullptr, shell_controller_panel_draw},
    {"identity", kPageHome, 1, ui_panel_identity_visible, ui_panel_identity},
    {"save", kPageHome, 2, nullptr, nullptr},
    {"tpak", kPageHome, 1, nullptr, nullptr},
    {"video", kPageSettings, 0, nullptr, ui_panel_video},
    {"audio", kPageSettings, 1, nullptr, ui_panel_audio},
    {"input", kPageSettings, 1, ui_panel_input_visible, ui_panel_input},
    {"system", kPageSettings, 1, ui_panel_system_visible, ui_panel_system},
    {"solar", kPageSettings, 1, ui_panel_solar_visible, ui_panel_solar},
    {"hotkeys", kPageSettings, 2, nullptr, ui_panel_hotkeys},
    {"controller_config", kPageControllerConfig, 2, nullptr, nullptr},
    {nullptr, kPageHome, 0, nullptr, nullptr},
};
std::array<PanelEntry, std::size(kPanelDefaults)> panel_registry = std::to_array(kPanelDefaults);

// The areas' pages (launcher_page_install): draw function, header button offered, reachable by "view:".
struct PageEntry {
  PanelDraw draw;
  PanelPredicate offered;
  PanelPredicate viewable;
};
PageEntry g_pages[kLauncherPageCount] = {};

bool listed(const char* const* list, const char* id) {
  for (; list && *list; ++list)
    if (std::strcmp(*list, id) == 0) return true;
  return false;
}

void draw_skip_launcher_dialog(LauncherModel* m) {
  static const ModalForm kForm{.name = "Skip the launcher on boot?"};
  const ModalAnswer answer = modal_confirm(
      kForm, &m->skip_launcher_confirm,
      "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" to bring it back.",
      {.confirm = "Skip on Boot", .confirm_size = ImVec2(140, 0), .cancel_size = ImVec2(120, 0)});
  if (answer == kModalConfirm) m->settings.skip_launcher = 1;
}

// Mods waits for a usable game: no hand-back or job in progress, and on disc consoles a verified image.
bool mods_button_enabled(const LauncherModel* m) {
  if (m->disc_handback || m->job_running) return false;
  const ImageIdentity& id = m->selected_image;
  return !(m->profile && m->profile->disc_system == 1 &&
           (!id.has_image || !id.path[0] || id.verdict != kVerdictVerified));
}

void page_buttons(LauncherModel* m, float header_top) {
  const float right = ImGui::GetWindowContentRegionMax().x;
  ImGui::SetCursorPosY(header_top + 6);
  if (m->page == kPageHome) {
    struct Button {
      const char* label;
      float width;
      LauncherPage page;
      bool shown;
    } buttons[] = {{"Settings", 110, kPageSettings, true},
                   {"Mods", 110, kPageMods, m->mods != nullptr},
                   {"Custom Content", 155, kPageCustomContent, launcher_page_offered(m, kPageCustomContent)},
                   {"Assist Tools", 110, kPageAssistTools, m->host.assist_controls != 0},
                   {"Credits", 110, kPageCredits, m->host.credits && *m->host.credits}};
    float total = 0;
    int n = 0;
    for (const auto& b : buttons)
      if (b.shown) {
        total += b.width;
        ++n;
      }
    total += 6.0f * (n - 1);
    ImGui::SetCursorPosX(right - total);
    bool first = true;
    for (const auto& b : buttons) {
      if (!b.shown) continue;
      if (!first) ImGui::SameLine(0, 6);
      first = false;
      const bool disabled = b.page == kPageMods && !mods_button_enabled(m);
      ImGui::BeginDisabled(disabled);
      const bool pressed = ImGui::Button(b.label, ImVec2(b.width, 34));
      ImGui::EndDisabled();
      if (disabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Please select a valid game disc first.");
      if (pressed && (b.page != kPageCustomContent || launcher_page_offered(m, kPageCustomContent)))
        launcher_set_page(m, b.page);
    }
    return;
  }
  // The netplay pages add to the header (true: it stands in for "< Back").
  const LauncherNetplayHooks* net = launcher_netplay_hooks();
  if (net && net->header && net->header(m, right, header_top)) return;
  ImGui::SetCursorPosX(right - 110);
  if (ImGui::Button("< Back", ImVec2(110, 34))) {
    if (net && net->back) net->back(m);
    else launcher_set_page(m, kPageHome);
  }
}

// The drawn brand mark of the "ps2" profile: three bars with lit tops and shaded sides, 44 x 34.
void draw_bar_mark(float left, float top) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 front = IM_COL32(0x2A, 0x6F, 0xE6, 255), lit = IM_COL32(0x66, 0xB1, 0xFF, 255),
              shade = IM_COL32(0x14, 0x3C, 0x8B, 255);
  const float heights[3] = {20, 30, 24};
  const float bottom = top + 34;
  for (int j = 0; j < 3; ++j) {
    const float x0 = left + 2 + 12.0f * j, x1 = x0 + 8, y0 = bottom - heights[j];
    dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, bottom), front);
    dl->AddQuadFilled(ImVec2(x0, y0), ImVec2(x1, y0), ImVec2(x1 + 4, y0 - 4), ImVec2(x0 + 4, y0 - 4), lit);
    dl->AddQuadFilled(ImVec2(x1, y0), ImVec2(x1 + 4, y0 - 4), ImVec2(x1 + 4, bottom - 4), ImVec2(x1, bottom), shade);
  }
}

// The Credits page: the host's text.
void draw_credits_page(LauncherModel* m, const Theme* theme) {
  ui_begin_auto_child("credits_page", 120);
  ui_section_header("CREDITS");
  ImGui::PushTextWrapPos(0);
  const char* credits =
      m->host.credits && *m->host.credits ? m->host.credits : "Credits have not been supplied for this title.";
  ImGui::TextColored(v4(theme->text), "%s", credits);
  ImGui::PopTextWrapPos();
  ui_end_auto_child("credits_page");
}

// The page area scrolls so that the requested rows show with a 10-pixel margin.
void apply_body_scroll_request() {
  if (!body_scroll_request.raised) return;
  body_scroll_request.raised = false;
  const float view_top = ImGui::GetWindowPos().y, view_bottom = view_top + ImGui::GetWindowHeight();
  const float delta = body_scroll_delta(body_scroll_request.top, body_scroll_request.bottom, view_top, view_bottom);
  if (delta != 0) ImGui::SetScrollY(ImGui::GetScrollY() + delta);
}

// The byte before which a cut at i leaves whole UTF-8 characters (i moved back past continuation bytes).
size_t character_start(const std::string& s, size_t i) {
  while (i > 0 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

// The text cut to max_width with "..." in its middle: a path keeps its file name (from the "/" before its last
// name, a folder's trailing "/" and punctuation with it) and as much of its start as fits; anything else, or a
// path whose name alone is too wide, keeps its start and its end.
std::string shorten_middle(const std::string& s, float max_width) {
  const auto width = [](const std::string& t) { return ImGui::CalcTextSize(t.c_str()).x; };
  size_t name = std::string::npos;
  for (size_t i = s.size(); i-- > 1 && name == std::string::npos;)
    if (s[i] == '/' && std::any_of(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(),
                                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
      name = i;
  if (name != std::string::npos) {
    const std::string tail = "..." + s.substr(name);
    for (size_t keep = character_start(s, name); keep >= 4; keep = character_start(s, keep - 1))
      if (width(s.substr(0, keep) + tail) <= max_width) return s.substr(0, keep) + tail;
  }
  for (size_t keep = s.size(); keep > 0; --keep) {
    const size_t head = character_start(s, keep - keep / 2), end = character_start(s, s.size() - keep / 2);
    const std::string cut = s.substr(0, head) + "..." + s.substr(end);
    if (width(cut) <= max_width) return cut;
  }
  return "...";
}

// The stretches of a line that shortening may cut, [begin, end) each: a path (from a word that begins with "/" to
// the last word holding a "/" up to the first that ends in ":", its blanks with it; without such a word, the run of
// words that hold a "/"), or else a word.
void line_stretches(const std::string& text, size_t from, size_t to, std::vector<std::pair<size_t, size_t>>* out) {
  std::vector<std::pair<size_t, size_t>> words;
  for (size_t i = from; i < to; ++i) {
    if (text[i] == ' ') continue;
    const size_t end = std::min(text.find(' ', i), to);
    words.emplace_back(i, end);
    i = end;
  }
  const auto slash = [&](size_t k) { return text.find('/', words[k].first) < words[k].second; };
  for (size_t k = 0; k < words.size();) {
    size_t last = k, colon = k;
    while (colon < words.size() && text[words[colon].second - 1] != ':') ++colon;
    if (text[words[k].first] == '/' && colon < words.size()) {
      for (size_t j = k; j <= colon; ++j)
        if (slash(j)) last = j;
    } else if (slash(k)) {
      while (last + 1 < words.size() && slash(last + 1)) ++last;
    }
    out->emplace_back(words[k].first, words[last].second);
    k = last + 1;
  }
}

// The text with every stretch wider than the width shortened in its middle to it, or to what the rest of its line
// leaves, so that the words around it wrap whole.
std::string fit_lines(const std::string& text, float width) {
  std::vector<std::pair<size_t, size_t>> stretches;
  for (size_t line = 0; line <= text.size(); line = std::min(text.find('\n', line), text.size()) + 1)
    line_stretches(text, line, std::min(text.find('\n', line), text.size()), &stretches);
  std::string out;
  size_t at = 0;
  for (const auto& [begin, end] : stretches) {
    const std::string stretch = text.substr(begin, end - begin);
    out += text.substr(at, begin - at);
    // What follows on its line (a reason after a path) stays beside it while that leaves it half the width.
    const std::string after = text.substr(end, std::min(text.find('\n', end), text.size()) - end);
    const float beside = width - ImGui::CalcTextSize(after.c_str()).x;
    const float room = beside >= width / 2 ? beside : width;
    out += ImGui::CalcTextSize(stretch.c_str()).x > room ? shorten_middle(stretch, room) : stretch;
    at = end;
  }
  return out + text.substr(at);
}

// The footer's notices laid out for a width: long paths shortened to a line, at the largest font scale (the
// window's, down to 70 % of it) whose wrapped height is within max_height; fits is false when none is.
struct NoticeLayout {
  std::string text;
  float scale, height;
  bool fits;
};
NoticeLayout notice_layout(const std::string& text, float width, float max_height) {
  const float base = ImGui::GetCurrentWindow()->FontWindowScale;
  NoticeLayout l{};
  for (int step = 0; step <= 6; ++step) {
    l.scale = base * (1.0f - 0.05f * static_cast<float>(step));
    ImGui::SetWindowFontScale(l.scale);
    l.text = fit_lines(text, width);
    l.height = ImGui::CalcTextSize(l.text.c_str(), nullptr, false, width).y;
    l.fits = l.height <= max_height;
    if (l.fits) break;
  }
  ImGui::SetWindowFontScale(base);
  return l;
}

// What the host cannot keep of the player's changes, both notices one after the other.
std::string unkept_text(const LauncherModel* m) {
  std::string text = m->unkept_settings;
  if (m->unkept_settings[0] && m->unkept_image[0]) text += "\n";
  return text + m->unkept_image;
}

// Where the footer's notices go: between its left controls and PLAY when they fit there, else in a band of the
// footer's width above it (band: its height, 0 in the footer or without a notice).
struct FooterNotices {
  NoticeLayout layout;
  float band;
};
constexpr float kNoticeLeft = 250, kNoticeRight = 230, kNoticeNarrowest = 120, kBandSpacing = 8;

FooterNotices footer_notices(const LauncherModel* m, float width, float height) {
  const std::string text = unkept_text(m);
  if (text.empty()) return {};
  // The last answer, kept while its text, room and font stay (shortening measures the text many times).
  static struct {
    std::string text;
    float width, height, font;
    FooterNotices notices;
  } last;
  const float font = ImGui::GetFontSize();
  if (last.text == text && last.width == width && last.height == height && last.font == font) return last.notices;
  FooterNotices n{};
  const float room = width - kNoticeLeft - kNoticeRight;
  if (room >= kNoticeNarrowest) n.layout = notice_layout(text, room, height - 1.5f);
  if (!n.layout.fits) {
    n.layout = notice_layout(text, width, 1e9f);
    n.band = n.layout.height + kBandSpacing;
  }
  last = {text, width, height, font, n};
  return n;
}

void draw_notice(const NoticeLayout& l, const Theme* theme, float x, float top, float width, float height) {
  const float scale = ImGui::GetCurrentWindow()->FontWindowScale;
  ImGui::SetWindowFontScale(l.scale);
  ImGui::SetCursorPos(ImVec2(x, top + std::fmax(0.0f, (height - l.height) / 2)));
  ImGui::PushTextWrapPos(x + width);
  ImGui::PushStyleColor(ImGuiCol_Text, v4(theme->warn));
  ImGui::TextUnformatted(l.text.c_str());
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  ImGui::SetWindowFontScale(scale);
}

}  // namespace

void draw_builtin_picker_modal(LauncherModel* m, const Theme* theme) {
  if (!builtin_browser_open() || picker_builtin_tag() != 0) return;
  // 720 wide, narrower in a small window so that every line fits or wraps inside it.
  const ModalForm form{.name = "##builtin_picker_modal",
                       .flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoTitleBar,
                       .centre = kModalEachFrame,
                       .sized = kModalEachFrame,
                       .size = ImVec2(std::fmin(720.0f, std::fmax(160.0f, ImGui::GetIO().DisplaySize.x - 24)), 0),
                       .open_each_frame = true};
  bool open = true;
  if (modal_begin(form, &open)) {
    picker_builtin_draw(m, theme, true);
    modal_end();
  }
}

BodyScrollRequest body_scroll_request = {};

float body_scroll_delta(float top, float bottom, float view_top, float view_bottom) {
  if (bottom + 10 > view_bottom) return std::fmax(0.0f, std::fmin(bottom + 10 - view_bottom, top - 10 - view_top));
  if (top - 10 < view_top) return top - 10 - view_top;
  return 0;
}

float dashboard_body_height = 0;
bool dashboard_game_fills_column = false;
bool dashboard_save_fills_column = false;

bool panel_registry_install(const char* id, PanelDraw draw, PanelPredicate visible) {
  for (PanelEntry* e = panel_registry.data(); e->id; ++e)
    if (std::strcmp(e->id, id) == 0) {
      e->draw = draw;
      if (visible) e->visible = visible;
      return true;
    }
  return false;
}

const PanelEntry* panel_lookup(const LauncherModel* m, LauncherPage page, const char* id) {
  if (!m->profile) return nullptr;
  const char* const* list = page == kPageHome       ? m->profile->home_panels
                            : page == kPageSettings ? m->profile->settings_panels
                                        : m->profile->config_panels;
  if (!listed(list, id)) return nullptr;
  for (const PanelEntry* e = panel_registry.data(); e->id; ++e)
    if (std::strcmp(e->id, id) == 0) {
      if (!e->draw || (e->visible && !e->visible(m))) return nullptr;
      return e;
    }
  return nullptr;
}

void launcher_panels_reset() {
  panel_registry = std::to_array(kPanelDefaults);
  std::fill(std::begin(g_pages), std::end(g_pages), PageEntry{});
}

void launcher_page_install(LauncherPage page, PanelDraw draw, PanelPredicate offered, PanelPredicate viewable) {
  if (page < 0 || page >= kLauncherPageCount) return;
  g_pages[page] = {draw, offered, viewable};
}

PanelDraw launcher_page_draw(LauncherPage page) {
  return page >= 0 && page < kLauncherPageCount ? g_pages[page].draw : nullptr;
}

bool launcher_page_offered(const LauncherModel* m, LauncherPage page) {
  const PanelDraw draw = launcher_page_draw(page);
  return draw && (!g_pages[page].offered || g_pages[page].offered(m));
}

bool launcher_page_viewable(const LauncherModel* m, LauncherPage page) {
  return launcher_page_draw(page) == nullptr || !g_pages[page].viewable || g_pages[page].viewable(m);
}

void ui_draw_body(LauncherModel* m, const Theme* theme, float width, float height) {
  const LauncherContentHooks* content = launcher_content_hooks();
  const LauncherNetplayHooks* net = launcher_netplay_hooks();
  if (content && content->poll) content->poll(m);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ui_draw_background(vp->Pos.x, vp->Pos.y, vp->Size.x, vp->Size.y);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  ImGui::Begin("##launcher", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleColor();
  if (net && net->body_frame) net->body_frame(m);
  // Header: brand mark, title and console name.
  const float header_top = ImGui::GetCursorPosY();
  const float f = ImGui::GetFontSize();
  const float block = f * 1.55f + ImGui::GetStyle().ItemSpacing.y + f;
  const UiTexture brand = launcher_textures().brand;
  if (m->profile && m->profile->key && std::strcmp(m->profile->key, "ps2") == 0) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    draw_bar_mark(p.x, p.y + (block - 34) / 2);
    ImGui::Dummy(ImVec2(44, 34));
    ImGui::SameLine(0, 12);
    ImGui::SetCursorPosY(header_top);
  } else if (brand.id && brand.width > 0) {
    float bw = 44, bh = 33;
    if (m->profile && m->profile->brand_picture && brand.height > 0) {
      bh = 32;
      bw = std::fmin(130.0f, brand.width * 32.0f / brand.height);
    }
    ImGui::SetCursorPosY(header_top + (block - bh) / 2);
    ui_image_fit(brand, bw, bh);
    ImGui::SameLine(0, 12);
    ImGui::SetCursorPosY(header_top);
  }
  ImGui::BeginGroup();
  ImGui::SetWindowFontScale(1.55f);
  ImGui::TextUnformatted(m->title);
  ImGui::SetWindowFontScale(1.0f);
  const UiTexture header = launcher_textures().header;
  if (header.id && header.width > 0) {
    ImGui::Dummy(ImVec2(0, 2));
    if (header.height > 0) ui_image_fit(header, 240, 20);
    else ImGui::Dummy(ImVec2(240, 20));
  } else if (m->system_name && *m->system_name) {
    ImGui::TextColored(v4(theme->text_muted), "%s", m->system_name);
  }
  ImGui::EndGroup();
  const float after_header = ImGui::GetCursorPosY();
  page_buttons(m, header_top);
  ImGui::SetCursorPosY(std::fmax(after_header, header_top + 40));
  // Accent rule.
  ImGui::Dummy(ImVec2(0, 8));
  {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ThemeColor l = theme->accent2, r = theme->accent2;
    l.a *= 0.9f;
    r.a *= 0.15f;
    dl->AddRectFilledMultiColor(p, ImVec2(right, p.y + 2), ui_color(l), ui_color(r), ui_color(r), ui_color(l));
    ui_soft_shadow(dl, p.x, p.y, p.x + (right - p.x) / 2, p.y + 2, 1, theme->accent2, 0.5f, 3);
    ImGui::Dummy(ImVec2(0, 2));
  }
  ImGui::Dummy(ImVec2(0, 12));
  // Page area.
  const float band = footer_notices(m, ImGui::GetContentRegionAvail().x, 92).band;
  const float area_h = std::fmax(80.0f, ImGui::GetContentRegionAvail().y - 92 - band);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("body", ImVec2(0, area_h), false, ImGuiWindowFlags_NavFlattened);
  ImGui::PopStyleColor();
  switch (m->page) {
    case kPageHome: ui_draw_dashboard(m, theme, width); break;
    case kPageSettings: ui_draw_settings_page(m, theme); break;
    case kPageControllerConfig:
      if (const PanelEntry* e = panel_lookup(m, kPageControllerConfig, "controller_config")) e->draw(m, theme);
      break;
    case kPageCredits: draw_credits_page(m, theme); break;
    case kPageAssistTools:
      if (!m->host.assist_controls) break;
      [[fallthrough]];
    default:
      if (const PanelDraw draw = launcher_page_draw(m->page)) draw(m, theme);
      break;
  }
  apply_body_scroll_request();
  ImGui::EndChild();
  ui_draw_footer(m, theme, 92);
  if (!launch_jobs_running()) {
    if (content && content->dialogs) content->dialogs(m, theme);
    // Over a window of the content area the browser opens inside it (a popup at the root would close it).
    if (!(content && content->holds_browser && content->holds_browser(m))) draw_builtin_picker_modal(m, theme);
    if (content && content->windows) content->windows(m, theme);
    draw_skip_launcher_dialog(m);
    ui_modal_restore_defaults(m);
  }
  ImGui::End();
  (void)height;
}

const char* play_button_label(const LauncherModel* m) {
  if (m->play_request != kPlayIdle) return "Launching...";
  if (m->host.in_game) return "RESUME";
  return m->host.launch_media_ops ? "LAUNCH" : "PLAY";
}

void ui_draw_footer(LauncherModel* m, const Theme* theme, float H) {
  const FooterNotices notices = footer_notices(m, ImGui::GetContentRegionAvail().x, H);
  if (notices.band > 0) {
    const ImVec2 at = ImGui::GetCursorPos();
    draw_notice(notices.layout, theme, at.x, at.y, ImGui::GetContentRegionAvail().x, notices.band - kBandSpacing);
    ImGui::SetCursorPos(ImVec2(at.x, at.y + notices.band));
  }
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float W = ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ThemeColor l = theme->border, r = theme->accent2;
  l.a *= 0.2f;
  r.a *= 0.7f;
  dl->AddRectFilledMultiColor(o, ImVec2(o.x + W, o.y + 1.5f), ui_color(l), ui_color(r), ui_color(r), ui_color(l));
  const float x0 = ImGui::GetCursorPosX(), y0 = ImGui::GetCursorPosY();
  const float cy = y0 + 1.5f + (H - 1.5f - 46) / 2;
  if (m->page == kPageHome && !(m->profile && m->profile->key && std::strcmp(m->profile->key, "ps2") == 0)) {
    const ImGuiStyle& st = ImGui::GetStyle();
    ImGui::SetCursorPos(ImVec2(x0, cy + (46 - (2 * st.FramePadding.y + ImGui::GetFontSize())) / 2));
    bool skip = m->settings.skip_launcher != 0;
    if (ImGui::Checkbox("Skip launcher on boot", &skip)) {
      if (skip) m->skip_launcher_confirm = true;
      else m->settings.skip_launcher = 0;
    }
    if (m->host.record_replay_row && !m->host.in_game) {
      ImGui::SameLine(0, 18);
      bool rec = m->settings.record_replay != 0;
      if (ImGui::Checkbox("Record replay", &rec)) m->settings.record_replay = rec ? 1 : 0;
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", m->host.record_replay_text && *m->host.record_replay_text
                                    ? m->host.record_replay_text
                                    : "Record this session's inputs to a replay file.");
    }
  } else if (m->page == kPageSettings && m->has_default_settings) {
    ImGui::SetCursorPos(ImVec2(x0, cy + 6));
    if (ImGui::Button("Restore Defaults", ImVec2(150, 34))) m->restore_defaults_request = true;
  }
  if (notices.band == 0 && !notices.layout.text.empty())
    draw_notice(notices.layout, theme, x0 + kNoticeLeft, y0 + 1.5f, W - kNoticeLeft - kNoticeRight, H - 1.5f);
  if (const LauncherNetplayHooks* net = launcher_netplay_hooks(); net && net->footer)
    net->footer(m, theme, x0, cy, W, 46);
  if (m->page == kPageLobbies || m->page == kPageLobbyRoom) {
    ImGui::SetCursorPos(ImVec2(x0, y0 + H));
    return;
  }
  if (m->host.in_game) {
    ImGui::SetCursorPos(ImVec2(x0 + W - 392, cy));
    if (ImGui::Button("QUIT GAME", ImVec2(170, 46))) m->outcome = kOutcomeQuit;
  }
  if (m->page == kPageNetplayMode) {
    ImGui::SetCursorPos(ImVec2(x0, y0 + H));
    return;
  }
  // Backspace or the pad's Start moves keyboard focus onto PLAY while nothing else takes input (Esc and the pad's
  // B do not: they only leave boxes and menus).
  const ImGuiIO& io = ImGui::GetIO();
  if (!io.WantTextInput && !ImGui::IsAnyItemActive() && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) &&
      nav_play_shortcut_pressed())
    ImGui::SetKeyboardFocusHere();
  const bool in_progress = m->play_request != kPlayIdle;
  const bool importing = m->host.content_importer && (m->import_status.state == 1 || m->import_status.state == 4);
  const bool enabled = ready_to_play(m) && !in_progress && !importing;
  const char* label = play_button_label(m);
  ImGui::SetCursorPos(ImVec2(x0 + W - 210, cy));
  if (ui_big_button("##play", label, 210, 46, enabled, true)) launcher_request_play(m);
  if (!enabled && !in_progress) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      char line[256];
      const int kind = play_block_reason(m, line, sizeof line);
      if (kind == 1) {
        ImGui::SetTooltip("%s", line);
      } else if (kind == 2) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
        ImGui::TextUnformatted(line);
        ImGui::TextUnformatted(m->selected_image.detail);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
      }
    }
    if (m->host.first_run_setup && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) &&
        ImGui::IsMouseClicked(ImGuiMouseButton_Left))
      m->first_run_setup_request = true;
  }
  ImGui::SetItemDefaultFocus();
  ImGui::SetCursorPos(ImVec2(x0, y0 + H));
}
