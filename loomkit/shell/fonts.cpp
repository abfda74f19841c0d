// The font atlas (text, Japanese subset, symbols; colour emoji glyphs on top) and the widget style from the Theme.
#include <cstdio>
#include <cstring>

#include "backends/imgui_impl_opengl3.h"
#include "imgui.h"
#include "imgui_freetype.h"
#include "loomkit/shell/shell_private.h"
#include "loomkit/shell/ui_color.h"

// Builds one merged ImGui font at the display scale, applies the theme's style and draws country
// flags as text. frame_loop_scale calls ui_build_fonts on the first frame and again when the scale
// changes or a rebuild is asked for. The emoji calls bracket the atlas build: prepare before it,
// upload after it, then the rebuild flag is cleared. ui_flag_emoji later draws through that font
// during a frame.
void emoji_atlas_prepare(ImFontAtlas* atlas, ImFont* font, float size);
void emoji_atlas_upload(ImFontAtlas* atlas);
void emoji_clear_rebuild_flag();

namespace {
// Ranges are 16-bit in this build of the UI library: only the Basic Multilingual Plane can be loaded, so the
// monochrome emoji font (its glyphs live above U+FFFF) is not merged and colour glyphs use U+E000 upwards.
const ImWchar kMainRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
// Inclusive first/last pairs ended by 0. The atlas keeps the pointer rather than a copy, so the
// array must outlive Build.
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0, 0x25FF,
                                 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};

bool file_usable(const char* path) { return launcher_regular_file_readable(path); }

}  // namespace

// Starts from a fresh style, so a field not set here returns to the library's default instead of
// keeping an earlier value.
void ui_apply_theme(const Theme* t) {
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.FramePadding = ImVec2(t->spacing_x, t->spacing_y);
  style.ItemSpacing = ImVec2(t->spacing_x, t->spacing_y);
  style.WindowPadding = ImVec2(t->window_padding, t->window_padding);
  style.WindowRounding = style.ChildRounding = t->window_rounding;
  style.FrameRounding = style.GrabRounding = t->rounding;
  style.ChildBorderSize = style.FrameBorderSize = 1;
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = v4(t->text);
  c[ImGuiCol_TextDisabled] = v4(t->text_muted);
  c[ImGuiCol_WindowBg] = v4(t->background);
  c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = v4(t->panel);
  c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = v4(t->border);
  c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = v4(t->control);
  c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ScrollbarGrabHovered] =
      c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] = v4(t->control_hovered);
  c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = v4(t->accent);
  // 1.86 names: no text-link colour; the navigation cursor is NavHighlight.
  c[ImGuiCol_NavHighlight] = v4(t->focus_ring);
  ImGui::GetStyle() = style;
}

