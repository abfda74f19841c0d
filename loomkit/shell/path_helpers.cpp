// Path helpers: the assets folder, executable folder, file addresses, folder checks and guarded child names.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>

#include "loomkit/shell/shell_private.h"

namespace fs = std::filesystem;

namespace {
// Finds the places the launcher reads and writes (executable folder, assets folder, user folder)
// and checks or converts paths. launcher_asset_path joins them: an absolute name passes through,
// otherwise the name is resolved against the assets folder when one is set, else against
// exe_directory. The results depend on globals in this namespace, so the setters must run before
// the lookups they are meant to affect.
struct AssetsCache {
  // The base exactly as the caller passed it, before trailing slashes are trimmed, so "game" and
  // "game/" count as different keys.
  std::string base;
  std::string answer;
  bool valid = false;
};
AssetsCache g_assets_cache;
std::string g_assets_folder;  // the folder run_window was given, for the call
std::string g_program_folder;  // set by tests in place of the program's own folder
std::string g_user_folder;    // where the launcher's own user files go; empty: the current folder
}  // namespace

void exe_directory_override(const char* folder) {
  g_program_folder = folder && *folder ? folder : "";
  // exe_directory promises a trailing slash, so the override is stored in the same form; null or
  // empty brings back the real folder.
  if (!g_program_folder.empty() && g_program_folder.back() != '/') g_program_folder += '/';
}

void launcher_set_user_folder(const HostDescription* host) {
  g_user_folder.clear();
  const char* file = !host ? nullptr
                     : host->settings_path && *host->settings_path ? host->settings_path
                                                                   : host->launcher_folder_file;
  // A null file gives an empty folder, while a bare file name gives the current directory. The
  // loop below then turns "/home/u/" into "/home/u" but keeps a lone "/".
  g_user_folder = launcher_resource_folder(file);
  while (g_user_folder.size() > 1 && g_user_folder.back() == '/') g_user_folder.pop_back();
}

// The pointer is into the global string, so it holds only until launcher_set_user_folder runs
// again.
const char* launcher_user_folder() { return g_user_folder.c_str(); }

std::string exe_directory() {
  if (!g_program_folder.empty()) return g_program_folder;
  char buf[PATH_MAX];
  // readlink writes no terminator, so one byte is held back for the one added below.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  buf[n] = '\0';
  std::string s(buf);
  const size_t slash = s.find_last_of('/');
  return slash == std::string::npos ? "./" : s.substr(0, slash + 1);
}

