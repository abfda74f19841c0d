// Multi-disc games: the host's list of set images, the paths the player chose over it, which image is in use,
// and the search for the other discs of a set beside the one the player picked.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "loomkit/shell/shell_private.h"

namespace {

// Last path component without its extension, case-folded; false when it does not fit.
bool file_stem(const char* path, char out[128]) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  // A dot in first position does not start an extension, so ".cue" keeps its whole name, while
  // "Game (Disc 1).cue" gives "game (disc 1)".
  const char* dot = std::strrchr(name, '.');
  size_t n = dot && dot != name ? static_cast<size_t>(dot - name) : std::strlen(name);
  // A path ending in a separator has an empty name and is refused, as is a stem of 128 or more
  // characters, which would leave no room for the terminator.
  if (n == 0 || n >= 128) return false;
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  out[n] = '\0';
  return true;
}

int entry_number(const LauncherModel* m, int index) {
  const DiscSetEntry* e = disc_set_entry(m, index);
  return e && e->disc_number > 0 ? e->disc_number : index + 1;
}

}  // namespace

// Can be null for a valid index when the host supplied no set, so callers have to test the result.
const DiscSetEntry* disc_set_entry(const LauncherModel* m, int index) {
  if (!m || index < 0 || index >= m->disc_count || !m->host.disc_set) return nullptr;
  return static_cast<const DiscSetEntry*>(m->host.disc_set) + index;
}

// The path the player chose wins over the host's. The result is never null: a missing path or bad
// index gives an empty string.
const char* disc_set_path(const LauncherModel* m, int index) {
  if (index < 0 || index >= m->disc_count) return "";
  if (m->disc_path[index][0]) return m->disc_path[index];
  const DiscSetEntry* e = disc_set_entry(m, index);
  return e && e->path ? e->path : "";
}

int disc_set_present_count(const LauncherModel* m) {
  int n = 0;
  for (int i = 0; i < m->disc_count; ++i)
    if (launcher_file_exists(disc_set_path(m, i))) ++n;
  return n;
}

// Tries the full path key first, then the file name alone, which still recognises an image that
// sits in another folder. Gives -1 when nothing matches.
int disc_set_match_path(const LauncherModel* m, const char* path) {
  if (!path || !*path) return -1;
  char key[512], other[512];
  if (image_path_key(path, key, sizeof key) > 0) {
    for (int i = 0; i < m->disc_count; ++i)
      if (image_path_key(disc_set_path(m, i), other, sizeof other) > 0 && std::strcmp(key, other) == 0) return i;
  }
  char stem[128], candidate[128];
  if (!file_stem(path, stem)) return -1;
  int found = -1;
  for (int i = 0; i < m->disc_count; ++i) {
    if (!file_stem(disc_set_path(m, i), candidate) || std::strcmp(stem, candidate) != 0) continue;
    if (found >= 0) return -1;  // two stems match: ambiguous
    found = i;
  }
  return found;
}

// A refused choice returns before disc_path is written, so the disc keeps its earlier path. Most
// refusals explain themselves in the status line.
void disc_set_set_path(LauncherModel* m, int index, const char* path) {
  if (index < 0 || index >= m->disc_count || !path) return;
  char chosen[1024];
  if (launcher_ends_with_nocase(path, ".sbi")) {
    // A companion file: only the host's handler can pair it with the disc.
    const char* current = disc_set_path(m, index);
    if (!*current || !m->host.sbi_handler) {
      std::snprintf(m->status_line, sizeof m->status_line, "%s",
                    "Select a supported disc first, then select its matching SBI file.");
      return;
    }
    char message[640] = {};
    chosen[0] = '\0';
    // The handler fills in the path to store. When it refuses without a message, the status line
    // keeps its old text.
    if (!m->host.sbi_handler(current, path, chosen, sizeof chosen, message, sizeof message)) {
      if (message[0]) std::snprintf(m->status_line, sizeof m->status_line, "%s", message);
      return;
    }
    chosen[sizeof chosen - 1] = '\0';
  } else if (!launcher_copy_path(chosen, sizeof chosen, path)) {
    std::snprintf(m->status_line, sizeof m->status_line, "%s", "The chosen path is too long.");
    return;
  }
  std::snprintf(m->disc_path[index], sizeof m->disc_path[index], "%s", chosen);
  // Only a change to the disc in use has to reload the game image; other discs are picked up when
  // they are selected.
  if (index == m->current_disc) select_game_image(m, m->disc_path[index]);
}

// The number of set image `index`: its own, else its position + 1.
int disc_set_number(const LauncherModel* m, int index) {
  const DiscSetEntry* e = disc_set_entry(m, index);
  return e && e->disc_number > 0 ? e->disc_number : index + 1;
}

