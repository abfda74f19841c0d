// Keyboard profiles: one file per named set of one player's keys, in one folder per console.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "loomkit/input/input.h"
#include "loomkit/input/stores.h"

namespace {

// Keeps named key sets as ini files and finds out which of them equals a player's current keys.
// Save, load, rename and delete check the name, resolve it to a file through profile_path and
// return a result code, which profile_result_text turns into words. Backends may bring their own
// reader, writer or comparison; otherwise profile_read and profile_write handle the common format.
// This counter ties the calls together: operations that may change files or keys raise it, and
// profile_match_current reuses its stored answer only while the counter stands still.
int32_t g_generation = 0;

// The last answer for one player with everything it depended on. An empty name is an answer too:
// no profile matches.
struct MatchCache {
  bool valid;
  int32_t generation;
  uint32_t hash;
  std::string system_key, folder, path, name;
};
MatchCache g_match[8];

bool allowed_char(char c) {
  // The cast matters because isalnum is undefined for negative char values. A slash is not among
  // the allowed characters, so a checked name cannot lead out of its folder.
  return std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '_' || c == '.' ||
         c == '(' || c == ')' || c == '+';
}

// Eight is the size of the per-player arrays here, and the key layout knows one or two keys per
// input. Callers can use the required function pointers freely once this holds.
bool backend_usable(const KeymapBackend* b, int player) {
  return b && b->system_key && *b->system_key && b->get_key && b->default_key && b->set_player_keys &&
         b->input_names && b->inputs >= 1 && b->inputs <= 32 && b->keys_per_input >= 1 && b->keys_per_input <= 2 &&
         player >= 0 && player < b->players && player < 8;
}

std::string join(const std::string& folder, const std::string& name) { return folder + "/" + name + ".ini"; }

// Creates the parents from the top down: "/a/b" makes "/a" and then "/a/b". The loop starts at 1
// to skip a leading slash. Results are ignored because existing folders also fail; a folder that
// could not be made shows up when the file is written.
void make_folders(const std::string& folder) {
  for (size_t i = 1; i < folder.size(); ++i)
    if (folder[i] == '/') ::mkdir(folder.substr(0, i).c_str(), 0755);
  ::mkdir(folder.c_str(), 0755);
}

std::string key_name(const KeymapBackend* b, int32_t key) {
  // Mouse buttons have names only on snes, counted from one: kMouseKeyFirst is written as
  // "Mouse1".
  if (std::strcmp(b->system_key, "snes") == 0 && key >= kMouseKeyFirst && key <= kMouseKeyLast)
    return "Mouse" + std::to_string(key - kMouseKeyFirst + 1);
  // Codes outside 1 to 511, including 0 for an unbound input, are written as "None".
  if (key < 1 || key > 511) return "None";
  return key_file_text(key, false);
}

}  // namespace

// Returns a reference so that callers can raise the counter when something changed outside these
// functions.
int32_t& profile_generation() { return g_generation; }

std::string profile_result_text(int code, const char* label, const char* name) {
  switch (code) {
    case kProfileDone: return std::string(label) + ": " + name;
    case kProfileBadName: return "Not a profile name.";
    case kProfileDefault: return "Default is built in. It cannot be replaced, renamed or deleted.";
    case kProfileExists: return "A profile of that name exists.";
    case kProfileMissing: return "That profile is no longer in the folder.";
    case kProfileNoKeys: return "That file holds no keys; keys unchanged.";
    default: return "The profile could not be read or written.";
  }
}

