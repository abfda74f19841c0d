// Shader presets: the GLSL files under assets/shaders, their names, the match against the stored path, the
// DISPLAY row that chooses one and the store that switches the host to its OpenGL renderer.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "imgui.h"
#include "loomkit/shell/shell_private.h"

namespace fs = std::filesystem;

namespace {

// Rebuilt by each scan, so references into it last only until the next shader_presets_scan or
// shader_presets_forget_root.
std::vector<ShaderPreset> g_presets;
std::string g_root;  // computed on first use, kept for the process

const std::string& shaders_root() {
  if (g_root.empty()) g_root = launcher_asset_path("assets/shaders");
  return g_root;
}

// Drops anything with a path part that starts with an underscore or a dot, folders included. A
// ".." part is caught too, so a link that resolves to a place outside the shader folder is not
// listed.
bool hidden_component(const fs::path& relative) {
  for (const fs::path& part : relative) {
    const std::string s = part.string();
    if (!s.empty() && (s[0] == '_' || s[0] == '.')) return true;
  }
  return false;
}

// Asks the file system instead of comparing text, so different spellings of one file match. A
// missing file sets the error code and counts as no match.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  const bool same = fs::equivalent(fs::u8path(a), fs::u8path(b), ec);
  return !ec && same;
}

}  // namespace

const std::vector<ShaderPreset>& shader_presets() { return g_presets; }
// Clears the presets along with the root because they were found under the old one. The next call
// to shaders_root computes the path again.
void shader_presets_forget_root() {
  g_root.clear();
  g_presets.clear();
}

bool shader_preset_is_shader_file(const char* path) {
  if (!path) return false;
  std::string name = fs::u8path(path).filename().string();
  const size_t colon = name.find(':');  // an alternate data stream suffix is not part of the extension
  if (colon != std::string::npos) name.resize(colon);
  if (name == "." || name == "..") return false;
  const size_t dot = name.rfind('.');
  // A name without a dot, or with its only dot in front such as ".glsl", has no extension and is
  // refused.
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = launcher_to_lower(name.substr(dot));
  return ext == ".glsl" || ext == ".glslp";
}

std::string shader_preset_display_name(const char* relative_path) {
  std::string s = relative_path ? relative_path : "";
  for (char& c : s)
    if (c == '\\') c = '/';
  const size_t slash = s.rfind('/');
  const size_t dot = s.rfind('.');
  // The last dot is cut off only when it lies in the file name and is not its first character. In
  // "v1.2/scan" the dot belongs to the folder and stays.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) s.resize(dot);
  // Separators become spaces and the letter after each is capitalised: "crt/lottes-fast.glslp"
  // ends up as "Crt Lottes Fast".
  bool start = true;
  for (char& c : s) {
    if (c == '-' || c == '/' || c == '_') c = ' ';
    if (c == ' ') {
      start = true;
    } else {
      if (start) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      start = false;
    }
  }
  return s;
}

void shader_presets_scan() {
  // Cleared before the checks, so a missing or unreadable folder leaves an empty list rather than
  // the presets of an earlier scan.
  g_presets.clear();
  std::error_code ec;
  const fs::path root = fs::u8path(shaders_root());
  if (!fs::exists(root, ec)) return;
  // Both sides of the relative path below have to be canonical. If the root itself were reached
  // through a link, the files would otherwise appear to lie outside it.
  const fs::path canon_root = fs::weakly_canonical(root, ec);
  if (ec) return;
  fs::recursive_directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // Errors on a single file go here and skip just that file, while an error in ec ends the whole
    // walk.
    std::error_code fe;
    if (!it->is_regular_file(fe) || fe) continue;
    const std::string full = it->path().string();
    if (!shader_preset_is_shader_file(full.c_str())) continue;
    const fs::path rel = fs::weakly_canonical(it->path(), fe).lexically_relative(canon_root);
    if (fe || rel.empty() || hidden_component(rel)) continue;
    g_presets.push_back({shader_preset_display_name(rel.generic_string().c_str()), full});
  }
  std::sort(g_presets.begin(), g_presets.end(),
            [](const ShaderPreset& a, const ShaderPreset& b) { return a.name < b.name; });
}

bool shader_preset_matches(const ShaderPreset& preset, const char* path) {
  if (!path || !*path) return false;
  if (same_file(path, preset.path)) return true;
  // The stored path is tried as it stands first, which covers full paths and those relative to the
  // working folder. This second try covers paths relative to the launcher's assets, such as
  // "assets/shaders/x.glsl".
  return same_file(launcher_asset_path(path), preset.path);
}

