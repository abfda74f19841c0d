// Evidence recorder: the five address sets, their TOML files and the background writes.
#include "diag/evidence.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/base.h"
#include "core/core.h"
#include "platform/platform.h"

// Remembers 24-bit addresses seen while the game runs and carries them from one launch of a build
// to the next. evidence_init reads each set's file, parks files of another game or build, and
// queues a first write. evidence_record then only adds to memory and marks the row dirty;
// evidence_tick, evidence_write_kind and evidence_final_write bring rows to disk. A background
// write works on an EvidenceSnapshot, at most one at a time, and evidence_write_complete settles
// its result on the calling thread. Comment strings are shared between live rows and the snapshot,
// so rows may be cleared only after that write has finished.
EvidenceState g_evidence;

namespace {

// Source of the game key, which is written in each file's "game:" line and names the file this
// game's evidence is parked under. Changing it makes existing files look like another game's.
constexpr const char* kGameLabel = "Kravlin";
constexpr const char* kGameTitle = "Zorbelin";
constexpr const char* kGameVersion = "0.1.0";
#ifdef TRELVANE_GAME_GIT
constexpr const char* kGameGit = TRELVANE_GAME_GIT;
#else
constexpr const char* kGameGit = "0000000000";
#endif
#ifdef TRELVANE_ENGINE_GIT
constexpr const char* kEngineGit = TRELVANE_ENGINE_GIT;
#else
constexpr const char* kEngineGit = "0000000000";
#endif

// One bit per kind, bit number = row number in g_rows; five kinds give 0x1F.
constexpr uint32_t kAllKinds = (1u << kEvidenceKindCount) - 1;
// The clock is looked at only on each 600th tick, so kPeriodSeconds is tested at that grain.
constexpr uint64_t kPeriodTicks = 600;
constexpr int64_t kPeriodSeconds = 59;              // a periodic write needs more than this since the last one
constexpr size_t kMaxFileBytes = size_t{64} << 20;  // larger files are not ours
// Equals what append_line can produce: its 1024-byte buffer less the terminating NUL.
constexpr size_t kMaxLineLength = 1023;
// Longest part of a caller's note that evidence_record keeps; the precision in its format string
// must agree.
constexpr size_t kMaxCommentLength = 255;

// The address is stored already masked to 24 bits, so lookups must mask theirs too.
struct EvidenceEntry {
  uint32_t address;  // 24 bits
  char* comment;     // owned; null when none
};

// One address set with its file's fixed texts and this build's running totals. The first six
// fields are constants; the rest start at zero and are filled by open_kind. Copying the struct
// copies pointers only, so a copy must replace or drop them before it is freed.
struct EvidenceKind {
  const char* stem;
  const char* kind_text;
  const char* section;
  const char* array_key;
  const char* description;
  const char* guidance;
  EvidenceEntry* entries;  // insertion order
  int32_t entry_count;
  int32_t entry_capacity;  // 0, then 64, doubling
  // Holds entry numbers, not pointers, so it stays right when realloc moves the entries array. The
  // + 1 lets calloc's zeros mean empty.
  int32_t* index;          // open addressing: entry number + 1, 0 empty
  int32_t index_capacity;  // 0, then 256, doubling
  // Cleared only after a write that held the latest entries; a failed write sets it again.
  int32_t dirty;           // the file needs writing
  uint32_t sessions;       // this session's number for this build
  uint64_t frames;         // frames of the earlier sessions
  char first_updated[32];
  uint64_t change_count;  // entries added in this process
};

// Rows are indexed by the kind numbers, as in g_rows[kEvidenceDispatchMisses], so their order must
// match those constants. The stem is the file name: changing one orphans the files already
// written.
EvidenceKind g_rows[kEvidenceKindCount] = {
    {"dispatch_misses", "dispatch_miss", "functions", "extra",
     "Dispatch misses: computed-dispatch targets that had no generated function.",
     "Validate every address against disassembly before adding this file to game.discovery_files."},
    {"floor_coverage", "tier3_floor", "functions", "extra",
     "Tier-3 floor coverage: in-ROM code the interpreter floor ran (missed entry plus its call/jump subtree).",
     "Validate every address against disassembly before adding this file to game.discovery_files."},
    {"interior_label_misses", "interior_label_miss", "interior_labels", "addresses",
     "Interior-label misses: dispatch targets INSIDE an existing function.",
     "Never function seeds (seeding splits the parent); each one is a codegen gap to fix with in-function "
     "dispatch."},
    {"floor_unsafe", "floor_unsafe", "floor_unsafe", "addresses",
     "Floor-declined misses: the interpreter capsule did not return to the native caller (unbalanced stack or "
     "mis-decode).",
     "Root-cause each one; the miss was left as a no-op for that session."},
    {"return_mismatches", "return_mismatch", "return_mismatches", "routines",
     "Return mismatches: translated routines whose return unwound a frame the console's routine returned to.",
     "Root-cause each one in the translator's stack-change analysis; the caller went on after the call."},
};

// State of the current start, apart from the sets themselves. The background job reads game_key,
// title, build_id and build_info through format_file, so these must not change while a write is in
// flight.
struct Recorder {
  bool started;
  bool fresh;
  // A file that could be neither read nor moved aside is left alone: its kind is not written this run.
  bool locked[kEvidenceKindCount];
  char game_key[64];
  char title[128];
  char build_id[64];
  char build_info[256];
  std::string prefix;
  // Tells a folder chosen by the caller, even an empty one, from a prefix that evidence_init
  // worked out itself.
  bool prefix_set;
  EngineWork* worker;
  // Keeps a failed engine_work_start from being tried again on each write; without a worker,
  // writes run on the calling thread.
  bool worker_tried;
  // Survives evidence_forget, because an atexit handler cannot be taken back and must not be added
  // twice.
  bool exit_registered;
  char start_stamp[32];  // while the start's write is taken
};
Recorder g_rec;

}  // namespace