// The backend's own variable comes first and is used as it stands. The shared one gets the system
// key appended, so "/p" becomes "/p/snes". After these comes the user's configuration folder. An
// empty result means there is no folder: listing then finds nothing and saving fails.
std::string profile_dir(const KeymapBackend* b) {
  if (!b || !b->system_key || !*b->system_key) return "";
  std::string folder;
  const char* env = b->profile_dir_env ? std::getenv(b->profile_dir_env) : nullptr;
  const char* shared = std::getenv("LOOMKIT_KEYBOARD_PROFILES_DIR");
  if (env && *env) {
    folder = env;
  } else if (shared && *shared) {
    folder = std::string(shared) + "/" + b->system_key;
  } else {
    std::string relative =
        b->profile_dir_default ? b->profile_dir_default : std::string("loomkit/keyboard-profiles/") + b->system_key;
    if (relative.size() > 299) relative.resize(299);
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // XDG_CONFIG_HOME counts only as an absolute path; otherwise the .config folder under HOME is
    // used.
    if (config && *config == '/')
      folder = std::string(config) + "/" + relative;
    else if (home && *home)
      folder = std::string(home) + "/.config/" + relative;
    else
      return "";
  }
  return folder.size() >= 1024 ? "" : folder;
}

// The test for Default comes last and has its own code, so callers can tell the built-in name from
// a malformed one.
int profile_name_check(const char* name) {
  if (!name) return kProfileBadName;
  const size_t n = std::strlen(name);
  if (n == 0 || n > kProfileNameMax) return kProfileBadName;
  for (size_t i = 0; i < n; ++i)
    if (!allowed_char(name[i])) return kProfileBadName;
  // A leading dot would hide the file on Unix, and Windows drops dots and spaces at the end of a
  // name.
  if (name[0] == ' ' || name[0] == '.' || name[n - 1] == ' ' || name[n - 1] == '.') return kProfileBadName;
  // Device names of other systems stay refused, so that profiles travel between them.
  std::string stem = store_lower(std::string(name).substr(0, std::string(name).find('.')));
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return kProfileBadName;
  // Only the part before the first dot counts, in lower case: "COM1.old" has the stem "com1" and
  // is refused, while "com10" has five characters and passes.
  if (stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
      std::isdigit(static_cast<unsigned char>(stem[3])))
    return kProfileBadName;
  if (strcasecmp(name, "Default") == 0) return kProfileDefault;
  return kProfileDone;
}

// Letter case only breaks ties. Sorting therefore puts "PAD", "Pad" and "pad" side by side, which
// the removal of duplicates in profile_list needs, yet 0 is returned only for identical spelling.
int profile_name_compare(const char* a, const char* b) {
  const int c = strcasecmp(a, b);
  return c != 0 ? c : std::strcmp(a, b);
}

