// File pickers: requests and their completion, the desktop dialog (zenity, run with an argument vector) with
// the extension check, the typed game-image picker, and the desktop address opener.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "loomkit/shell/shell_private.h"

// Asks the user for a file or folder and hands the answer to a completion. The open, save, folder
// and game-file entry points fill a PickerRequest and pass it to picker_submit, which runs the
// desktop dialog through launcher_spawn_capture or, when that cannot run, moves the request to the
// built-in browser. The desktop route blocks the calling thread until the dialog closes. Result
// codes are shared along that path: 1 chosen, 0 cancelled or refused, -1 no dialog could run.
extern char** environ;

namespace {
// Holds the path handed to a completion on the desktop route. The next request overwrites it, so a
// completion that keeps the path or opens another picker must copy it first.
char g_result[1024];
// Set by picker_submit when it falls back, and cleared only by picker_set_native_tool. It is a
// report for callers: dialog_tool does not read it, so later requests still try the desktop
// dialog.
bool g_native_failed = false;
std::string g_tool_override;
// Kept apart from the name because an empty override has a meaning of its own: no dialog tool at
// all.
bool g_tool_overridden = false;

bool on_path(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string p = path;
  size_t start = 0;
  // The bound includes p.size() so that the empty entry after a trailing colon is tried. An empty
  // entry means the current directory: "/usr/bin::/bin" tries "/usr/bin", "." and "/bin".
  while (start <= p.size()) {
    const size_t end = p.find(':', start);
    const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string full = (dir.empty() ? "." : dir) + "/" + name;
    if (access(full.c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// The desktop dialog tool, or empty when none can run (not installed, or no display).
std::string dialog_tool() {
  // An override skips both the display check and the PATH search.
  if (g_tool_overridden) return g_tool_override;
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  if (!(x && *x) && !(wl && *wl)) return {};
  return on_path("zenity") ? "zenity" : "";
}

// Drops null and empty entries and copies the rest, so the result does not depend on the caller's
// array.
std::vector<std::string> text_patterns(const char* const* patterns, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i)
    if (patterns && patterns[i] && *patterns[i]) out.emplace_back(patterns[i]);
  return out;
}

void message_box(const char* title, const char* message) {
  // Written to stderr first, so the message is still seen when no dialog tool can show it.
  std::fprintf(stderr, "[launcher] %s: %s\n", title, message);
  const std::string tool = dialog_tool();
  if (tool.empty()) return;
  std::string ignored;
  launcher_spawn_capture({tool, "--warning", std::string("--title=") + title, std::string("--text=") + message},
                         &ignored, 0);
}
}  // namespace

bool native_picker_failed() { return g_native_failed; }
std::string picker_dialog_tool() { return dialog_tool(); }
void picker_set_native_tool(const char* tool) {
  g_native_failed = false;  // a new tool starts without the last one's failure
  g_tool_overridden = tool != nullptr;
  g_tool_override = tool ? tool : "";
}

// Runs args[0] with the rest as its arguments and collects its standard output, waiting until it
// ends. Returns the exit code, 1 if a signal ended it, or -1 if it could not start. args must hold
// at least the program name.
int launcher_spawn_capture(const std::vector<std::string>& args, std::string* out, size_t limit) {
  out->clear();
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child; the copy that dup2 puts on
  // standard output does not carry the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its write end before reading, or read would never report end of file.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  char buf[512];
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      // Past the limit the output is still read but dropped, so the child cannot block on a full
      // pipe. The test comes before the append, so the result can overshoot by up to 511 bytes:
      // 8191 held plus 512 read gives 8703.
      if (out->size() < limit) out->append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  // Collects the child so it does not linger as a zombie, retrying when a signal interrupts the
  // wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return 1;
  // 127 is the customary exit code for a program that could not be executed, so it is reported
  // like a failed spawn.
  return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
}

bool launcher_open_url(const char* url) {
  if (!on_path("xdg-open")) {
    std::fprintf(stderr, "[launcher] no address opener (xdg-open) is installed; open %s by hand\n", url);
    return false;
  }
  std::string ignored;
  // The address travels as one argument, so it needs no quoting here. Success means that the
  // opener exited with 0.
  return launcher_spawn_capture({"xdg-open", url}, &ignored, 0) == 0;
}

// Writes a readable list into out, which must hold 512 bytes, and returns count unchanged even
// when entries are skipped. {"*.ISO", "*.iso", "*.*"} gives ".ISO (other filenames also shown)":
// duplicates are compared in lower case, but the first spelling is shown.
int picker_build_filter(const char* const* patterns, int count, char* out) {
  std::string list;
  bool wildcard = false;
  std::vector<std::string> seen;
  for (int i = 0; i < count; ++i) {
    if (!patterns || !patterns[i] || !*patterns[i]) continue;
    const std::string p = patterns[i];
    if (p == "*" || p == "*.*") {
      wildcard = true;
      continue;
    }
    const std::string lower = launcher_to_lower(p);
    bool dup = false;
    for (const auto& s : seen) dup |= s == lower;
    if (dup) continue;
    seen.push_back(lower);
    if (!list.empty()) list += ", ";
    list += (p.size() >= 2 && p[0] == '*' && p[1] == '.') ? p.substr(1) : p;
  }
  if (!out) return count;
  if (list.empty()) list = "Any file";
  else if (wildcard) list += " (other filenames also shown)";
  std::snprintf(out, 512, "%s", list.c_str());
  return count;
}

// Returns 0 when the path may stay, or 1 after telling the user and emptying path. No usable
// pattern, or a wildcard among them, accepts any file.
int picker_extension_message(const char* title, const char* const* patterns, int count, char* path) {
  if (count <= 0 || !patterns || !path[0]) return 0;
  // The dot is sought only after the last separator, so "/a.b/game" has no extension, while
  // "/a.b/GAME.ISO" gives ".iso" and matches "*.iso".
  const char* base = path;
  for (const char* c = path; *c; ++c)
    if (*c == '/' || *c == '\\') base = c + 1;
  const char* dot = std::strrchr(base, '.');
  const std::string ext = dot ? launcher_to_lower(dot) : std::string();
  bool any = false;
  for (int i = 0; i < count; ++i) {
    if (!patterns[i] || !*patterns[i]) continue;
    any = true;
    const std::string p = patterns[i];
    if (p == "*" || p == "*.*") return 0;
    if (p.size() > 2 && p[0] == '*' && p[1] == '.' && !ext.empty() && launcher_to_lower(p.substr(1)) == ext) return 0;
  }
  if (!any) return 0;
  char list[512];
  picker_build_filter(patterns, count, list);
  // The fixed text takes 82 bytes and the list at most 511, so the message fits.
  char message[700];
  std::snprintf(message, sizeof message,
                "This file type is not supported here.\nChoose a file with one of these extensions: %s", list);
  message_box(title && *title ? title : "Select file", message);
  path[0] = '\0';
  return 1;
}

int picker_native_open(const char* title, const char* const* patterns, int count, const char* description,
                       char* out, size_t out_size) {
  if (!out) return -1;
  out[0] = '\0';
  const std::string tool = dialog_tool();
  if (tool.empty()) return -1;
  char list[512];
  picker_build_filter(patterns, count, list);
  char filter[768];
  if (description && *description) std::snprintf(filter, sizeof filter, "%s (%s)", description, list);
  else std::snprintf(filter, sizeof filter, "%s", list);
  std::vector<std::string> args = {tool, "--file-selection", std::string("--title=") + (title && *title ? title : "Select file")};
  if (count > 0 && patterns) {
    std::string pats;
    for (const auto& p : text_patterns(patterns, count)) {
      // The dialog matches case-sensitively: offer both cases of each pattern.
      pats += p + " " + launcher_to_lower(p) + " ";
      std::string upper = p;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      pats += upper + " ";
    }
    // zenity takes the label before the bar and space-separated patterns after it; "*.Iso" is sent
    // as "*.Iso *.iso *.ISO".
    args.push_back(std::string("--file-filter=") + filter + " | " + pats);
    // This second filter lets the user pick a file of any type, which is why the answer still goes
    // through picker_extension_message.
    args.push_back("--file-filter=All files | *");
  }
  std::string answer;
  const int rc = launcher_spawn_capture(args, &answer, 8192);
  // Only a dialog that could not run gives -1 and so leads to the built-in browser; any other
  // nonzero code counts as a cancel.
  if (rc < 0) return -1;
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
  if (rc != 0 || answer.empty()) return 0;
  // Equal length is refused too, since the terminator needs a byte.
  if (answer.size() >= out_size) {
    char message[160];
    std::snprintf(message, sizeof message, "The chosen path is too long (%zu bytes; at most %zu).", answer.size(),
                  out_size - 1);
    message_box(title && *title ? title : "Select file", message);
    return 0;
  }
  std::memcpy(out, answer.c_str(), answer.size() + 1);
  return picker_extension_message(title, patterns, count, out) == 0 ? 1 : 0;
}

void picker_submit(LauncherModel* m, PickerRequest request) {
  // These pointers borrow from request.patterns, so they must not be used after request is moved
  // away.
  std::vector<const char*> pats;
  for (const auto& p : request.patterns) pats.push_back(p.c_str());
  const char* description = request.description.empty() ? nullptr : request.description.c_str();
  int result = 0;
  if (request.mode == 1 || request.mode == 2) {
    g_result[0] = '\0';
    const std::string tool = dialog_tool();
    if (tool.empty()) {
      result = -1;
    } else {
      std::vector<std::string> args = {tool, "--file-selection"};
      if (request.mode == 1) {
        args.push_back("--save");
        args.push_back(std::string("--title=") + (request.title.empty() ? "Save file" : request.title));
      } else {
        args.push_back("--directory");
        args.push_back(std::string("--title=") + (request.title.empty() ? "Select folder" : request.title));
        // The trailing slash makes zenity open inside the folder instead of preselecting it in its
        // parent.
        if (!request.start_folder.empty()) args.push_back("--filename=" + request.start_folder + "/");
      }
      std::string answer;
      const int rc = launcher_spawn_capture(args, &answer, 8192);
      while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
      if (rc < 0) {
        result = -1;
      } else if (rc == 0 && !answer.empty()) {
        // result stays 0 here, so after the message the completion gets null, as for a cancel.
        if (answer.size() >= sizeof g_result) {
          message_box(request.title.empty() ? "Select file" : request.title.c_str(), "The chosen path is too long.");
        } else {
          std::memcpy(g_result, answer.c_str(), answer.size() + 1);
          result = 1;
        }
      }
    }
  } else if (request.mode == 0) {
    result = picker_native_open(request.title.c_str(), pats.data(), static_cast<int>(pats.size()), description,
                                g_result, sizeof g_result);
  } else {
    result = -1;
  }
  if (result == -1) {
    g_native_failed = true;
    // The completion moves along with the request, so returning here keeps it from also being
    // called below.
    picker_builtin_open(m, std::move(request));
    return;
  }
  // The check matters because calling an empty std::function throws.
  if (request.completion) request.completion(result == 1 ? g_result : nullptr);
}

namespace {
// Null title and description become empty strings, which later steps replace with default wording
// or leave out; start_folder and tag keep their defaults.
void submit_file_request(LauncherModel* m, int mode, const char* title, std::vector<std::string> patterns,
                         const char* description, PickerCompletion completion) {
  PickerRequest r;
  r.mode = mode;
  r.title = title ? title : "";
  r.patterns = std::move(patterns);
  r.description = description ? description : "";
  r.completion = std::move(completion);
  picker_submit(m, std::move(r));
}
}  // namespace

void picker_open_file(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                      PickerCompletion completion) {
  submit_file_request(m, 0, title, std::move(patterns), description, std::move(completion));
}

void picker_save_file(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* description,
                      PickerCompletion completion) {
  submit_file_request(m, 1, title, std::move(patterns), description, std::move(completion));
}

void picker_select_folder(LauncherModel* m, const char* title, PickerCompletion completion) {
  submit_file_request(m, 2, title, {}, nullptr, std::move(completion));
}
// Returns the path of an existing file, not of a folder: the selected image first, then the one
// named by the environment variable, else empty.
std::string picker_game_start_folder(const LauncherModel* m) {
  if (launcher_file_exists(m->selected_image.path)) return m->selected_image.path;
  const char* hint = std::getenv("RECOMP_DISC_HINT");
  if (hint && launcher_file_exists(hint)) return hint;
  return {};
}

PickerRequest picker_game_file_request(LauncherModel* m, const char* title, const char* const* patterns, int count,
                                       const char* description, uint8_t tag) {
  PickerRequest r;
  r.mode = 0;
  r.title = title && *title ? title : "Select game file";
  r.patterns = text_patterns(patterns, count);
  r.description = description ? description : "";
  r.start_folder = picker_game_start_folder(m);
  r.tag = tag;
  // The lambda keeps the bare pointer and may run after this function has returned, so the model
  // must outlive the request.
  r.completion = [m](const char* path) { picker_done_game_image(m, path); };
  return r;
}

void picker_done_game_image(LauncherModel* m, const char* path) {
  // Null means that nothing was chosen, and the current selection is left as it was.
  if (path) select_game_image(m, path);
}

void picker_open_game_file(LauncherModel* m, const char* title, const char* const* patterns, int count,
                           const char* description, uint8_t tag) {
  picker_submit(m, picker_game_file_request(m, title, patterns, count, description, tag));
}