// One background write: copies of the flagged rows (their entry arrays; comments are never changed or freed
// while a snapshot is in flight), paths, one stamp and the results.
struct EvidenceSnapshot {
  EvidenceKind rows[kEvidenceKindCount];
  std::string paths[kEvidenceKindCount];
  char stamp[32];
  // Tick count when the snapshot was taken, not when the write finished.
  uint64_t session_frames;
  // Kinds this write was asked to do; rows and paths are filled for these bits only.
  uint32_t bits;
  // Set by the job, read only after engine_work_wait has returned or the job has run inline.
  uint32_t written;
};

namespace {

// ---- entries and their index ----

uint32_t slot_of(uint32_t a, int32_t capacity) {
  uint32_t x = a ^ (a >> 13);
  x *= 0x9E3779B1u;
  x ^= x >> 16;
  // The mask works as a remainder only because capacity is a power of two: 256 gives mask 0xFF.
  return x & static_cast<uint32_t>(capacity - 1);
}

// Linear probing from the home slot; returns the entry number or -1. The loop ends at an empty
// slot, so set_add must always leave one. Single entries are never removed, so an empty slot does
// prove that the address is absent.
int set_find(const EvidenceKind& k, uint32_t a) {
  if (k.index_capacity == 0) return -1;
  const uint32_t mask = static_cast<uint32_t>(k.index_capacity - 1);
  for (uint32_t s = slot_of(a, k.index_capacity);; s = (s + 1) & mask) {
    const int32_t v = k.index[s];
    if (v == 0) return -1;
    if (k.entries[v - 1].address == a) return v - 1;
  }
}

// Does not look for duplicates and needs a free slot; set_add sees to both.
void index_insert(int32_t* index, int32_t capacity, uint32_t a, int32_t number) {
  const uint32_t mask = static_cast<uint32_t>(capacity - 1);
  uint32_t s = slot_of(a, capacity);
  while (index[s] != 0) s = (s + 1) & mask;
  index[s] = number + 1;
}

// Every LF, CR, "#", ",", "[" and "]" becomes a blank: such text stays one comment of one entry line.
void blank_specials(char* s) {
  for (; *s; ++s)
    if (*s == '\n' || *s == '\r' || *s == '#' || *s == ',' || *s == '[' || *s == ']') *s = ' ';
}

// Adds an address once and returns false for a duplicate or when memory runs out, with the set
// still usable. The first comment for an address wins. The comment is copied, so the caller may
// pass a pointer into a temporary line.
bool set_add(EvidenceKind& k, uint32_t address, const char* comment) {
  const uint32_t a = address & 0xFFFFFF;
  if (set_find(k, a) >= 0) return false;
  if (k.entry_count == k.entry_capacity) {
    const int32_t cap = k.entry_capacity ? k.entry_capacity * 2 : 64;
    void* grown = std::realloc(k.entries, sizeof(EvidenceEntry) * static_cast<size_t>(cap));
    if (!grown) return false;
    k.entries = static_cast<EvidenceEntry*>(grown);
    k.entry_capacity = cap;
  }
  // Keeps the index at most half full. With 256 slots the 128th entry still fits (2 * 127 + 2 =
  // 256); the 129th needs 258, so the index grows to 512 first.
  if (k.index_capacity < 2 * k.entry_count + 2) {
    int32_t cap = k.index_capacity ? k.index_capacity * 2 : 256;
    while (cap < 2 * k.entry_count + 2) cap *= 2;
    int32_t* index = static_cast<int32_t*>(std::calloc(static_cast<size_t>(cap), sizeof(int32_t)));
    if (!index) {
      // A failed growth is tolerated while the old index can take this entry and still keep one
      // empty slot, which set_find needs in order to stop.
      if (k.index_capacity < k.entry_count + 2) return false;  // no free slot would be left
    } else {
      // Slots depend on the capacity, so the entries are placed anew instead of copying the old
      // table.
      for (int32_t i = 0; i < k.entry_count; ++i) index_insert(index, cap, k.entries[i].address, i);
      std::free(k.index);
      k.index = index;
      k.index_capacity = cap;
    }
  }
  char* copy = nullptr;
  if (comment && *comment) {
    copy = strdup(comment);  // kept without a comment when the copy cannot be had
    if (copy) blank_specials(copy);
  }
  k.entries[k.entry_count] = {a, copy};
  index_insert(k.index, k.index_capacity, a, k.entry_count);
  ++k.entry_count;
  return true;
}

// Frees the comments too, so no snapshot that shares them may be in flight.
void set_clear(EvidenceKind& k) {
  for (int32_t i = 0; i < k.entry_count; ++i) std::free(k.entries[i].comment);
  std::free(k.entries);
  std::free(k.index);
  k.entries = nullptr;
  k.index = nullptr;
  k.entry_count = k.entry_capacity = k.index_capacity = 0;
}

// Moves the live entries of `from` into `to` (whose own entries are dropped).
void set_move(EvidenceKind& to, EvidenceKind& from) {
  // Ownership passes over by pointer; `from` is then emptied, so clearing it later frees nothing
  // twice.
  set_clear(to);
  to.entries = from.entries;
  to.entry_count = from.entry_count;
  to.entry_capacity = from.entry_capacity;
  to.index = from.index;
  to.index_capacity = from.index_capacity;
  from.entries = nullptr;
  from.index = nullptr;
  from.entry_count = from.entry_capacity = from.index_capacity = 0;
}

void sync_miss_count() { g_evidence.dispatch_miss_count = g_rows[kEvidenceDispatchMisses].entry_count; }

// ---- build identity ----

}  // namespace