namespace {

// Every valid profile name of the folder, sorted; spellings that differ only in case all stay.
std::vector<std::string> profile_files(const std::string& folder) {
  std::vector<std::string> names;
  if (folder.empty() || folder.size() >= 1024) return names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string file = e->d_name;
    // The name needs at least one character before the four of ".ini", and 36 leaves room for 32.
    if (file.size() <= 4 || file.size() > 36) continue;
    if (strcasecmp(file.c_str() + file.size() - 4, ".ini") != 0) continue;
    struct stat st;
    // join adds a lower-case ".ini", so "Pad.INI" counts only where that spelling opens it too.
    // stat follows links: a link to a file is accepted, a dangling one is skipped.
    if (::stat(join(folder, file.substr(0, file.size() - 4)).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    const std::string name = file.substr(0, file.size() - 4);
    // This also leaves out a file called "default.ini", since Default is not stored as a file.
    if (profile_name_check(name.c_str()) != kProfileDone) continue;
    names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return profile_name_compare(a.c_str(), b.c_str()) < 0; });
  return names;
}

// True when both paths are one directory entry's file (a link is not the file it names).
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  // A path that does not exist makes the answer false, so a free new name is never taken for the
  // old file.
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Renames without ever replacing what is at the new name (EEXIST then).
bool rename_no_replace(const std::string& from, const std::string& to) {
  // The flag makes the test and the rename one step, so a file created in between is not
  // overwritten.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only a missing call or an unsupported flag leads to the fallback. Other errors keep their
  // errno, which profile_rename reads.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // file systems without renameat2 flags: a hard link fails when the name is taken
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace

std::vector<std::string> profile_list(const std::string& folder) {
  std::vector<std::string> names = profile_files(folder);
  // Names that differ only in case would be one profile to the user: the first spelling stands for it.
  names.erase(std::unique(names.begin(), names.end(),
                          [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }),
              names.end());
  // The cut comes after duplicates are removed, so they use up no places; the names last in order
  // are dropped.
  if (names.size() > kProfileListMax) names.resize(kProfileListMax);
  return names;
}

// Searches the full folder listing, not profile_list, so spellings and names left out there can
// still be reached. On false *path is untouched; a null path just asks whether the profile exists.
bool profile_path(const std::string& folder, const char* name, std::string* path) {
  if (!name) return false;
  // The exact spelling first; else the first spelling that matches without regard to case.
  const std::vector<std::string> names = profile_files(folder);
  auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end())
    found = std::find_if(names.begin(), names.end(),
                         [name](const std::string& n) { return strcasecmp(n.c_str(), name) == 0; });
  if (found == names.end()) return false;
  const std::string p = join(folder, *found);
  if (p.size() > 1023) return false;
  if (path) *path = p;
  return true;
}

int32_t keymap_key_from_name(const KeymapBackend* b, const char* text) {
  const bool snes = b && b->system_key && std::strcmp(b->system_key, "snes") == 0;
  return key_name_parse(text, snes, true);
}

// Keys of any player are written under [player1]. That makes the file usable for everyone, because
// profile_read falls back to this section when the player has none.
int profile_write(const KeymapBackend* b, const char* path, int player, const char* file) {
  std::string out = std::string("# ") + b->system_key +
                    " keyboard profile: one player's keys. The file name is the\n"
                    "# profile's name. Values are SDL key names, which name a key by its\n"
                    "# place on the keyboard; \"None\" leaves an input unbound" +
                    (b->keys_per_input == 2 ? "; a second name after a comma is the alternate key" : "") +
                    ".\n\n[player1]\n";
  char line[160];
  for (int i = 0; i < b->inputs; ++i) {
    const int32_t first = b->get_key(b, path, player, i, 0);
    const int32_t second = b->keys_per_input == 2 ? b->get_key(b, path, player, i, 1) : 0;
    // An unbound alternate is left out; reading the line back gives 0 for it again.
    if (b->keys_per_input == 2 && second >= 1)
      std::snprintf(line, sizeof line, "%-9s = %s, %s\n", b->input_names[i], key_name(b, first).c_str(),
                    key_name(b, second).c_str());
    else
      std::snprintf(line, sizeof line, "%-9s = %s\n", b->input_names[i], key_name(b, first).c_str());
    out += line;
  }
  return binding_file_write_text(file, out) ? 1 : 0;
}

// Returns 1 only if the chosen section held at least one known input, and fills *keys only then.
// All sections start from the defaults, so an input the file does not mention keeps its default
// key.
int profile_read(const KeymapBackend* b, int player, const char* file, std::vector<int32_t>* keys) {
  std::vector<std::string> lines;
  if (!b || player < 0 || player >= 8 || !binding_file_read_existing(file, lines)) return 0;
  const int per = b->inputs * b->keys_per_input;
  std::vector<int32_t> sections[8];
  bool present[8] = {};
  int counted[8] = {};
  for (int p = 0; p < 8; ++p) {
    // A file may hold sections for players the backend lacks; those start from the first player's
    // defaults.
    const int from = p < b->players ? p : 0;
    for (int i = 0; i < b->inputs; ++i)
      for (int s = 0; s < b->keys_per_input; ++s) sections[p].push_back(b->default_key(b, from, i, s));
  }
  int section = -1;
  for (const std::string& raw : lines) {
    const std::string line = store_trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      const std::string name = store_section_name(line);
      // Lines under an unknown heading are skipped until a known player section begins.
      section = -1;
      if (name.size() == 7 && name.compare(0, 6, "player") == 0 && name[6] >= '1' && name[6] <= '8') {
        section = name[6] - '1';
        present[section] = true;
      }
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || section < 0) continue;
    const std::string input = store_trim(line.substr(0, eq));
    const std::string value = store_trim(line.substr(eq + 1));
    int index = -1;
    for (int i = 0; i < b->inputs; ++i)
      if (strcasecmp(input.c_str(), b->input_names[i]) == 0) index = i;
    if (index < 0) continue;
    std::string first, second;
    store_split_keys(value, &first, &second);
    // Keys lie flat, input by input: with two per input, input 3 has places 6 and 7. A repeated
    // line overwrites the earlier one.
    sections[section][index * b->keys_per_input] = keymap_key_from_name(b, first.c_str());
    // A line without a second name unbinds the alternate key; the default does not stay.
    if (b->keys_per_input == 2)
      sections[section][index * 2 + 1] = second.empty() ? 0 : keymap_key_from_name(b, second.c_str());
    ++counted[section];
  }
  // The player's own section wins, then [player1]. A file from profile_write loaded for player
  // index 2 therefore uses section 0.
  const int use = present[player] ? player : (present[0] ? 0 : -1);
  if (use < 0 || counted[use] == 0) return 0;
  if (keys) keys->assign(sections[use].begin(), sections[use].begin() + per);
  return 1;
}

