// The built-in file browser: lists a folder, chooses a file, a save target or a folder, without any desktop
// dialog service.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "imgui.h"
#include "loomkit/shell/shell_private.h"
#include "loomkit/shell/ui_color.h"

namespace {

struct Browser {
  bool open = false;
  uint8_t tag = 0;
  bool focus_file = false;
  int32_t mode = 0;
  char title[96] = "Select file";
  char folder[1024] = {};
  std::string base;  // the folder last gone to: a relative folder typed in the Folder field is inside it
  char file_name[1024] = {};
  std::string status;     // what the last action refused; cleared as soon as the choice changes
  bool overwrite = false;  // the save target exists and the next press replaces it
  bool new_listing = false;  // the folder changed: its list starts at the top
  bool land_in_list = false;  // a folder entered from the list: the cursor goes to its first entry (or "Up")
  std::vector<std::string> patterns;
  std::string filter_text;
  PickerCompletion completion;
};
Browser g_browser;

std::string current_folder() {
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? cwd : ".";
}

std::string parent_of(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : p.substr(0, slash);
}

std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void set_text(char* out, size_t size, const std::string& text) { std::snprintf(out, size, "%s", text.c_str()); }

// A typed path as the browser takes it: a relative one is inside the folder on screen (see shown_folder).
std::string resolve(const std::string& folder, const std::string& typed) {
  if (typed.empty() || typed[0] == '/') return typed;
  return join(folder, typed.compare(0, 2, "./") == 0 ? typed.substr(2) : typed);
}

// The folder on screen: the Folder field's text, a relative one inside the folder last gone to.
std::string shown_folder(const Browser& b) { return resolve(b.base, b.folder); }

// A folder gone to by a typed path, as the Folder field shows it: "." and ".." taken out, no separator at the end.
std::string typed_folder(const std::string& path) {
  std::string p = std::filesystem::path(path).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p.empty() ? path : p;
}

// Why a folder is not shown, the path looked at first, then the sentence.
std::string folder_refusal(const std::string& path, const char* sentence) {
  struct stat st;
  std::string why;
  if (stat(path.c_str(), &st) != 0) {
    why = errno == ENOENT || errno == ENOTDIR ? "No such folder: " + path : path + ": " + std::strerror(errno);
  } else if (!S_ISDIR(st.st_mode)) {
    why = path + ": " + std::strerror(ENOTDIR);
  } else if (DIR* d = opendir(path.c_str())) {
    closedir(d);
    why = path;
  } else {
    why = path + ": " + std::strerror(errno);
  }
  return why + "\n" + sentence;
}

struct Entry {
  std::string name;
  std::string path;
  bool folder;
};

bool list_folder(const char* folder, int mode, std::vector<Entry>* out) {
  DIR* d = opendir(folder);
  if (!d) return false;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string full = join(folder, name);
    struct stat st;
    if (stat(full.c_str(), &st) != 0) continue;
    const bool dir = S_ISDIR(st.st_mode);
    if (dir) out->push_back({name, full, true});
    else if (mode != 2 && S_ISREG(st.st_mode) && picker_builtin_match(full.c_str())) out->push_back({name, full, false});
  }
  closedir(d);
  std::sort(out->begin(), out->end(), [](const Entry& a, const Entry& b) {
    if (a.folder != b.folder) return a.folder;
    return launcher_to_lower(a.name) < launcher_to_lower(b.name);
  });
  return true;
}

// A new folder or file choice: the last refusal and an armed "Overwrite" belong to the old one.
void choice_changed(Browser& b) {
  b.status.clear();
  b.overwrite = false;
}

void go_to_folder(Browser& b, const std::string& folder) {
  if (!launcher_copy_path(b.folder, sizeof b.folder, folder.c_str())) {
    b.status = "That path is too long to use.";
    return;
  }
  b.base = folder;
  b.file_name[0] = '\0';
  b.new_listing = true;
  choice_changed(b);
}