const char* build_info_text() {
  // Made once, also from the fingerprint's thread; a plain array, so it outlives that thread at exit.
  static char text[256];
  static const bool made = [] {
    std::snprintf(text, sizeof text, "game %s git %s; engine git %s; compiled %s %s; %s", kGameVersion, kGameGit,
                  kEngineGit, __DATE__, __TIME__, "release");
    return true;
  }();
  (void)made;
  return text;
}

namespace {

// FNV-1a 32 of the executable file; of the build-info text when the file cannot be read. Never 0.
uint32_t fingerprint_of_executable() {
  uint32_t h = kFnv32Basis;
  const std::string exe = platform_executable_path();
  std::FILE* f = exe.empty() || exe.size() > 1023 ? nullptr : open_regular_file(exe.c_str(), "rb");
  if (f) {
    std::vector<uint8_t> block(1 << 16);
    // The running hash is fed back in for each 64 KiB block, so the result does not depend on
    // where the blocks are cut.
    for (size_t n; (n = std::fread(block.data(), 1, block.size(), f)) > 0;) h = fnv1a32(h, block.data(), n);
    std::fclose(f);
  } else {
    std::fputs("[evidence] cannot read the executable for its build fingerprint; using the compile stamp\n", stderr);
    const char* info = build_info_text();
    h = fnv1a32(h, info, std::strlen(info));
  }
  // Zero is kept free because g_fingerprint uses it for "not known yet".
  return h ? h : 1;
}

// The executable is read and hashed on a thread of its own from the start of the run, while start-up goes on.
std::future<uint32_t> g_fingerprint_job;
uint32_t g_fingerprint;

}  // namespace

void build_fingerprint_prefetch() {
  // A second call does nothing, whether the job is still running or its result has been taken.
  if (g_fingerprint || g_fingerprint_job.valid()) return;
  try {
    g_fingerprint_job = std::async(std::launch::async, fingerprint_of_executable);
  } catch (const std::system_error&) {
    // no thread: hashed when first asked for
  }
}

// Waits for the prefetch job if there is one, else hashes here. A future can be read only once, so
// the result is kept in g_fingerprint for later calls.
uint32_t build_fingerprint() {
  if (!g_fingerprint) g_fingerprint = g_fingerprint_job.valid() ? g_fingerprint_job.get() : fingerprint_of_executable();
  return g_fingerprint;
}

namespace {

void utc_stamp(char out[32]) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (now == static_cast<std::time_t>(-1) || !gmtime_r(&now, &tm) || !std::strftime(out, 32, "%Y-%m-%dT%H:%M:%SZ", &tm))
    std::snprintf(out, 32, "unknown");
}

// ---- paths and moves ----

std::string directory_prefix() {
  if (g_rec.prefix_set) return g_rec.prefix;
  const char* user = env_value("GENESIS_USER_DIR");
  if (user && *user) return std::string(user) + "/";
  return platform_directory_of(platform_executable_path());
}

std::string current_path(const EvidenceKind& k) { return g_rec.prefix + k.stem + ".toml"; }
std::string previous_path(const EvidenceKind& k) { return g_rec.prefix + k.stem + ".prev.toml"; }
std::string game_path(const EvidenceKind& k, const char* game) { return g_rec.prefix + k.stem + "." + game + ".toml"; }
std::string bad_path(const EvidenceKind& k) { return g_rec.prefix + k.stem + ".bad.toml"; }

bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// rename replaces an existing target, so a kind has one .prev and one .bad file, each holding the
// latest one moved there. errno is left for the caller's message.
bool move_file(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

// ---- the file format ----

void append_line(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Cuts the text at 1023 characters and adds the newline afterwards, so even a cut line stays a
// line of its own and within what read_file accepts.
void append_line(std::string& out, const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  out += line;
  out += '\n';
}

// Builds the whole file in memory from one row. The header labels are read back by
// read_comment_header and the array by read_file, so a change of wording here needs the same
// change there.
std::string format_file(const EvidenceKind& k, const char* stamp, uint64_t session_frames) {
  std::string out;
  out.reserve(1024 + static_cast<size_t>(k.entry_count) * 48);
  append_line(out, "# %s", k.description);
  append_line(out, "# %s", k.guidance);
  append_line(out, "# Accumulates across launches of this build only; a different build");
  append_line(out, "# (executable or ROM) starts a fresh file and keeps the old one as");
  append_line(out, "# %s.prev.toml. Each entry comment gives the session and frame it was", k.stem);
  append_line(out, "# first seen in.");
  append_line(out, "#");
  append_line(out, "# game:           %s (%s)", g_rec.game_key, g_rec.title);
  append_line(out, "# build_id:       %s", g_rec.build_id);
  append_line(out, "# build_info:     %s", g_rec.build_info);
  append_line(out, "# sessions:       %u", k.sessions);
  // The total is what the next launch reads back as k.frames: 5000 earlier frames and 1200 in this
  // session give 6000 + 200 = 6200.
  append_line(out, "# frames:         %llu", static_cast<unsigned long long>(k.frames + session_frames));
  append_line(out, "# session_frames: %llu (latest session)", static_cast<unsigned long long>(session_frames));
  append_line(out, "# entries:        %d", k.entry_count);
  append_line(out, "# first_updated:  %s", k.first_updated);
  append_line(out, "# last_updated:   %s", stamp);
  append_line(out, "format_version = 1");
  append_line(out, "evidence_kind = \"%s\"", k.kind_text);
  append_line(out, "%s", "");
  append_line(out, "[%s]", k.section);
  append_line(out, "%s = [", k.array_key);
  for (int32_t i = 0; i < k.entry_count; ++i) {
    const EvidenceEntry& e = k.entries[i];
    if (e.comment)
      append_line(out, "  0x%06X, # %s", e.address, e.comment);
    else
      append_line(out, "  0x%06X,", e.address);
  }
  append_line(out, "]");
  return out;
}

bool write_file(const EvidenceKind& k, const std::string& path, const char* stamp, uint64_t session_frames) {
  const std::string text = format_file(k, stamp, session_frames);
  return write_file_atomic(path.c_str(), text.data(), text.size());
}

// What the header comments told. An empty string means the line was absent; exists tells a file
// without such lines from no file at all.
struct FileHeader {
  bool exists;
  char game[64];
  char build_id[64];
  uint32_t sessions;
  uint64_t frames;
  char first_updated[32];
};

const char* skip_blanks(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  return s;
}

void copy_text(char* out, size_t size, const char* s, size_t n) {
  // Cuts to fit and always terminates; size must be at least 1.
  if (n > size - 1) n = size - 1;
  std::memcpy(out, s, n);
  out[n] = '\0';
}

bool key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The value of a "game:" line as this program writes it: a key of letters, digits, "-" and "_" (63 at most), then
// blanks and the title in brackets; or no value at all. The key names the file another game's evidence is parked
// under, so any other text is refused, and so are "prev" and "bad", whose names the program's own files take.
bool read_game_key(const char* v, FileHeader& h) {
  // "Kravlin (Zorbelin)" gives n = 7 and title "(Zorbelin)", which passes. "a/b" stops at n = 1
  // with no blank before the rest and is refused, so a path separator can never reach game_path.
  size_t n = 0;
  while (key_char(v[n])) ++n;
  const std::string key(v, n);
  const char* title = skip_blanks(v + n);
  const size_t length = std::strlen(title);
  if (title == v + n && length > 0) return false;  // the key runs on into other characters
  if (length > 0 && (n == 0 || title[0] != '(' || title[length - 1] != ')')) return false;
  // Compared without regard to case, since "PREV" and "prev" name the same file on some file
  // systems. A key of 64 or more characters is refused rather than cut, as a cut key would name a
  // different game.
  if (n >= sizeof h.game || strcasecmp(key.c_str(), "prev") == 0 || strcasecmp(key.c_str(), "bad") == 0)
    return false;
  copy_text(h.game, sizeof h.game, v, n);
  return true;
}

// Takes a header comment's value; false when it is one the program never writes and must not use.
bool read_comment_header(const char* text, FileHeader& h) {
  // Matches at the start of the text only, so "session_frames:" is not taken for "frames:".
  // Unknown comment lines are passed over.
  auto after = [text](const char* label) -> const char* {
    const size_t n = std::strlen(label);
    return std::strncmp(text, label, n) == 0 ? skip_blanks(text + n) : nullptr;
  };
  if (const char* v = after("game:")) {
    return read_game_key(v, h);
  } else if (const char* v = after("build_id:")) {
    copy_text(h.build_id, sizeof h.build_id, v, std::strlen(v));
  } else if (const char* v = after("sessions:")) {
    // Text that is no number reads as 0, and the session count then starts again at 1.
    h.sessions = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
  } else if (const char* v = after("frames:")) {
    h.frames = std::strtoull(v, nullptr, 10);
  } else if (const char* v = after("first_updated:")) {
    copy_text(h.first_updated, sizeof h.first_updated, v, std::strlen(v));
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "0x<hex>" then optionally "," and "# comment". False when the number or what follows is not of that form.
bool parse_entry(const char* line, uint32_t* address, const char** comment) {
  const char* p = line + 2;
  uint64_t v = 0;
  int digits = 0;
  for (int d; (d = hex_digit(*p)) >= 0; ++p, ++digits) v = v << 4 | static_cast<uint64_t>(d);
  // Counting digits catches an over-long number even after its high bits have been shifted out of
  // v.
  if (digits == 0 || digits > 8) return false;
  p = skip_blanks(p);
  if (*p == ',') p = skip_blanks(p + 1);
  *comment = nullptr;
  if (*p == '#') {
    *comment = skip_blanks(p + 1);
  } else if (*p) {
    return false;
  }
  *address = static_cast<uint32_t>(v) & 0xFFFFFF;
  return true;
}

// Reads an evidence file into `row` (cleared first). Returns "" when it was read or is missing, else why it is
// not an evidence file; `row` then holds nothing.
std::string read_file(const std::string& path, EvidenceKind& row, FileHeader& h) {
  set_clear(row);
  h = FileHeader{};
  // A link is not followed: what it names is neither taken as this game's evidence nor replaced by its next write.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return kNotRegularFile;
  // A FIFO, device or directory is refused at once, never waited on or read without end.
  std::vector<uint8_t> bytes;
  std::string why;
  const long long got = read_regular_file(path.c_str(), bytes, kMaxFileBytes, &why);
  if (got < 0) {
    // A missing file is the normal first run, not an error: h.exists stays false and the row stays
    // empty.
    if (errno == ENOENT) return "";
    return why == kNotRegularFile ? why : "cannot open: " + why;
  }
  h.exists = true;
  if (static_cast<uint64_t>(got) > kMaxFileBytes) return "larger than 64 MiB";
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(got));
  // Lines are handled below as C strings, which a NUL would silently cut short.
  if (data.find('\0') != std::string_view::npos) return "binary data";

  bool in_array = false;
  int line_number = 0;
  std::string reason;
  char where[32];
  for (size_t at = 0; at < data.size() && reason.empty();) {
    size_t end = data.find('\n', at);
    if (end == std::string_view::npos) end = data.size();
    std::string line(data.substr(at, end - at));
    // For a last line without a newline this goes past the end of the data and ends the loop.
    at = end + 1;
    ++line_number;
    std::snprintf(where, sizeof where, "line %d: ", line_number);
    if (line.size() > kMaxLineLength) {
      reason = std::string(where) + "longer than 1023 characters";
      break;
    }
    size_t b = 0;
    while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
    size_t e = line.size();
    while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t' || line[e - 1] == '\r' || line[e - 1] == '\n')) --e;
    // Trimming also drops the CR, so files with CRLF line ends read the same.
    line = line.substr(b, e - b);
    if (line.empty()) continue;
    if (line[0] == '#') {
      if (!read_comment_header(skip_blanks(line.c_str() + 1), h)) {
        reason = std::string(where) + "not a game key";
        break;
      }
    } else if (!in_array) {
      // "extra = [" opens the list; "[functions]" does not, as it ends in "]". The key's name is
      // not checked, and a list written on a single line is not read.
      if (line.back() == '[' && line.find('=') != std::string::npos) in_array = true;
    } else if (line[0] == ']') {
      in_array = false;
    } else if (line.size() >= 2 && line[0] == '0' && (line[1] == 'x' || line[1] == 'X')) {
      uint32_t address = 0;
      const char* comment = nullptr;
      if (!parse_entry(line.c_str(), &address, &comment)) {
        reason = std::string(where) + "not an address entry";
        break;
      }
      // A repeated address keeps the comment of its first line.
      set_add(row, address, comment);
    }
  }
  // A file cut off between two entries looks right line by line; only the missing "]" gives it
  // away.
  if (reason.empty() && in_array) reason = "the address list is not closed (truncated file)";
  if (!reason.empty()) {
    set_clear(row);
    FileHeader none{};
    none.exists = true;
    h = none;
  }
  return reason;
}

// Reads the current file of a kind. A file that is not an evidence file is kept as "<stem>.bad.toml" (or left
// where it is, with the kind locked, when it cannot be moved) and the kind starts empty.
void read_current(int kind, EvidenceKind& row, FileHeader& h) {
  const EvidenceKind& k = g_rows[kind];
  const std::string path = current_path(k);
  const std::string reason = read_file(path, row, h);
  if (reason.empty()) return;
  if (move_file(path, bad_path(k))) {
    std::fprintf(stderr, "[evidence] %s.toml is not readable evidence (%s); kept it as %s.bad.toml\n", k.stem,
                 reason.c_str(), k.stem);
  } else {
    std::fprintf(stderr, "[evidence] %s.toml is not readable evidence (%s); left unchanged and not written this run\n",
                 k.stem, reason.c_str());
    g_rec.locked[kind] = true;
  }
  h = FileHeader{};
}

// ---- opening a kind at start ----

void open_kind(int kind, const char* now) {
  EvidenceKind& k = g_rows[kind];
  EvidenceKind read{};
  FileHeader h{};
  const std::string path = current_path(k);
  read_current(kind, read, h);

  // A file with no game name is taken as this game's.
  if (h.exists && h.game[0] && std::strcmp(h.game, g_rec.game_key) != 0) {
    const std::string parked = game_path(k, h.game);
    if (move_file(path, parked)) {
      std::fprintf(stderr, "[evidence] %s.toml belongs to %s; parked it as %s.%s.toml\n", k.stem, h.game, k.stem,
                   h.game);
    } else {
      // Another game's evidence is not replaced by ours.
      std::fprintf(stderr, "[evidence] %s.toml belongs to %s and cannot be parked (%s); not written this run\n", k.stem,
                   h.game, std::strerror(errno));
      g_rec.locked[kind] = true;
    }
    set_clear(read);
    h = FileHeader{};
  }
  // With "Foo" evidence just moved to dispatch_misses.Foo.toml, an earlier
  // dispatch_misses.Kravlin.toml becomes dispatch_misses.toml again. A locked kind skips this,
  // since the rename would replace the file that has to stay.
  if (!h.exists && !g_rec.locked[kind]) {
    const std::string mine = game_path(k, g_rec.game_key);
    if (file_exists(mine) && move_file(mine, path)) read_current(kind, read, h);
  }
  if (h.exists && !g_rec.locked[kind]) {
    const char* reason = nullptr;
    if (g_rec.fresh)
      reason = "fresh evidence requested";
    else if (!h.build_id[0])
      reason = "no build stamp (older runner)";
    else if (std::strcmp(h.build_id, g_rec.build_id) != 0)
      reason = "written by a different build";
    if (reason) {
      // A file without entries is not moved, so it cannot replace a .prev file that has some; the
      // first write simply overwrites it.
      if (read.entry_count > 0) {
        if (move_file(path, previous_path(k))) {
          std::fprintf(stderr, "[evidence] %s.toml: %s (%s); moved %d entries to %s.prev.toml\n", k.stem, reason,
                       h.build_id[0] ? h.build_id : "unstamped", read.entry_count, k.stem);
        } else {
          // The old build's evidence is not replaced by an empty file.
          std::fprintf(stderr, "[evidence] %s.toml: %s; cannot move it to %s.prev.toml (%s); not written this run\n",
                       k.stem, reason, k.stem, std::strerror(errno));
          g_rec.locked[kind] = true;
        }
      }
      set_clear(read);
      h = FileHeader{};
      h.exists = false;
    }
  }
  // The file holds the number of its last session: 3 there makes this session 4, and no usable
  // file makes it 1.
  const uint32_t earlier = h.exists ? h.sessions : 0;
  k.sessions = earlier + 1;
  k.frames = h.exists ? h.frames : 0;
  if (h.exists && h.first_updated[0])
    std::snprintf(k.first_updated, sizeof k.first_updated, "%s", h.first_updated);
  else
    std::snprintf(k.first_updated, sizeof k.first_updated, "%s", now);
  // Drops anything recorded before the start; recording belongs after evidence_init.
  set_move(k, read);
  k.change_count = 0;
  k.dirty = 0;
  // Written at once, in the background: the game does not wait for the disk before its first frame.
  if (!g_rec.locked[kind]) {
    k.dirty = 1;
    g_evidence.write_pending |= 1u << kind;
  }
  if (k.entry_count > 0)
    std::fprintf(stderr, "[evidence] %s.toml: %d entries from %u earlier session(s) of this build\n", k.stem,
                 k.entry_count, earlier);
}

// ---- background writes ----

void write_job(void* arg) {
  EvidenceSnapshot* s = static_cast<EvidenceSnapshot*>(arg);
  for (int i = 0; i < kEvidenceKindCount; ++i)
    if ((s->bits >> i & 1) && write_file(s->rows[i], s->paths[i], s->stamp, s->session_frames)) s->written |= 1u << i;
}

void snapshot_free(EvidenceSnapshot* s) {
  // Frees the copied arrays only; the comments in them belong to the live rows.
  for (EvidenceKind& row : s->rows) std::free(row.entries);
  delete s;
}

// Copies the chosen rows so that a later realloc of the live array cannot disturb the writer.
// Returns null when memory runs out, and the caller then writes directly.
EvidenceSnapshot* snapshot_take(uint32_t bits) {
  EvidenceSnapshot* s = new (std::nothrow) EvidenceSnapshot{};
  if (!s) return nullptr;
  // The files written at start carry the start's stamp.
  if (g_rec.start_stamp[0])
    std::memcpy(s->stamp, g_rec.start_stamp, sizeof s->stamp);
  else
    utc_stamp(s->stamp);
  s->session_frames = g_evidence.tick_count;
  s->bits = bits;
  for (int i = 0; i < kEvidenceKindCount; ++i) {
    if (!(bits >> i & 1)) continue;
    const EvidenceKind& live = g_rows[i];
    EvidenceKind& copy = s->rows[i];
    copy = live;
    copy.index = nullptr;
    copy.index_capacity = 0;
    // The struct copy brought the live pointer along; it must go before snapshot_free could see
    // it, also for a row without entries.
    copy.entries = nullptr;
    copy.entry_capacity = live.entry_count;
    if (live.entry_count > 0) {
      copy.entries = static_cast<EvidenceEntry*>(std::malloc(sizeof(EvidenceEntry) * size_t(live.entry_count)));
      if (!copy.entries) {
        snapshot_free(s);
        return nullptr;
      }
      std::memcpy(copy.entries, live.entries, sizeof(EvidenceEntry) * size_t(live.entry_count));
    }
    s->paths[i] = current_path(live);
  }
  return s;
}

uint32_t writable(uint32_t bits) {
  for (int i = 0; i < kEvidenceKindCount; ++i)
    if (g_rec.locked[i]) bits &= ~(1u << i);
  return bits;
}

// Writes the rows at once from the live sets; returns the rows written.
uint32_t write_now(uint32_t bits) {
  char stamp[32];
  utc_stamp(stamp);
  uint32_t written = 0;
  for (int i = 0; i < kEvidenceKindCount; ++i) {
    if (!(bits >> i & 1)) continue;
    const bool ok = write_file(g_rows[i], current_path(g_rows[i]), stamp, g_evidence.tick_count);
    // A failure leaves the row dirty, so a later write picks it up.
    g_rows[i].dirty = ok ? 0 : 1;
    if (ok) written |= 1u << i;
  }
  return written;
}

void at_exit() { evidence_final_write(); }

}  // namespace

void evidence_set_directory(const char* prefix) {
  // Null returns to the default folder, while "" is a choice of its own and means the working
  // directory. "logs" becomes "logs/".
  g_rec.prefix_set = prefix != nullptr;
  g_rec.prefix = prefix ? prefix : "";
  if (!g_rec.prefix.empty() && g_rec.prefix.back() != '/') g_rec.prefix += '/';
}

// Does nothing when already started; only evidence_forget allows another start. Each kind is
// opened before the first write is queued, so no old file is overwritten before it has been read
// or moved.
void evidence_init(const uint8_t* rom, size_t length) {
  if (g_rec.started) return;
  g_rec.started = true;
  const char* fresh_env = env_value("GENESIS_EVIDENCE_FRESH");
  // Any value that starts with "0" counts as off, as does an empty one.
  g_rec.fresh = g_evidence.fresh_start || (fresh_env && *fresh_env && fresh_env[0] != '0');
  std::memset(g_rec.locked, 0, sizeof g_rec.locked);

  size_t n = 0;
  for (const char* c = kGameLabel; *c && n < sizeof g_rec.game_key - 1; ++c) {
    if (key_char(*c)) g_rec.game_key[n++] = *c;
  }
  g_rec.game_key[n] = '\0';
  if (n == 0) std::snprintf(g_rec.game_key, sizeof g_rec.game_key, "game");
  std::snprintf(g_rec.title, sizeof g_rec.title, "%s", kGameTitle);
  blank_specials(g_rec.title);
  std::snprintf(g_rec.build_info, sizeof g_rec.build_info, "%s", build_info_text());
  blank_specials(g_rec.build_info);
  const uint32_t rom_hash = rom && length ? fnv1a32(kFnv32Basis, rom, length) : kFnv32Basis;
  // Either half changing makes a different build. Without a ROM its half is the bare hash basis,
  // which is the same on each launch. This call waits for the executable's hash if that is still
  // being made.
  std::snprintf(g_rec.build_id, sizeof g_rec.build_id, "exe=%08x rom=%08x", build_fingerprint(), rom_hash);
  g_rec.prefix = directory_prefix();

  char now[32];
  utc_stamp(now);
  uint32_t session = 0;
  for (int i = 0; i < kEvidenceKindCount; ++i) {
    open_kind(i, now);
    if (g_rows[i].sessions > session) session = g_rows[i].sessions;
  }
  sync_miss_count();
  // The start's write counts as full, so a run that ends before its next tick rewrites only dirty
  // or pending rows.
  g_evidence.full_write_ticks = g_evidence.tick_count;
  g_evidence.last_write_seconds = static_cast<int64_t>(std::time(nullptr));
  // Set only around this call, so a new file shows the same first_updated and last_updated; later
  // snapshots take their own time.
  std::memcpy(g_rec.start_stamp, now, sizeof now);
  evidence_write_async();
  g_rec.start_stamp[0] = '\0';
  if (!g_rec.exit_registered) {
    g_rec.exit_registered = true;
    std::atexit(at_exit);
    // A fatal exit skips the atexit handlers; the misses that led to it are worth keeping most.
    runtime_register_exit_flush(evidence_final_write);
  }
  std::fprintf(stderr, "[evidence] build %s (%s); session %u of this build\n", g_rec.build_id, g_rec.build_info,
               session);
  g_evidence.enabled = true;
}

// Returns 1 only for an address new to this build. It never touches the disk: the row waits for a
// periodic, requested or final write.
int evidence_record(int kind, uint32_t address, const char* note) {
  if (kind < 0 || kind >= kEvidenceKindCount) return 0;
  EvidenceKind& k = g_rows[kind];
  const uint32_t a = address & 0xFFFFFF;
  // Repeats leave here, before any text is formatted.
  if (set_find(k, a) >= 0) return 0;
  // The fixed part needs at most 46 characters with the blank, and the note 255, so 301 and the
  // NUL fit in 319.
  char comment[kMaxCommentLength + 64];
  std::snprintf(comment, sizeof comment, "session %u frame %llu%s%.255s", k.sessions,
                static_cast<unsigned long long>(g_sched.frame_counter), note && *note ? " " : "", note ? note : "");
  if (!set_add(k, a, comment)) return 0;
  // Lets evidence_write_complete see that an entry came in after the snapshot was taken.
  ++k.change_count;
  k.dirty = 1;
  sync_miss_count();
  return 1;
}

int evidence_set_find(int kind, uint32_t address) {
  if (kind < 0 || kind >= kEvidenceKindCount) return -1;
  return set_find(g_rows[kind], address & 0xFFFFFF);
}

int evidence_entry_count(int kind) { return kind < 0 || kind >= kEvidenceKindCount ? 0 : g_rows[kind].entry_count; }

// Entries come in insertion order, those from the file first. The comment may be null; it stays
// owned by the set and is valid until the set is cleared.
bool evidence_entry(int kind, int i, uint32_t* address, const char** comment) {
  if (kind < 0 || kind >= kEvidenceKindCount || i < 0 || i >= g_rows[kind].entry_count) return false;
  if (address) *address = g_rows[kind].entries[i].address;
  if (comment) *comment = g_rows[kind].entries[i].comment;
  return true;
}

bool evidence_kind_changed(int kind) {
  if (kind < 0 || kind >= kEvidenceKindCount || !g_rows[kind].dirty) return false;
  const EvidenceSnapshot* s = g_evidence.in_flight;
  // A dirty row needs no new request when the write in flight already holds its latest entries.
  return !s || !(s->bits >> kind & 1) || s->rows[kind].change_count != g_rows[kind].change_count;
}

void evidence_write_async() {
  g_evidence.write_pending = writable(g_evidence.write_pending & kAllKinds);
  // With a write in flight the pending bits are kept, and evidence_tick starts them once it has
  // finished.
  if (g_evidence.in_flight || g_evidence.write_pending == 0) return;
  if (!g_rec.worker_tried) {
    g_rec.worker_tried = true;
    g_rec.worker = engine_work_start();
  }
  const uint32_t bits = g_evidence.write_pending;
  g_evidence.write_pending = 0;
  // When the snapshot cannot be had, the same bits are written directly, so the request is not
  // lost.
  EvidenceSnapshot* s = snapshot_take(bits);
  if (!s) {
    const uint32_t written = write_now(bits);
    if (bits == kAllKinds && written == kAllKinds) g_evidence.full_write_ticks = g_evidence.tick_count;
    return;
  }
  // Set for an inline write too; its flags are settled by the next evidence_write_complete like
  // any other.
  g_evidence.in_flight = s;
  if (g_rec.worker)
    engine_work_post(g_rec.worker, write_job, s);
  else
    write_job(s);
}

// With wait 0 it returns while the worker is busy and leaves everything in place; otherwise it
// blocks until the job has ended.
void evidence_write_complete(int wait) {
  EvidenceSnapshot* s = g_evidence.in_flight;
  if (!s) return;
  if (g_rec.worker) {
    if (!wait && engine_work_busy(g_rec.worker)) return;
    engine_work_wait(g_rec.worker);
  }
  bool failed = false;
  for (int i = 0; i < kEvidenceKindCount; ++i) {
    if (!(s->bits >> i & 1)) continue;
    if (!(s->written >> i & 1)) {
      // Only the flag is set, not write_pending, so a failing disk is tried again at the next
      // periodic, requested or final write and not on every tick.
      g_rows[i].dirty = 1;
      failed = true;
    } else if (g_rows[i].change_count == s->rows[i].change_count) {
      g_rows[i].dirty = 0;
    }
  }
  if (failed)
    std::fputs("[evidence] write failed; previous files retained, changes kept for retry\n", stderr);
  else if (s->bits == kAllKinds)
    g_evidence.full_write_ticks = s->session_frames;
  g_evidence.in_flight = nullptr;
  snapshot_free(s);
}

void evidence_tick() {
  // Ticks before the start count too and enter the session's frames.
  ++g_evidence.tick_count;
  if (!g_rec.started) return;
  if (g_evidence.in_flight || g_evidence.write_pending) {
    // Completing comes first, because evidence_write_async does nothing while a write is in
    // flight.
    evidence_write_complete(0);
    evidence_write_async();
  }
  if (g_evidence.tick_count % kPeriodTicks == 0) {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // At 60 ticks a second this is reached every 10 s: 50 s since the last write is too soon, 60 s
    // passes.
    if (now - g_evidence.last_write_seconds > kPeriodSeconds) {
      // All kinds are written, changed or not, since their headers carry the frame totals.
      g_evidence.write_pending |= kAllKinds;
      g_evidence.last_write_seconds = now;
      evidence_write_complete(0);
      evidence_write_async();
    }
  }
}

// Can run more than once, from the atexit handler and from the exit flush: with no new ticks and
// nothing dirty or pending, the second run writes nothing. The writes are done on this thread, so
// they are finished when it returns.
void evidence_final_write() {
  if (!g_rec.started) return;
  evidence_write_complete(1);
  uint32_t bits = g_evidence.write_pending & kAllKinds;
  for (int i = 0; i < kEvidenceKindCount; ++i)
    if (g_rows[i].dirty) bits |= 1u << i;
  // Ticks since the last full write have made the frame totals in all headers old: a full write at
  // tick 1200 and an exit at 1500 rewrite every writable kind.
  if (g_evidence.tick_count != g_evidence.full_write_ticks) bits = kAllKinds;
  bits = writable(bits);
  g_evidence.write_pending = 0;
  const uint32_t written = write_now(bits);
  if (written != bits)
    std::fputs("[evidence] final write failed; changes retained for retry\n", stderr);
  else if (bits == kAllKinds)
    g_evidence.full_write_ticks = g_evidence.tick_count;
  g_evidence.last_write_seconds = static_cast<int64_t>(std::time(nullptr));
  engine_work_stop(g_rec.worker);
  // worker_tried stays set, so a write asked for after this runs on the calling thread.
  g_rec.worker = nullptr;
}

// Returns to the state before evidence_init without saving: entries not yet written are lost
// unless evidence_final_write ran first. The chosen folder, the fresh-start wish and the exit
// registration are kept.
void evidence_forget() {
  // Must come before set_clear, as the writer reads the same comment strings.
  evidence_write_complete(1);
  engine_work_stop(g_rec.worker);
  for (EvidenceKind& k : g_rows) {
    set_clear(k);
    k.dirty = 0;
    k.sessions = 0;
    k.frames = 0;
    k.first_updated[0] = '\0';
    k.change_count = 0;
  }
  const bool registered = g_rec.exit_registered;
  const std::string prefix = g_rec.prefix;
  const bool prefix_set = g_rec.prefix_set;
  g_rec = Recorder{};
  g_rec.exit_registered = registered;
  g_rec.prefix = prefix;
  g_rec.prefix_set = prefix_set;
  const bool fresh = g_evidence.fresh_start;
  g_evidence = EvidenceState{};
  g_evidence.fresh_start = fresh;
}

void evidence_write_kind(int kind) {
  if (!g_evidence.enabled) return;
  evidence_write_complete(0);
  // evidence_kind_changed also refuses a kind out of range, so the shift sees valid numbers only.
  if (evidence_kind_changed(kind)) g_evidence.write_pending |= 1u << kind;
  evidence_write_async();
}

void evidence_start(const char* directory, const uint8_t* rom, size_t length) {
  // Must come before evidence_init, which looks for the old files there. Null keeps a folder set
  // earlier, or the default.
  if (directory) evidence_set_directory(directory);
  evidence_init(rom, length);
}