// Must run outside NewFrame/Render, while the atlas is unlocked, and with the OpenGL backend
// initialised.
void ui_build_fonts(const Theme* theme, float ui_scale, const char* main_font, const char* jp_font,
                    const char* symbols_font, const char* emoji_font) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  atlas->Clear();
  atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas->FontBuilderFlags = 0;
  ImFontConfig cfg;
  cfg.OversampleH = cfg.OversampleV = 2;
  cfg.FontDataOwnedByAtlas = true;
  cfg.RasterizerMultiply = 1;
  // With font_size 16 and ui_scale 1.5 glyphs are rasterised at 24 pixels, and FontGlobalScale
  // 1/1.5 below lays them out at 16 units.
  cfg.SizePixels = theme->font_size * (ui_scale > 0 ? ui_scale : 1.0f);
  ImFont* font = nullptr;
  // Set after the first build, so rebuilds for a new scale don't repeat the missing-font messages.
  static bool warned = false;
  if (file_usable(main_font)) font = atlas->AddFontFromFileTTF(main_font, cfg.SizePixels, &cfg, kMainRanges);
  // The merges below need a font to merge into, so the built-in one stands in when the text font
  // is absent or fails to load.
  if (!font) {
    if (!warned)
      std::fprintf(stderr, "[lmk] text font missing (%s); run scripts/setup.sh. Using the built-in font.\n",
                   main_font && *main_font ? main_font : "(none)");
    ImFontConfig d;
    d.SizePixels = cfg.SizePixels;
    font = atlas->AddFontDefault(&d);
  }
  // Merged fonts only fill gaps: where ranges overlap, as at U+2010 to U+2027, a glyph from an
  // earlier font stays.
  ImFontConfig merge = cfg;
  merge.MergeMode = true;
  if (file_usable(jp_font)) atlas->AddFontFromFileTTF(jp_font, cfg.SizePixels, &merge, atlas->GetGlyphRangesJapanese());
  else if (!warned) std::fprintf(stderr, "[lmk] Japanese font missing (%s); Japanese text shows as boxes.\n", jp_font ? jp_font : "(none)");
  // Affects the symbols only, as the atlas copied the config when the Japanese font was added.
  merge.PixelSnapH = true;
  if (file_usable(symbols_font)) atlas->AddFontFromFileTTF(symbols_font, cfg.SizePixels, &merge, kSymbolRanges);
  else if (!warned) std::fprintf(stderr, "[lmk] symbols font missing (%s).\n", symbols_font ? symbols_font : "(none)");
  (void)emoji_font;
  // The UI works in logical units: scaled glyphs are drawn back at unit size.
  if (ui_scale > 0 && ui_scale != 1.0f) ImGui::GetIO().FontGlobalScale = 1.0f / ui_scale;
  else ImGui::GetIO().FontGlobalScale = 1.0f;
  emoji_atlas_prepare(atlas, font, cfg.SizePixels);
  atlas->Build();
  emoji_atlas_upload(atlas);
  emoji_clear_rebuild_flag();
  static bool logged = false;
  if (!logged) {
    std::fprintf(stderr, "[lmk] color emoji backend: %s; flags: %s\n", emoji_backend_name(),
                 flag_sheet_loaded() ? "bundled sheet" : "provider");
    logged = true;
  }
  warned = true;
  // The old texture holds the previous atlas; the new one is made from the pixels just built.
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
  ui_apply_theme(theme);
}

void ui_flag_emoji(const Theme* theme, const char* code) {
  // Setting bit 0x20 folds case. An empty or one-letter code stops at its terminator, and text
  // after the second letter is ignored.
  if (!code || !((code[0] | 0x20) >= 'a' && (code[0] | 0x20) <= 'z') || !((code[1] | 0x20) >= 'a' && (code[1] | 0x20) <= 'z'))
    return;
  emoji_backend_probe();
  const char a = static_cast<char>(code[0] & ~0x20), b = static_cast<char>(code[1] & ~0x20);
  if (flag_sheet_has(a, b) || emoji_backend_probe()) {
    char ri[9];
    // Regional indicators: "jp" gives offsets 9 and 15, so U+1F1EF and U+1F1F5.
    const uint32_t ca = 0x1F1E6 + (a - 'A'), cb = 0x1F1E6 + (b - 'A');
    const uint32_t cps[2] = {ca, cb};
    for (int i = 0; i < 2; ++i) {
      // Four-byte UTF-8: U+1F1EF becomes F0 9F 87 AF.
      ri[i * 4 + 0] = static_cast<char>(0xF0 | (cps[i] >> 18));
      ri[i * 4 + 1] = static_cast<char>(0x80 | ((cps[i] >> 12) & 0x3F));
      ri[i * 4 + 2] = static_cast<char>(0x80 | ((cps[i] >> 6) & 0x3F));
      ri[i * 4 + 3] = static_cast<char>(0x80 | (cps[i] & 0x3F));
    }
    ri[8] = '\0';
    char glyphs[32];
    // These code points don't fit the library's 16-bit characters, so they are converted before
    // drawing.
    emoji_text_to_glyphs(ri, glyphs, sizeof glyphs);
    ImGui::TextUnformatted(glyphs);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", code[0], code[1]);
  } else {
    ImGui::TextColored(v4(theme->text_muted), "[%c%c]", a, b);
  }
  // Leaves the cursor on the same line for the caller's next item; a rejected code returns earlier
  // and leaves the layout alone.
  ImGui::SameLine(0, 6);
}