// A text field taken by the keyboard (Tab, the cursor's activation, the focus given to it) starts with its whole
// text selected, so that what is typed replaces it; a click places the text cursor where it lands. (1.86 selects
// on Tab only the first time a field is entered.)
ImGuiInputTextFlags select_when_entered_by_keys() {
  return ImGui::IsMouseClicked(0) ? 0 : ImGuiInputTextFlags_AutoSelectAll;
}

void wrapped_text(const ThemeColor& color, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, v4(color));
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// The confirmation button: true with the chosen path, else false with the reason in the status line.
bool browser_confirm(Browser& b, std::string* finish_with) {
  const std::string folder = shown_folder(b);
  const std::string typed = b.mode == 2 ? std::string() : resolve(folder, b.file_name);
  if (b.mode == 2) {
    if (launcher_dir_exists(folder.c_str())) {
      *finish_with = folder;
      return true;
    } else {
      b.status = folder_refusal(folder, "Open an existing folder first.");
    }
  } else if (b.file_name[0] && launcher_dir_exists(typed.c_str())) {
    // A folder typed where the file's name goes: it opens, and the field waits for the name.
    const std::string to = typed_folder(typed);
    if (to.size() < sizeof b.folder) {
      go_to_folder(b, to);
      b.focus_file = true;
    } else {
      b.status = "That path is too long to use.";
    }
  } else if (b.mode == 1) {
    std::string target = b.file_name;
    const size_t slash = target.find_last_of('/');
    const std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
    if (leaf.empty()) {
      b.status = "Type a file name to save as.";
    } else {
      target = resolve(folder, target);
      if (target.size() >= sizeof b.file_name) {
        b.status = "That path is too long to use.";
        target.clear();
      }
      std::string parent = parent_of(target);
      if (parent.empty()) parent = folder;
      struct stat st;
      if (target.empty()) {
      } else if (!launcher_dir_exists(parent.c_str())) {
        b.status = folder_refusal(parent, "That folder does not exist.");
      } else if (stat(target.c_str(), &st) != 0 || b.overwrite) {
        *finish_with = target;
        return true;
      } else {
        b.overwrite = true;
        b.status = "That file already exists. Press Overwrite to replace it.";
      }
    }
  } else {
    const std::string target = resolve(folder, b.file_name);
    if (launcher_file_exists(target.c_str()) && picker_builtin_match(target.c_str())) {
      *finish_with = target;
      return true;
    }
    // A name that is not there is said with the path looked at.
    const bool missing = !target.empty() && !launcher_file_exists(target.c_str());
    b.status = (missing ? "No such file: " + target + "\n" : std::string()) + "Select an existing file matching: " +
               b.filter_text;
  }
  return false;
}

}  // namespace

bool builtin_browser_open() { return g_browser.open; }
uint8_t picker_builtin_tag() { return g_browser.tag; }

bool picker_builtin_match(const char* path) {
  if (g_browser.patterns.empty()) return true;
  const char* base = path;
  for (const char* c = path; *c; ++c)
    if (*c == '/') base = c + 1;
  const std::string name = launcher_to_lower(base);
  for (const std::string& raw : g_browser.patterns) {
    const std::string p = launcher_to_lower(raw);
    if (p.empty() || p == "*" || p == "*.*") return true;
    if (p[0] == '*') {
      const std::string tail = p.substr(1);
      if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) return true;
    } else if (p == name) {
      return true;
    }
  }
  return false;
}

std::string picker_builtin_start_folder(const LauncherModel* m, const std::string& given) {
  struct stat st;
  if (!given.empty() && stat(given.c_str(), &st) == 0) return given;
  if (m && launcher_file_exists(m->selected_image.path)) return m->selected_image.path;
  if (const char* app = std::getenv("RECOMP_APPIMAGE_PATH")) {
    const std::string parent = parent_of(app);
    if (launcher_dir_exists(parent.c_str())) return parent;
  }
  if (const char* home = std::getenv("HOME")) return home;
  return current_folder();
}