// The common way in for the preset list, the file picker and the Clear button. A null or empty
// path removes the shader.
void shader_set_path(LauncherModel* m, const char* path) {
  if (!m->host.shader_row) return;
  LauncherSettings& s = m->settings;
  if (!launcher_copy_path(s.shader, sizeof s.shader, path ? path : "")) {
    std::snprintf(m->status_line, sizeof m->status_line, "The chosen path is too long.");
    return;
  }
  // Removing a shader stops here, so the output method and renderer it switched to stay selected.
  if (!s.shader[0]) return;
  s.output_method = 2;
  s.renderer_index = 1;
  const auto* names = static_cast<const char* const*>(m->host.renderer_names);
  // The name is taken from index 1 to agree with renderer_index above. Without a list, with fewer
  // than two entries or with a null entry, the stored name becomes empty.
  const char* name = names && m->host.renderer_count > 1 && names[1] ? names[1] : "";
  std::snprintf(s.renderer, sizeof s.renderer, "%s", name);
}

void picker_done_shader_preset(LauncherModel* m, const char* path) {
  // A null path leaves the stored shader as it was, unlike shader_set_path, where null clears it.
  if (path) shader_set_path(m, path);
}

namespace {

// What a chosen preset stores: the path under "assets/shaders" for the one host that wants it so, else the path
// relative to the working folder, else the full path.
std::string preset_stored_path(const LauncherModel* m, const ShaderPreset& p) {
  std::error_code ec;
  const bool snes_nes = m->host.system_name && std::strcmp(m->host.system_name, "SUPER NINTENDO") == 0 && m->profile &&
                        m->profile->key && std::strcmp(m->profile->key, "nes") == 0;
  const fs::path full = fs::u8path(p.path);
  fs::path rel;
  if (snes_nes) {
    const fs::path under = fs::weakly_canonical(full, ec).lexically_relative(fs::weakly_canonical(shaders_root(), ec));
    if (!ec && !under.empty()) rel = fs::path("assets/shaders") / under;
  } else {
    rel = fs::relative(full, fs::current_path(ec), ec);
  }
  // A relative path may be impossible to form, for instance between two Windows drives. The full
  // path is then stored, so the choice is not lost.
  return ec || rel.empty() ? p.path : rel.generic_string();
}

}  // namespace

void ui_shader_preset_row(LauncherModel* m, const Theme* theme, float value_width) {
  if (!m->host.shader_row) return;
  ui_label("Shader", theme, value_width);
  shader_presets_scan();
  LauncherSettings& s = m->settings;
  const bool stored = s.shader[0] != '\0';
  // "Custom" stays as the preview when a path is stored but matches none of the scanned presets.
  std::string preview = stored ? "Custom" : "None";
  for (const ShaderPreset& p : g_presets)
    if (shader_preset_matches(p, s.shader)) {
      preview = p.name;
      break;
    }
  const float gap = theme->spacing_y;
  // Leaves room for the three buttons of 78, 72 and 64 and a gap before each. With 500 available
  // and a gap of 8 the combo gets 262; with 300 it would get 62 and is held at 120.
  ImGui::SetNextItemWidth(std::fmax(120.0f, ImGui::GetContentRegionAvail().x - 78 - 72 - 64 - 3 * gap));
  if (ImGui::BeginCombo("##shader_preset", preview.c_str())) {
    // Scanning again while the list is open lets files added in the meantime show up. The preview
    // is a copy of the name, so replacing the presets does not affect it.
    shader_presets_scan();
    if (ui_list_item("None", !stored)) shader_set_path(m, "");
    bool any_match = false;
    for (size_t i = 0; i < g_presets.size(); ++i) {
      const ShaderPreset& p = g_presets[i];
      const bool match = shader_preset_matches(p, s.shader);
      any_match |= match;
      // Two presets can share a display name, for example when they differ only in extension, so
      // the index keeps their ids apart.
      ImGui::PushID(static_cast<int>(i));
      if (ui_list_item(p.name.c_str(), match)) shader_set_path(m, preset_stored_path(m, p).c_str());
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", p.path.c_str());
      ImGui::PopID();
    }
    if (stored && !any_match) {
      // Shows that the stored shader is none of the listed presets. The entry is disabled because
      // there is nothing to choose with it.
      ImGui::BeginDisabled();
      ui_list_item("Custom", true);
      ImGui::EndDisabled();
    }
    ImGui::EndCombo();
  } else if (stored && ImGui::IsItemHovered()) {
    ImGui::SetTooltip("%s", s.shader);
  }
  ImGui::SameLine(0, gap);
  if (ImGui::Button("Browse##shader", ImVec2(78, 30)))
    picker_open_file(m, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                     [m](const char* path) { picker_done_shader_preset(m, path); });
  ImGui::SameLine(0, gap);
  if (ImGui::Button("Folder##shader", ImVec2(72, 30))) {
    std::error_code ec;
    // The folder is created first so that there is something to open on a setup without presets;
    // if it already exists this does nothing.
    fs::create_directories(fs::u8path(shaders_root()), ec);
    launcher_open_url(path_to_file_url(shaders_root().c_str()).c_str());
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Open assets/shaders to add presets.");
  ImGui::SameLine(0, gap);
  ImGui::BeginDisabled(!stored);
  if (ImGui::Button("Clear##shader", ImVec2(64, 30))) shader_set_path(m, "");
  ImGui::EndDisabled();
}