// The keys are set only after the whole file was read, so a refused file changes nothing on this
// path. The generation is left to the callers.
int keymap_load_profile_file(const KeymapBackend* b, const char* path, int player, const char* file) {
  if (b->load_profile) return b->load_profile(b, path, player, file);
  std::vector<int32_t> keys;
  if (!profile_read(b, player, file, &keys)) return 0;
  b->set_player_keys(b, path, player, keys.data());
  return 1;
}

int profile_save(const KeymapBackend* b, const std::string& folder, const char* name, const char* path, int player,
                 bool overwrite) {
  // Any nonzero result is passed on as a refusal, so this relies on kProfileDone being zero.
  if (const int check = profile_name_check(name)) return check;
  if (!backend_usable(b, player) || folder.empty()) return kProfileFailed;
  std::string target;
  // An existing profile is found regardless of case and keeps its file: replacing "Pad" under the
  // name "pad" writes to "Pad.ini".
  if (profile_path(folder, name, &target)) {
    if (!overwrite) return kProfileExists;
  } else {
    target = join(folder, name);
    if (target.size() > 1023) return kProfileFailed;
    make_folders(folder);
  }
  // Both writers replace the file whole: an earlier profile of the name stays until the new one is complete.
  const int ok = b->save_profile ? b->save_profile(b, path, player, target.c_str())
                                 : profile_write(b, path, player, target.c_str());
  if (!ok) return kProfileFailed;
  // The player's keys are unchanged and so is their hash; only the counter tells the match cache
  // that the folder differs now.
  ++g_generation;
  return kProfileDone;
}

int profile_load(const KeymapBackend* b, const std::string& folder, const char* name, const char* path,
                 int player) {
  if (!backend_usable(b, player)) return kProfileFailed;
  // Default is handled before the name check, which would refuse it. It comes from the backend's
  // reset, or from the default keys set one player at a time.
  if (name && strcasecmp(name, "Default") == 0) {
    if (b->reset_player) {
      b->reset_player(b, path, player);
    } else {
      std::vector<int32_t> keys;
      for (int i = 0; i < b->inputs; ++i)
        for (int s = 0; s < b->keys_per_input; ++s) keys.push_back(b->default_key(b, player, i, s));
      b->set_player_keys(b, path, player, keys.data());
    }
    ++g_generation;
    // Success is judged by reading the keys back, since neither call above has its result looked
    // at.
    return keymap_is_default(b, path, player) ? kProfileDone : kProfileFailed;
  }
  if (profile_name_check(name) != kProfileDone) return kProfileBadName;
  std::string file;
  if (!profile_path(folder, name, &file)) return kProfileMissing;
  const int ok = keymap_load_profile_file(b, path, player, file.c_str());
  // Raised after a failed load as well, so the next match is worked out afresh.
  ++g_generation;
  return ok ? kProfileDone : kProfileNoKeys;
}

