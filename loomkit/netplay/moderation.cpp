// moderation.ini: the players the user ignores or blocks, kept by account id; the blocked ids sent to the server.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "loomkit/netplay/netplay.h"
#include "loomkit/shell/shell.h"

// Holds the reasons a report can give and the list of ignored and blocked players, which lives in
// memory and is mirrored to moderation.ini. netplay_moderation_read has to come first, since it
// sets the path and the loaded flag that writing depends on. A change through
// netplay_moderation_set is cleaned, applied in memory and then written out as a whole file. The
// blocked ids reach the server separately, when netplay_push_blocked finds their joined text
// different from what it last sent.
const ReportReason report_reasons[7] = {{"harassment", "Harassment"},     {"hate_speech", "Hate speech"},
                                        {"threats", "Threats"},           {"sexual_content", "Sexual content"},
                                        {"spam", "Spam"},                 {"cheating_claim", "Cheating claim"},
                                        {"other", "Something else"}};

namespace {

// sent_flag is kept apart from sent because an empty text is a valid thing to have sent: it tells
// the server that nobody is blocked.
struct ModerationList {
  std::vector<ModerationEntry> entries;
  std::string path;
  bool loaded = false;
  std::string sent;
  bool sent_flag = false;
} g_list;

// Full-length ids take 39 bytes, plus a separator after the first, so 262 of them fit (39 + 261 *
// 40 = 10479), fewer than kModerationMax entries.
constexpr size_t kBlockedTextMax = 10495;

// Each write starts again from this text, and the reader skips its lines because they begin with
// '#'.
const char* kHeader =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

// Leading blanks and tabs; trailing blanks, tabs, CR and LF.
std::string trim(const std::string& s) {
  // The kept text is the half-open range a to b; a string of blanks ends with a equal to b and
  // comes back empty.
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
  return s.substr(a, b - a);
}

// Text that goes into a line of the file: no control characters (a line break would start a line of its own),
// and in an id none of the separators "=" (key and label) and ";" (the blocked list).
std::string clean(const char* text, size_t limit, bool id) {
  std::string out;
  // The limit counts bytes kept, so dropped characters do not use it up.
  for (const char* c = text ? text : ""; *c && out.size() < limit; ++c) {
    const unsigned char u = static_cast<unsigned char>(*c);
    if (u < 0x20 || u == 0x7F) continue;
    if (id && (u == '=' || u == ';')) continue;
    out += *c;
  }
  out = trim(out);
  // Such an id would be read back as a section or a comment line. Emptying it makes
  // netplay_moderation_set give up.
  if (id && !out.empty() && (out[0] == '[' || out[0] == '#')) out.clear();
  return out;
}

void copy(char* out, size_t size, const std::string& text) {
  // Cuts to leave room for the terminator; size must be at least 1, or size - 1 wraps around.
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// The pointer reaches into the vector, so it must not be used after an entry is added or removed.
ModerationEntry* find(const char* id) {
  for (ModerationEntry& e : g_list.entries)
    if (std::strcmp(e.account_id, id) == 0) return &e;
  return nullptr;
}

}  // namespace

const std::vector<ModerationEntry>& netplay_moderation_entries() { return g_list.entries; }

void netplay_moderation_read(const char* root) {
  g_list.entries.clear();
  g_list.path = std::string(root && *root ? root : ".") + "/moderation.ini";
  // Set before the file is read, so a missing file still counts as a loaded, empty list and the
  // first change can create it.
  g_list.loaded = true;
  std::string text;
  if (launcher_read_file(g_list.path.c_str(), kLauncherTextFileLimit, &text) != LauncherFileResult::kOk) return;
  int state = 0;
  std::string line;
  for (size_t pos = 0; launcher_next_line(text, &pos, &line);) {
    if (line.size() > 511) line.resize(511);
    line = trim(line);
    if (!line.empty() && line[0] != '#' && line[0] != ';') {
      if (line[0] == '[') {
        // An unknown section sets state 0, and its lines are skipped until a known header follows.
        state = line == "[ignored]" ? 1 : line == "[blocked]" ? 2 : 0;
      } else if (state != 0) {
        if (g_list.entries.size() >= kModerationMax) break;
        // Splits at the first '=', so "abc = x=y" gives id "abc" and label "x=y". With no '=' the
        // whole line is the id.
        const size_t eq = line.find('=');
        const std::string id = trim(line.substr(0, eq));
        const std::string label = eq == std::string::npos ? "" : trim(line.substr(eq + 1));
        // 39 characters plus the terminator fill account_id. A longer id is dropped rather than
        // cut, as a cut one would no longer match its account.
        if (!id.empty() && id.size() <= 39 && id.find(';') == std::string::npos) {
          ModerationEntry e{};
          copy(e.account_id, sizeof e.account_id, id);
          copy(e.label, sizeof e.label, label);
          e.state = state;
          g_list.entries.push_back(e);
        }
      }
    }
  }
}

int netplay_moderation_write() {
  if (!g_list.loaded) return -1;
  std::string out = kHeader;
  for (int state = 1; state <= 2; ++state) {
    bool any = false;
    for (const ModerationEntry& e : g_list.entries) any = any || e.state == state;
    // A section without entries gets no header.
    if (!any) continue;
    out += state == 1 ? "\n[ignored]\n" : "\n[blocked]\n";
    for (const ModerationEntry& e : g_list.entries)
      if (e.state == state) out += std::string(e.account_id) + " = " + e.label + "\n";
  }
  return launcher_write_file_atomic(g_list.path.c_str(), out.data(), out.size()) ? 0 : -1;
}

void netplay_moderation_set(const char* account_id, const char* label, int state) {
  const std::string id = clean(account_id, 39, true);
  if (id.empty()) return;
  ModerationEntry* e = find(id.c_str());
  if (state != 0) {
    if (!e) {
      // A full list refuses new players, but those already on it can still be changed or removed.
      if (g_list.entries.size() >= kModerationMax) return;
      g_list.entries.push_back(ModerationEntry{});
      // Taken after push_back, which may have moved the whole array.
      e = &g_list.entries.back();
      copy(e->account_id, sizeof e->account_id, id);
    }
    const std::string name = clean(label, 63, false);
    // An empty name keeps the label already stored.
    if (!name.empty()) copy(e->label, sizeof e->label, name);
    e->state = state;
  } else {
    if (!e) return;
    *e = g_list.entries.back();
    // The last entry has just been copied over the removed one, so dropping the tail finishes the
    // removal without shifting; the order of entries is not kept.
    g_list.entries.pop_back();
  }
  netplay_moderation_write();
}

int netplay_moderation_state(const char* account_id) {
  // The id is compared exactly as given, without the cleaning that netplay_moderation_set applies.
  const ModerationEntry* e = account_id && *account_id ? find(account_id) : nullptr;
  return e ? e->state : 0;
}

std::string netplay_blocked_text() {
  std::string text;
  for (const ModerationEntry& e : g_list.entries) {
    if (e.state != 2) continue;
    const size_t add = std::strlen(e.account_id) + (text.empty() ? 0 : 1);
    // Stops at the first id that does not fit, so the text never ends in part of an id.
    if (text.size() + add > kBlockedTextMax) break;
    if (!text.empty()) text += ';';
    text += e.account_id;
  }
  return text;
}

void netplay_push_blocked(const NetplayInterface* api) {
  if (!api || !api->set_blocked_ids) return;
  if (!api->is_connected || !api->is_connected(api->user)) {
    // Makes the next connection send the list again even when it has not changed.
    g_list.sent_flag = false;
    return;
  }
  const std::string text = netplay_blocked_text();
  if (g_list.sent_flag && text == g_list.sent) return;
  g_list.sent = text;
  g_list.sent_flag = true;
  api->set_blocked_ids(api->user, text.c_str());
}