// Choosing the disc already in use does nothing, so the start entry and the image are left alone.
void disc_set_select(LauncherModel* m, int index) {
  if (m->disc_count <= 0 || index < 0 || index >= m->disc_count || index == m->current_disc) return;
  // A chosen start entry that boots another disc no longer applies.
  const int chosen = m->start_entry_selected;
  if (chosen >= 0 && chosen < m->start_entry_count && m->start_entry[chosen].kind == 1 &&
      m->start_entry[chosen].disc_number != disc_set_number(m, index))
    m->start_entry_selected = -1;
  m->current_disc = index;
  select_game_image(m, disc_set_path(m, index));
}

// An index outside the list, or a profile without start entries, clears the choice. Kind 1 moves
// to the disc with the entry's number, kind 2 keeps the disc, and any other kind clears the
// choice.
void start_entry_choose(LauncherModel* m, int n) {
  if (n < 0 || !m->profile || !m->profile->start_entries || n >= m->start_entry_count) {
    m->start_entry_selected = -1;
    return;
  }
  const StartEntry& e = m->start_entry[n];
  if (e.kind == 1) {
    for (int i = 0; i < m->disc_count; ++i) {
      if (i == m->current_disc || disc_set_number(m, i) != e.disc_number) continue;
      m->current_disc = i;
      select_game_image(m, disc_set_path(m, i));
      break;
    }
  } else if (e.kind != 2) {
    m->start_entry_selected = -1;
    return;
  }
  // Reached only for an accepted entry: choosing where to start turns record_replay off.
  m->settings.record_replay = 0;
  m->start_entry_selected = n;
}

// Copies source and renumbers each match of word plus number. "Game (Disc 1).cue" with "disc", 1
// and 2 gives "Game (Disc 2).cue" and returns 1. A result of 0 can also mean that out overflowed
// and has no terminator, so callers must check the count before using it.
int disc_name_substitute(const char* source, const char* word, bool spaced, int number, int new_number,
                         char out[512]) {
  char digits[16], fresh[16];
  std::snprintf(digits, sizeof digits, "%d", number);
  std::snprintf(fresh, sizeof fresh, "%d", new_number);
  const size_t wl = std::strlen(word), dl = std::strlen(digits);
  size_t o = 0;
  int replaced = 0;
  auto put = [&](const char* text, size_t n) {
    // Stops at 511 characters, which leaves the last byte for the terminator.
    if (o + n >= 512) return false;
    std::memcpy(out + o, text, n);
    o += n;
    return true;
  };
  for (const char* p = source; *p;) {
    size_t i = 0;
    while (i < wl && p[i] && std::tolower(static_cast<unsigned char>(p[i])) ==
                                 std::tolower(static_cast<unsigned char>(word[i])))
      ++i;
    if (i == wl) {
      // With spaced set the blank is optional, so "Disc 1" and "Disc1" both match. Without it only
      // "Disc1" does.
      size_t at = wl + (spaced && p[wl] == ' ' ? 1 : 0);
      // The digit test keeps number 1 from matching the start of "Disc 10".
      if (std::strncmp(p + at, digits, dl) == 0 &&
          !std::isdigit(static_cast<unsigned char>(p[at + dl]))) {
        // Keep the word and space as written; only the number changes.
        if (!put(p, at) || !put(fresh, std::strlen(fresh))) return 0;
        p += at + dl;
        ++replaced;
        continue;
      }
    }
    if (!put(p, 1)) return 0;
    ++p;
  }
  out[o] = '\0';
  return replaced;
}

// Takes the first disc whose file exists as the pattern and derives the missing names from it.
// Returns how many were found; with no file present there is no pattern and it returns 0.
int disc_set_locate_others(LauncherModel* m) {
  if (m->disc_count < 2) return 0;
  int model = -1;
  for (int i = 0; i < m->disc_count && model < 0; ++i)
    if (launcher_file_exists(disc_set_path(m, i))) model = i;
  if (model < 0) return 0;
  // A copy, so the pattern stays fixed while disc_set_set_path changes the model below.
  const std::string source = disc_set_path(m, model);
  int found = 0;
  for (int i = 0; i < m->disc_count; ++i) {
    if (launcher_file_exists(disc_set_path(m, i))) continue;
    bool located = false;
    for (const char* word : {"disc", "cd"}) {
      for (bool spaced : {true, false}) {
        char name[512];
        // The count is tested before the name is used, since only a positive count guarantees a
        // complete string.
        if (disc_name_substitute(source.c_str(), word, spaced, entry_number(m, model), entry_number(m, i), name) > 0 &&
            launcher_file_exists(name)) {
          disc_set_set_path(m, i, name);
          located = true;
          break;
        }
      }
      if (located) break;
    }
    found += located;
  }
  return found;
}