int profile_rename(const std::string& folder, const char* old_name, const char* new_name) {
  if (old_name && strcasecmp(old_name, "Default") == 0) return kProfileDefault;
  if (const int check = profile_name_check(new_name)) return check;
  if (profile_name_check(old_name) != kProfileDone) return kProfileBadName;
  std::string from;
  if (!profile_path(folder, old_name, &from)) return kProfileMissing;
  // A profile of the new name is another profile unless it is the old file itself.
  std::string existing;
  // The lookup ignores case, so renaming "Pad" to "pad" finds the old file itself. same_file lets
  // that through, while a different file stops the rename.
  if (profile_path(folder, new_name, &existing) && !same_file(existing, from)) return kProfileExists;
  const std::string to = join(folder, new_name);
  if (to.empty() || to.size() > 1023) return kProfileFailed;
  // An unchanged name succeeds without touching the folder or the counter.
  if (to == from) return kProfileDone;
  // Where the new spelling names the old file itself (a file system that ignores case), the rename only changes
  // the case; anywhere else nothing at the new name is replaced.
  const bool ok = same_file(to, from) ? ::rename(from.c_str(), to.c_str()) == 0 : rename_no_replace(from, to);
  // errno is saved at once, before other work can change it, and is read only if the rename
  // failed. EEXIST then means the name was taken after the check above.
  const int error = errno;
  ++g_generation;
  if (ok) return kProfileDone;
  return error == EEXIST ? kProfileExists : kProfileFailed;
}

// Needs no backend, because only the file goes; the keys a player has in use are stored elsewhere.
// The lookup supplies the spelling on disk, so the name may differ in case.
int profile_delete(const std::string& folder, const char* name) {
  if (name && strcasecmp(name, "Default") == 0) return kProfileDefault;
  if (profile_name_check(name) != kProfileDone) return kProfileBadName;
  std::string file;
  if (!profile_path(folder, name, &file)) return kProfileMissing;
  const int ok = ::unlink(file.c_str()) == 0;
  ++g_generation;
  return ok ? kProfileDone : kProfileFailed;
}

int profile_match_current(const KeymapBackend* b, const std::string& folder, const char* path, int player,
                          std::string* name) {
  // Cleared first, so an early return cannot leave an old name behind.
  if (name) name->clear();
  if (!backend_usable(b, player)) return 0;
  const uint32_t hash = keymap_keys_hash(b, path, player);
  MatchCache& c = g_match[player];
  const std::string binding = path ? path : "";
  // The hash covers the keys, the counter the folder's contents, and the strings the place looked
  // at. A file edited from outside goes unnoticed until the counter is raised, as the panel does
  // while its list is open.
  if (c.valid && c.generation == g_generation && c.hash == hash && c.system_key == b->system_key &&
      c.folder == folder && c.path == binding) {
    if (name) *name = c.name;
    return c.name.empty() ? 0 : 1;
  }
  std::string found;
  // Default is tested first, so a stored copy of the default keys is reported as Default.
  if (keymap_is_default(b, path, player)) {
    found = "Default";
  } else {
    for (const std::string& listed : profile_list(folder)) {
      const std::string file = join(folder, listed);
      bool equal = false;
      if (b->profile_equals_current) {
        equal = b->profile_equals_current(b, path, player, file.c_str()) != 0;
      } else {
        std::vector<int32_t> keys;
        if (profile_read(b, player, file.c_str(), &keys)) {
          equal = true;
          // Both loops stop at the first difference. The index follows the flat layout that
          // profile_read fills.
          for (int i = 0; i < b->inputs && equal; ++i)
            for (int s = 0; s < b->keys_per_input && equal; ++s)
              equal = keys[i * b->keys_per_input + s] == b->get_key(b, path, player, i, s);
        }
      }
      if (equal) {
        // The first match in list order wins: if "Arcade" and "Pad" hold the same keys, the answer
        // is "Arcade".
        found = listed;
        break;
      }
    }
  }
  // A search without a match is stored too, so the folder's files are not read again for the same
  // keys.
  c = {true, g_generation, hash, b->system_key, folder, binding, found};
  if (name) *name = found;
  return found.empty() ? 0 : 1;
}