// Null reads as empty. Line ends are cut only at the back: " a b\r\n" becomes "a b", but a leading
// newline stays.
std::string launcher_trim(const char* text) {
  std::string s = text ? text : "";
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
  size_t e = s.size();
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

std::string launcher_resource_folder(const char* file_name) {
  if (!file_name || !*file_name) return {};
  const char* slash = std::strrchr(file_name, '/');
  const char* bslash = std::strrchr(file_name, '\\');
  // Whichever separator comes last wins, so "a/b\c.bin" gives "a/b\" with the separator kept.
  const char* end = slash > bslash ? slash : bslash;
  if (end) return std::string(file_name, static_cast<size_t>(end - file_name) + 1);
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : std::string();
}

bool launcher_dir_exists(const char* path) {
  struct stat st;
  return path && *path && std::strlen(path) <= 4096 && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool launcher_file_exists(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Returns the length written without the terminator, or 0 on failure with out emptied. For "game/"
// holding an assets folder it writes "game/assets" and returns 11, so out needs at least 12 bytes.
int launcher_assets_dir(const char* base, char* out, size_t out_size) {
  if (!out || out_size == 0) return 0;
  out[0] = '\0';
  if (!base || !*base || std::strlen(base) > 4095) return 0;
  // The disk is probed only when the base changes; an assets folder created later under the same
  // base goes unnoticed.
  if (!g_assets_cache.valid || g_assets_cache.base != base) {
    std::string b = base;
    while (b.size() > 1 && (b.back() == '/' || b.back() == '\\')) b.pop_back();
    std::string answer = b;
    // The 8 covers "/assets" and its terminator.
    if (b.size() + 8 < 4096 && launcher_dir_exists((b + "/assets").c_str())) answer = b + "/assets";
    g_assets_cache = {base, answer, true};
  }
  if (g_assets_cache.answer.size() >= out_size || g_assets_cache.answer.size() >= 4096) return 0;
  std::memcpy(out, g_assets_cache.answer.c_str(), g_assets_cache.answer.size() + 1);
  return static_cast<int>(g_assets_cache.answer.size());
}

void launcher_set_assets_folder(const char* folder) { g_assets_folder = folder ? folder : ""; }

std::string launcher_asset_path(const char* name) {
  const std::string n = name ? name : "";
  if (!n.empty() && (n[0] == '/' || n[0] == '\\')) return n;
  if (n.size() >= 3 && std::isalpha(static_cast<unsigned char>(n[0])) && n[1] == ':' && (n[2] == '/' || n[2] == '\\'))
    return n;
  if (!g_assets_folder.empty()) {
    char dir[4096];
    if (launcher_assets_dir(g_assets_folder.c_str(), dir, sizeof dir) == 0) return n;
    // The set folder stands in for "assets/". With dir "game/assets", "assets/a.png" becomes
    // "game/assets/a.png", while "fonts/a.ttf" is taken from beside it as "game/fonts/a.ttf".
    if (n.rfind("assets/", 0) == 0) return std::string(dir) + "/" + n.substr(7);
    std::string parent = dir;
    const size_t slash = parent.find_last_of("/\\");
    parent = slash == std::string::npos ? std::string(".") : parent.substr(0, slash);
    return parent + "/" + n;
  }
  std::string exe = exe_directory();
  if (exe.empty() || exe.back() != '/') exe += "/";
  return exe + n;
}

std::string path_to_file_url(const char* path) {
  std::string raw = path ? path : "";
  std::string text = fs::path(raw).lexically_normal().string();
  for (char& c : text)
    if (c == '\\') c = '/';
  const bool share = raw.size() >= 2 && (raw[0] == '/' || raw[0] == '\\') && (raw[1] == '/' || raw[1] == '\\');
  if (share && text.rfind("//", 0) != 0) text = (text.rfind("/", 0) == 0 ? "/" : "//") + text;
  std::string url = text.rfind("//", 0) == 0 ? "file:" : (text.rfind("/", 0) == 0 ? "file://" : "file:///");
  static const char* kHex = "0123456789ABCDEF";
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A colon stays bare only as the second character before a slash, as in "C:/"; elsewhere it
    // becomes "%3A".
    if (std::isalnum(c) || c == '-' || c == '.' || c == '/' || c == '_' || c == '~' ||
        (c == ':' && i == 1 && i + 1 < text.size() && text[2] == '/')) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

bool picker_check_folder(const char* folder, std::string* url, std::string* error) {
  url->clear();
  error->clear();
  if (!folder || !*folder) {
    *error = "No folder selected.";
    return false;
  }
  std::error_code ec;
  const fs::path abs = fs::absolute(fs::path(folder), ec);
  if (ec) {
    *error = ec.message();
    return false;
  }
  const bool dir = fs::is_directory(abs, ec);
  // A missing folder may be reported as an error code too; it is let through so that the plainer
  // message below is used.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    *error = ec.message();
    return false;
  }
  if (!dir) {
    *error = "The selected folder does not exist.";
    return false;
  }
  *url = path_to_file_url(abs.string().c_str());
  return true;
}

std::string launcher_to_lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string launcher_safe_child_path(const std::string& folder, const char* child) {
  const size_t n = child ? std::strlen(child) : 0;
  // Refusing a leading dot rules out "." and "..", and the character check below rules out
  // separators, so the name is a single path component.
  if (n < 1 || n > 64 || child[0] == '.') return {};
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(child[i]);
    if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') return {};
  }
  std::error_code ec;
  // The weak form lets the child be absent: links are resolved in the part that exists and the
  // rest is appended.
  fs::path p = fs::weakly_canonical(fs::path(folder) / child, ec);
  if (ec) return {};
  return p.lexically_normal().string();
}

// Only s is folded to lower case, so suffix must already be lower case: "GAME.ISO" matches ".iso"
// but not ".ISO". An empty suffix matches any text.
bool launcher_ends_with_nocase(const char* s, const char* suffix) {
  const size_t n = std::strlen(s), k = std::strlen(suffix);
  if (n < k) return false;
  for (size_t i = 0; i < k; ++i)
    if (std::tolower(static_cast<unsigned char>(s[n - k + i])) != suffix[i]) return false;
  return true;
}
