// File and folder choices: a page builds a PickerRequest with a completion; the desktop's dialog answers it, or
// the built-in browser when none can run. Completions are called once with the chosen UTF-8 path, or null.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "loomkit/shell/shell.h"

using PickerCompletion = std::function<void(const char* path)>;
struct PickerRequest {
  int32_t mode = 0;  // 0 open a file, 1 save a file, 2 choose a folder
  std::string title;
  std::vector<std::string> patterns;
  std::string description;
  std::string start_folder;
  uint8_t tag = 0;
  PickerCompletion completion;
};
void picker_submit(LauncherModel* m, PickerRequest request);
void picker_open_file(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                      PickerCompletion completion);
void picker_save_file(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                      PickerCompletion completion);
void picker_select_folder(LauncherModel* m, const char* title, PickerCompletion completion);
PickerRequest picker_game_file_request(LauncherModel* m, const char* title, const char* const* patterns, int count,
                                       const char* description, uint8_t tag);
void picker_open_game_file(LauncherModel* m, const char* title, const char* const* patterns, int count,
                           const char* description, uint8_t tag);
int picker_build_filter(const char* const* patterns, int count, char* out512);
int picker_extension_message(const char* title, const char* const* patterns, int count, char* path);
void picker_builtin_open(LauncherModel* m, PickerRequest request);
void picker_builtin_draw(LauncherModel* m, const Theme* theme, bool in_popup);
// What a click on a listed entry does (a folder opens, a file is chosen), what typing in the Folder and File fields
// does, and the confirmation button (true: finished with the chosen path).
void picker_builtin_choose(const char* path);
void picker_builtin_type_folder(const char* folder);
void picker_builtin_type_file(const char* name);
bool picker_builtin_confirm();
// The browser's state for the tests: "Overwrite" armed, and the last refusal ("" when none).
bool picker_builtin_overwrite_armed();
const char* picker_builtin_status();
// The built-in browser as a modal of its own (when it is open outside the first-run setup).
void draw_builtin_picker_modal(LauncherModel* m, const Theme* theme);
void picker_builtin_finish(const char* path);
bool builtin_browser_open();
uint8_t picker_builtin_tag();
bool native_picker_failed();
// The desktop dialog program (zenity), empty when none can run.
std::string picker_dialog_tool();
// Which native dialog tool runs: overridable for tests ("" forces the built-in browser); clears the failed flag.
void picker_set_native_tool(const char* tool);
// Opens an address with the desktop's opener; false when none exists.
bool launcher_open_url(const char* url);
// The desktop's open-file dialog (zenity, run with an argument vector). 1: the chosen path in out (refused when
// its extension is not among the patterns or it does not fit); 0: cancelled or refused; -1: no dialog can run.
int picker_native_open(const char* title, const char* const* patterns, int count, const char* description,
                       char* out, size_t out_size);
// A folder the browser may open: its file URL, else why not.
bool picker_check_folder(const char* folder, std::string* url, std::string* error);
// The BIOS picker of disc consoles' hosts (the content area adopts the chosen file).
void picker_open_bios(LauncherModel* m, const char* title, uint8_t tag = 0);