void picker_builtin_open(LauncherModel* m, PickerRequest request) {
  // A request still pending is answered (with no path) before the new one takes the browser.
  if (g_browser.completion) {
    PickerCompletion previous = std::move(g_browser.completion);
    g_browser.completion = nullptr;
    previous(nullptr);
  }
  g_browser = Browser{};
  g_browser.open = true;
  g_browser.mode = request.mode;
  g_browser.tag = request.tag;
  g_browser.patterns = request.patterns;
  std::vector<const char*> pats;
  for (const auto& p : g_browser.patterns) pats.push_back(p.c_str());
  char list[512];
  picker_build_filter(pats.data(), static_cast<int>(pats.size()), list);
  g_browser.filter_text = request.description.empty() ? std::string(list) : request.description + " (" + list + ")";
  g_browser.completion = std::move(request.completion);
  const char* def = request.mode == 2 ? "Select folder" : (request.mode == 1 ? "Save file" : "Select file");
  set_text(g_browser.title, sizeof g_browser.title, request.title.empty() ? def : request.title);
  std::string start = picker_builtin_start_folder(m, request.start_folder);
  // A relative start is inside the current folder; the browser shows where that is.
  if (!start.empty() && start[0] != '/') start = join(current_folder(), start);
  if (launcher_file_exists(start.c_str())) {
    if (request.mode != 2) launcher_copy_path(g_browser.file_name, sizeof g_browser.file_name, start.c_str());
    start = parent_of(start);
  }
  if (start.empty() || !launcher_dir_exists(start.c_str()) ||
      !launcher_copy_path(g_browser.folder, sizeof g_browser.folder, start.c_str())) {
    start = current_folder();
    launcher_copy_path(g_browser.folder, sizeof g_browser.folder, start.c_str());
  }
  g_browser.base = start;
  g_browser.focus_file = true;
}

void picker_builtin_finish(const char* path) {
  PickerCompletion completion = std::move(g_browser.completion);
  g_browser = Browser{};
  if (completion) completion(path);
}

void picker_builtin_draw(LauncherModel* m, const Theme* theme, bool in_popup) {
  (void)m;
  Browser& b = g_browser;
  wrapped_text(theme->accent, b.title);
  wrapped_text(theme->text_muted, "Built-in browser (no desktop file-picker service required)");
  wrapped_text(theme->text_muted, std::string("Showing: ") + b.filter_text);
  ImGui::Dummy(ImVec2(0, 6));
  std::vector<Entry> entries;
  // Whether the folder opens is asked every frame: a path typed right clears the complaint at once.
  const std::string shown = shown_folder(b);
  const bool listed = list_folder(shown.c_str(), b.mode, &entries);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Folder");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::fmin(500.0f, std::fmax(80.0f, ImGui::GetContentRegionAvail().x)));
  const bool entered = ImGui::InputText("##builtin_picker_directory", b.folder, sizeof b.folder,
                                        ImGuiInputTextFlags_EnterReturnsTrue | select_when_entered_by_keys());
  if (ImGui::IsItemEdited()) {
    choice_changed(b);
    b.new_listing = true;
  }
  if (entered) {
    // Enter goes to the folder: a relative one typed becomes the whole path it names.
    const std::string typed = shown_folder(b);
    if (!launcher_dir_exists(typed.c_str())) {
      b.status = folder_refusal(typed, "That folder does not exist or cannot be opened.");
    } else if (launcher_copy_path(b.folder, sizeof b.folder, typed_folder(typed).c_str())) {
      b.base = b.folder;
    } else {
      b.status = "That path is too long to use.";
    }
  }
  const bool up = ImGui::Button("Up", ImVec2(82, 30));
  // A folder entered from the list with nothing in it: the cursor goes to "Up", the way back.
  if (b.land_in_list && entries.empty()) {
    nav_cursor_to_last_item();
    b.land_in_list = false;
  }
  if (up) {
    const std::string parent = parent_of(shown_folder(b));
    if (!parent.empty()) go_to_folder(b, parent);
  }
  ImGui::SameLine();
  if (ImGui::Button("Home", ImVec2(82, 30))) {
    if (const char* home = std::getenv("HOME")) go_to_folder(b, home);
  }
  ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), true);
  if (b.new_listing) {
    ImGui::SetScrollY(0);
    b.new_listing = false;
  }
  std::string go_folder;
  bool take_chosen = false;
  for (const Entry& e : entries) {
    const std::string label = (e.folder ? "[Folder] " + e.name : e.name) + "##" + e.path;
    const bool chosen = !e.folder && e.path == b.file_name;
    if (ImGui::Selectable(label.c_str(), chosen)) {
      // Return (or the pad's A) on the file already chosen takes it, as "Use selected file" does.
      if (chosen && !ImGui::IsMouseClicked(0) && !ImGui::IsMouseReleased(0)) take_chosen = true;
      go_folder = e.path;
      // Entering a folder from the list keeps the cursor in the list: on the new folder's first entry.
      b.land_in_list = e.folder;
    }
    if (b.land_in_list && go_folder.empty() && &e == &entries.front()) {
      nav_cursor_to_last_item();
      b.land_in_list = false;
    }
  }
  ImGui::EndChild();
  if (!go_folder.empty()) picker_builtin_choose(go_folder.c_str());
  bool accept = false;
  if (b.mode != 2) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(b.mode == 1 ? "Save as" : "File");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    if (b.focus_file) {
      ImGui::SetKeyboardFocusHere();
      b.focus_file = false;
    }
    // Return in the field takes what it holds, as the confirmation button does.
    accept = ImGui::InputText("##builtin_picker_selected", b.file_name, sizeof b.file_name,
                              ImGuiInputTextFlags_EnterReturnsTrue | select_when_entered_by_keys());
    if (ImGui::IsItemEdited()) choice_changed(b);
  }
  if (!b.status.empty()) wrapped_text(theme->warn, b.status);
  else if (!listed) wrapped_text(theme->warn, folder_refusal(shown, "Unable to open this folder."));
  ImGui::Dummy(ImVec2(0, 6));
  const char* confirm = b.mode == 2 ? "Use this folder" : (b.mode == 1 ? (b.overwrite ? "Overwrite" : "Save here") : "Use selected file");
  std::string finish_with;
  accept = ImGui::Button(ui_fixed_id(confirm, "confirm").c_str(), ImVec2(180, 34)) || accept || take_chosen;
  const bool finish = accept && browser_confirm(b, &finish_with);
  ImGui::SameLine();
  // Esc with nothing else to leave closes the browser, as "Cancel" does.
  const bool cancel = ImGui::Button("Cancel", ImVec2(110, 34)) || nav_escape_unused();
  if (finish || cancel) {
    if (in_popup) ImGui::CloseCurrentPopup();
    picker_builtin_finish(finish ? finish_with.c_str() : nullptr);
  }
}

void picker_builtin_choose(const char* path) {
  Browser& b = g_browser;
  choice_changed(b);
  const std::string p = path ? path : "";
  if (launcher_dir_exists(p.c_str()))
    go_to_folder(b, p);
  else if (!launcher_copy_path(b.file_name, sizeof b.file_name, p.c_str()))
    b.status = "That path is too long to use.";
}

void picker_builtin_type_folder(const char* folder) {
  choice_changed(g_browser);
  if (!launcher_copy_path(g_browser.folder, sizeof g_browser.folder, folder ? folder : ""))
    g_browser.status = "That path is too long to use.";
}

void picker_builtin_type_file(const char* name) {
  choice_changed(g_browser);
  if (!launcher_copy_path(g_browser.file_name, sizeof g_browser.file_name, name ? name : ""))
    g_browser.status = "That path is too long to use.";
}

bool picker_builtin_confirm() {
  std::string chosen;
  if (!browser_confirm(g_browser, &chosen)) return false;
  picker_builtin_finish(chosen.c_str());
  return true;
}

bool picker_builtin_overwrite_armed() { return g_browser.overwrite; }
const char* picker_builtin_status() { return g_browser.status.c_str(); }
