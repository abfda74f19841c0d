// Feedback replay: recorder and player over one session record; the disk is only touched by the writer thread
// (recording) or read between ticks (playing).
#include "diag/replay.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/base.h"
#include "core/core.h"
#include "diag/diag_hooks.h"
#include "diag/evidence.h"
#include "diag/replay_writer.h"
#include "host/host.h"
#include "platform/platform.h"
#include "video/video.h"

ReplayState g_replay = {true, false, false, false};

// The recorder and player call these functions with no null test, so they have to be usable before
// replay_begin: the header of a recording already asks sram_loaded_at_start.
DiagHooks g_diag_hooks;

namespace {

// Holds for both roles: the recorder fails before its count passes this, and open_pair refuses a
// longer report.
constexpr uint64_t kTextLimit = 64ull << 20;
// Sum of a report's attachments and so the largest ".sav" that open_pair accepts. Four attachments
// of the full 8 MiB fill it.
constexpr uint64_t kAttachLimit = 32ull << 20;
constexpr uint64_t kAttachMax = 8ull << 20;
constexpr uint64_t kCheckpointMax = 1000000;
// Bound on the snapshots held at one time in playback; play_restore gives memory back after a
// checkpoint's last restore.
constexpr uint64_t kCheckpointMemory = 256ull << 20;
constexpr const char* kTextFull = "64 MiB input history limit reached; restart the game for another report";
// The end of the BUILD line names the core that made the report.
constexpr const char* kCoreMark = "; core ";

const char* core_name(bool interpreted) { return interpreted ? "interpreted" : "translated"; }

// A K line of the report as the player sees it. restores starts as the number of R lines that name
// it and counts down. blob has contents while held is true, from the K line to the last of those
// restores.
struct Checkpoint {
  std::vector<uint8_t> blob;
  bool held = false;
  uint32_t restores = 0;
};

struct Session {
  bool started, playing, recording, failed, completed, input_pending;
  uint32_t executions;
  uint64_t checkpoints;
  // The report's length as charged against kTextLimit. Hash and attachment lines count as a flat
  // 64 bytes, so this is an estimate and not a file position.
  uint64_t text_bytes;
  uint64_t attach_bytes;
  std::string prefix;
  std::string report_path;
  ReplayWriter* writer;
  std::string mods_text;
  // A state loaded before recording began (--load-state): the run's cold machine, recorded at its start; empty
  // with start_noted when its file could not be read back.
  bool start_noted;
  std::vector<uint8_t> start_state;
  // Player.
  std::FILE* report;
  std::FILE* sav;
  // Indexed by checkpoint number. Numbers start at 1, so entry 0 stays unused and the size is
  // census + 1.
  std::vector<Checkpoint> table;
  uint64_t census;
  uint64_t memory;
} g_s;

// Kept apart from g_s.report_path, which replay_begin sets; replay_startup_sram reads the report
// through this one.
std::string g_pending_report;

// Ends recording or playback. The first text is the one printed, since later calls find failed
// already set. A playback also counts as diverged. The writer is left open, and replay_end or
// exit_flush closes it.
void fail(const char* text) {
  if (!g_s.failed) std::fprintf(stderr, "[feedback-replay] %s: %s\n", g_s.report_path.c_str(), text);
  g_s.failed = true;
  g_s.recording = false;
  g_s.input_pending = false;
  if (g_s.playing) g_replay.diverged = true;
}

void fail_writer() {
  const char* e = replay_writer_error(g_s.writer);
  fail(e ? e : "recording failed");
}

// ---- display policy exchange (the settings overlay's) ----

void policy_fill(DisplayPolicy* p) {
  *p = DisplayPolicy{};
  settings_display_policy(p, 0);
}

// settings_display_policy takes a pointer it may write through, hence the copy of the const
// argument.
void policy_apply(const DisplayPolicy& p) {
  DisplayPolicy copy = p;
  settings_display_policy(&copy, 1);
}

// A mods-list field: no TAB, CR or LF.
bool mods_field_ok(const char* text) { return text && !std::strpbrk(text, "\t\r\n"); }

// Appends one line when it fits, with its terminator, in the rest of the 16,384-byte text.
bool mods_append(std::string* text, const std::string& line) {
  if (text->size() + line.size() + 1 > 16384) return false;
  *text += line;
  return true;
}

// The effective built-in mods as ".mods.txt" lines: per enabled option its items, choices and an "F" line.
bool mods_capture_text(const ModHostOps* ops, std::string* text) {
  text->clear();
  if (ops && ops->feature_count && ops->feature_info) {
    for (int i = 0; i < ops->feature_count(ops->user); ++i) {
      ModFeatureInfo o;
      if (!ops->feature_info(ops->user, i, &o)) return false;
      if (!o.enabled) continue;
      if (!mods_field_ok(o.package_id) || !mods_field_ok(o.id)) return false;
      const std::string ids = std::string(o.package_id) + "\t" + o.id + "\t";
      // Per-option file items: the resource id and its chosen path.
      const int items = ops->resource_count ? ops->resource_count(ops->user, o.package_id, o.id) : 0;
      for (int k = 0; k < items; ++k) {
        ModResource r{};
        if (!ops->resource_info || !ops->resource_info(ops->user, o.package_id, o.id, k, &r)) return false;
        // Ends both arrays with a NUL before they are handled as strings, whatever resource_info
        // filled in.
        r.id[sizeof r.id - 1] = r.path[sizeof r.path - 1] = '\0';
        if (!mods_field_ok(r.id) || !mods_field_ok(r.path)) return false;
        // An item with no chosen path gets no line, so a restore does not touch it.
        if (r.path[0] != '\0' && !mods_append(text, "P\t" + ids + r.id + "\t" + r.path + "\n")) return false;
      }
      for (int c = 0; c < o.setting_count; ++c) {
        ModSetting ch{};
        if (!ops->feature_setting_info || !ops->feature_setting_info(ops->user, o.package_id, o.id, c, &ch)) return false;
        // An empty value is refused because strtok_r in mods_restore_file takes tabs in a row as
        // one separator: the O line would come back with four fields instead of five and be
        // rejected.
        if (!mods_field_ok(ch.id) || !mods_field_ok(ch.value) || ch.value[0] == '\0') return false;
        if (!mods_append(text, "O\t" + ids + ch.id + "\t" + ch.value + "\n")) return false;
      }
      // The F line follows the option's P and O lines, so a restore has set its files and values
      // before it switches the option on.
      if (!mods_append(text, "F\t" + ids + "1\n")) return false;
    }
  }
  if (text->empty()) *text = "(none)\n";
  return true;
}

// Applies a ".mods.txt": every option switched off first, then each line through the table.
bool mods_restore_file(const ModHostOps* ops, std::FILE* f) {
  if (ops && ops->feature_count && ops->feature_info && ops->feature_set_enabled) {
    for (int i = 0; i < ops->feature_count(ops->user); ++i) {
      ModFeatureInfo o;
      if (!ops->feature_info(ops->user, i, &o) || !ops->feature_set_enabled(ops->user, o.package_id, o.id, 0)) return false;
    }
  }
  char line[2048];
  while (std::fgets(line, sizeof line, f)) {
    line[std::strcspn(line, "\r\n")] = '\0';
    if (std::strcmp(line, "(none)") == 0) continue;
    const char* fields[6] = {};
    int n = 0;
    for (char *save = nullptr, *t = strtok_r(line, "\t", &save); t; t = strtok_r(nullptr, "\t", &save)) {
      // A sixth field is refused; the longest line, O or P, has five.
      if (n == 5) return false;
      fields[n++] = t;
    }
    if (!ops || n < 4) return false;
    // Stays 0 for an unknown letter, a wrong number of fields or a missing function, and the
    // restore stops at that line. Lines before it remain applied.
    int ok = 0;
    if (std::strcmp(fields[0], "F") == 0 && n == 4 && std::strcmp(fields[3], "1") == 0)
      ok = ops->feature_set_enabled ? ops->feature_set_enabled(ops->user, fields[1], fields[2], 1) : 0;
    else if (std::strcmp(fields[0], "O") == 0 && n == 5)
      ok = ops->feature_set_setting ? ops->feature_set_setting(ops->user, fields[1], fields[2], fields[3], fields[4]) : 0;
    else if (std::strcmp(fields[0], "P") == 0 && n == 5)
      ok = ops->resource_set ? ops->resource_set(ops->user, fields[1], fields[2], fields[3], fields[4]) : 0;
    if (!ok) return false;
  }
  return !std::ferror(f);
}

// The settings text that goes with the report. Full screen, launcher, rewind and diagnostics are
// written as fixed values, not as this run has them. The aspect is written by name: 2 gives
// "21:9", and a number outside 0-3 gives "fit".
std::string settings_snapshot() {
  static constexpr const char* kAspects[] = {"fit", "16:9", "21:9", "32:9"};
  const RuntimeSettings& s = g_settings;
  const int a = s.mods_widescreen_aspect;
  char text[1200];
  std::snprintf(
      text, sizeof text,
      "[video]\nwindow_scale = %d\nfullscreen = 0\nlinear_filter = %d\nwidescreen = %d\nwidescreen_cells = %d\n"
      "presentation_rate = %d\n[audio]\nvolume = %d\nbypass_filter = %d\n[launcher]\nskip_launcher = 1\n"
      "[rewind]\nenabled = 0\n[mods.widescreen]\nenabled = %d\naspect = %s\n[mods.diagnostics]\nenabled = 0\n",
      s.window_scale, s.linear_filter, s.widescreen, s.widescreen_cells, s.presentation_rate, s.volume, s.bypass_filter,
      s.mods_widescreen_enabled, a >= 0 && a <= 3 ? kAspects[a] : "fit");
  return text;
}

// ---- recorder ----

bool text_room(uint64_t n, const char* message) {
  if (g_s.text_bytes + n > kTextLimit) {
    fail(message);
    return false;
  }
  g_s.text_bytes += n;
  return true;
}

// accounted is charged to the text budget before the line is queued. A full budget and a writer
// error both end the recording through fail, so there is no result to check; a caller with more to
// write looks at g_s.recording.
void record_line(const char* line, uint64_t accounted) {
  if (!text_room(accounted, kTextFull)) return;
  if (!replay_writer_line(g_s.writer, line)) fail_writer();
}

// "L" and the state's bytes: a replay loads them at the same point.
void record_loaded_state(const std::vector<uint8_t>& bytes) {
  record_line("L\n", 2);
  // The attachment has to be the next thing in the report, since play_loaded_state reads it
  // straight after the L line.
  if (g_s.recording) replay_attach_state(bytes.data(), bytes.size());
}

// A change made between ticks (a restart, a write of the script's), as the line that makes it again.
void record_change(const char* line, int len) {
  if (!g_s.recording) return;
  if (g_s.input_pending) return fail("machine changed inside a tick; recording cannot reproduce it");
  record_line(line, static_cast<uint64_t>(len));
}

// A state file the replay writes at a fixed name of the user folder needs nothing or a regular file there: a link
// (dangling or not), FIFO or device is said on one line, with what is not done, and left as it is.
bool fixed_name_free(const std::string& path, const char* instead) {
  struct stat st {};
  // lstat describes the link itself; stat would follow it and report a dangling one as absent.
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return true;
  std::fprintf(stderr, "[feedback-replay] %s: %s; %s\n", path.c_str(), kNotRegularFile, instead);
  return false;
}

bool make_logs_dir(const std::string& dir) {
  // A failed mkdir is no error when the directory is already there, which the stat below settles.
  if (::mkdir(dir.c_str(), 0755) == 0) return true;
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A fatal exit: what was queued reaches the disk, with no end line (the report is then diagnosed incomplete).
void exit_flush() {
  // Null once replay_end has closed the writer, so this exit call then has nothing to do.
  if (!g_s.writer) return;
  replay_writer_finish(g_s.writer);
  replay_writer_close(g_s.writer);
  g_s.writer = nullptr;
  g_s.recording = false;
}

// Returns 1 on each path: a run that cannot be recorded goes on without a report. The order in the
// report is header, startup SRAM, then the start state if one was loaded, and begin_playing and
// play_events read it in that order.
int begin_recording(uint32_t crc, uint32_t rom_size, const uint8_t* sram, uint32_t sram_size,
                    const std::vector<uint8_t>& start_state) {
  if (g_settings.mods_diagnostics_enabled == 0 || !g_replay.recording_enabled) return 1;
  const char* env = env_value("GENESIS_REPLAY_RECORD");
  if (env && std::strcmp(env, "0") == 0) return 1;
  const std::string folder = g_s.prefix + "/logs";
  g_s.report_path = folder + "/Kravlin-feedback.replay";
  if (!make_logs_dir(folder)) {
    fail("cannot create logs directory");
    return 1;
  }
  // A FIFO would block the writer's thread, a device would be written without end and a link would be written
  // through: no recording this run, and the file is left as it is.
  const std::string special = replay_report_special_file(g_s.report_path.c_str());
  if (!special.empty()) {
    std::fprintf(stderr, "[feedback-replay] %s: %s; not recording\n", special.c_str(), kNotRegularFile);
    // Set directly, not through fail, because the reason has just been printed with the name of
    // the file concerned.
    g_s.failed = true;
    return 1;
  }
  g_s.writer = replay_writer_create();
  if (!g_s.writer) {
    fail("cannot start background writer");
    return 1;
  }
  char header[512];
  // These are the four lines read_header expects, in its order. The core's name ends the BUILD
  // line because build_line_core compares the end of that line.
  std::snprintf(header, sizeof header, "GENESISREPLAY 1\nBUILD %08x %s%s%s\nROM %08x %zu\nSRAM %d\n",
                build_fingerprint(), build_info_text(), kCoreMark, core_name(glue_force_interp()), crc,
                static_cast<size_t>(rom_size), g_diag_hooks.sram_loaded_at_start() ? 1 : 0);
  if (!replay_writer_begin(g_s.writer, g_s.report_path.c_str(), header, settings_snapshot().c_str(), "",
                           g_s.mods_text.c_str())) {
    fail_writer();
    return 1;
  }
  // Has to come before replay_attach_state, which does nothing while recording is false.
  g_s.recording = true;
  runtime_register_exit_flush(exit_flush);
  g_s.text_bytes = std::strlen(header);
  // Written even when there is no SRAM, as an attachment of length 0, because begin_playing reads
  // one right after the header.
  replay_attach_state(sram, sram ? sram_size : 0);
  // Before the cold machine's checkpoint: a replay loads the start state first, as this run began from it.
  if (g_s.recording && g_s.start_noted) {
    if (start_state.empty())
      fail("cannot attach loaded state file");
    else
      record_loaded_state(start_state);
  }
  if (g_s.recording)
    std::fprintf(stderr, "[feedback-replay] %s (default on; attach replay and all sidecars)\n",
                 g_s.report_path.c_str());
  return 1;
}

// ---- player ----

// One line of at most cap-1 characters; a longer line is consumed whole and returned as text no pattern accepts.
bool read_line(std::FILE* f, char* buf, size_t cap) {
  if (!std::fgets(buf, static_cast<int>(cap), f)) return false;
  const size_t n = std::strlen(buf);
  if (n + 1 == cap && buf[n - 1] != '\n') {
    // Drops the rest of the line so that it is not taken for a line of its own. With cap 256, 255
    // characters are read and whatever follows up to the newline is thrown away.
    for (int c; (c = std::fgetc(f)) != EOF && c != '\n';) {}
    std::snprintf(buf, cap, "%s", "\x01");
  } else if (n != std::strlen(buf) || std::memchr(buf, '\0', n)) {
    std::snprintf(buf, cap, "%s", "\x01");
  }
  return true;
}

long file_size(std::FILE* f) {
  struct stat st {};
  return ::fstat(::fileno(f), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

bool open_pair(const std::string& path, std::FILE** report, std::FILE** sav) {
  // Regular files only: a FIFO or device in their place is refused, never waited on.
  *report = open_regular_file(path.c_str(), "rb");
  *sav = open_regular_file((path + ".sav").c_str(), "rb");
  // Both sizes must lie within the recorder's own limits. If either file fails, both are closed,
  // so the caller gets two open files or two nulls.
  const bool ok = *report && *sav && file_size(*report) >= 0 && file_size(*report) <= static_cast<long>(kTextLimit) &&
                  file_size(*sav) >= 0 && file_size(*sav) <= static_cast<long>(kAttachLimit);
  if (!ok) {
    if (*report) std::fclose(*report);
    if (*sav) std::fclose(*sav);
    *report = *sav = nullptr;
  }
  return ok;
}

// "S offset length fnv" and the bytes at that offset of ".sav".
bool read_attachment(std::FILE* report, std::FILE* sav, std::vector<uint8_t>* out) {
  char line[256];
  unsigned long long offset;
  unsigned length, digest;
  char extra;
  // The final %c matches when something other than white space follows the last field. A result of
  // exactly 3 therefore also proves that nothing is left over on the line. Other patterns in the
  // player use the same device.
  if (!read_line(report, line, sizeof line) ||
      std::sscanf(line, "S %llu %u %x %c", &offset, &length, &digest, &extra) != 3)
    return false;
  // offset is checked by itself before the sum, so a huge offset cannot wrap around and pass. An
  // offset of 32 MiB with length 1 is refused by the sum.
  if (length > kAttachMax || offset > kAttachLimit || offset + length > kAttachLimit) return false;
  out->assign(length, 0);
  if (std::fseek(sav, static_cast<long>(offset), SEEK_SET) != 0) return false;
  if (length && std::fread(out->data(), 1, length, sav) != length) return false;
  return replay_fnv1a32(out->data(), out->size()) == digest;
}

// The core a BUILD line names: 1 interpreted, 0 translated, -1 none (a report made before the mark).
int build_line_core(const std::string& line) {
  for (const int core : {0, 1}) {
    const std::string mark = std::string(kCoreMark) + core_name(core) + "\n";
    // The newline is part of the mark, so a line with anything after the core's name does not
    // match and gives -1.
    if (line.size() >= mark.size() && line.compare(line.size() - mark.size(), mark.size(), mark) == 0) return core;
  }
  return -1;
}

// The four header lines; the ROM line checked only when crc/size are given; the recorded core in *core.
bool read_header(std::FILE* f, bool check_rom, uint32_t crc, uint32_t rom_size, unsigned* sram_flag,
                 int* core = nullptr) {
  char line[512];
  unsigned version;
  unsigned build;
  unsigned rom_crc;
  size_t size;
  char extra;
  if (!read_line(f, line, sizeof line) || std::strcmp(line, "GENESISREPLAY 1\n") != 0 ||
      std::sscanf(line, "GENESISREPLAY %u %c", &version, &extra) != 1 || version != 1)
    return false;
  // A report whose build fingerprint differs from this run's is refused here, before the bytes of
  // its saved states are used.
  if (!read_line(f, line, sizeof line) || std::sscanf(line, "BUILD %x", &build) != 1 || build != build_fingerprint())
    return false;
  if (core) *core = build_line_core(line);
  // Read whether or not the ROM is checked, to reach the SRAM line behind it. replay_startup_sram
  // asks for that flag alone and leaves the ROM check to begin_playing.
  if (!read_line(f, line, sizeof line)) return false;
  if (check_rom &&
      (std::sscanf(line, "ROM %x %zu %c", &rom_crc, &size, &extra) != 2 || rom_crc != crc || size != rom_size))
    return false;
  return read_line(f, line, sizeof line) && std::sscanf(line, "SRAM %u %c", sram_flag, &extra) == 1 && *sram_flag <= 1;
}

// Reads the rest of the report twice and returns to where it started. The first pass requires K
// lines numbered 1, 2, 3 without a gap; the second counts the R lines for each number. With K 1, K
// 2, R 2 the census is 2 and the restores are 0 and 1, so playback keeps a snapshot for checkpoint
// 2 alone.
bool census() {
  const long start = std::ftell(g_s.report);
  if (start < 0) return false;
  char line[1024];
  unsigned long long n;
  uint64_t count = 0;
  while (read_line(g_s.report, line, sizeof line)) {
    if (std::sscanf(line, "K %llu", &n) != 1) continue;
    if (n != count + 1 || n > kCheckpointMax) return false;
    count = n;
  }
  // The seek also clears the end-of-file mark left by the pass above, so the second pass can read.
  if (std::ferror(g_s.report) || std::fseek(g_s.report, start, SEEK_SET) != 0) return false;
  g_s.table.assign(count + 1, Checkpoint{});
  g_s.census = count;
  while (read_line(g_s.report, line, sizeof line)) {
    if (std::sscanf(line, "R %llu", &n) != 1) continue;
    if (n < 1 || n > count || g_s.table[n].restores == UINT32_MAX) return false;
    ++g_s.table[n].restores;
  }
  return !std::ferror(g_s.report) && std::fseek(g_s.report, start, SEEK_SET) == 0;
}

// Returns 0 for a report that cannot be played. After a 1 the file stands behind the startup
// attachment, at the first line for play_events.
int begin_playing(uint32_t crc, uint32_t rom_size, uint32_t sram_size) {
  unsigned flag = 0;
  int core = -1;
  if (!open_pair(g_s.report_path, &g_s.report, &g_s.sav) ||
      !read_header(g_s.report, true, crc, rom_size, &flag, &core)) {
    fail("missing, damaged, wrong-ROM or different-build report");
    return 0;
  }
  // The machine's hashes are the core's own: the report plays in the core that made it (before the first tick).
  if (core >= 0 && core != (glue_force_interp() ? 1 : 0)) {
    std::fprintf(stderr, "[feedback-replay] %s: made in the %s core; replayed in it, not in the %s core of this run\n",
                 g_s.report_path.c_str(), core_name(core), core_name(!core));
    glue_force_interp_override(core);
  }
  std::vector<uint8_t> startup;
  // The bytes themselves are not used here: replay_startup_sram is what copies them out. Reading
  // them checks their digest and size and moves the report past the S line.
  if (!read_attachment(g_s.report, g_s.sav, &startup) || startup.size() != sram_size) {
    fail("invalid startup SRAM attachment");
    return 0;
  }
  if (!census()) {
    fail("invalid checkpoint history");
    return 0;
  }
  return 1;
}

bool play_checkpoint(uint64_t n) {
  if (n < 1 || n > g_s.census) return false;
  Checkpoint& c = g_s.table[n];
  // No later R line names this checkpoint, so no snapshot is taken and no memory is spent.
  if (c.restores == 0) return true;
  if (c.held) return false;
  const size_t need = g_diag_hooks.rb_state_size();
  if (g_s.memory + need > kCheckpointMemory) {
    fail("playback checkpoint memory limit reached");
    // True although it failed: the reason is already printed, and play_events stops on g_s.failed.
    return true;
  }
  c.blob.resize(need);
  const size_t got = g_diag_hooks.rb_state_save(c.blob.data(), need);
  if (got == 0) return false;
  // The save may be shorter than the size asked for, so the blob is cut to the real length and
  // that length is what counts as memory.
  c.blob.resize(got);
  c.held = true;
  g_s.memory += got;
  return true;
}

bool play_restore(uint64_t n) {
  if (n < 1 || n > g_s.census) return false;
  Checkpoint& c = g_s.table[n];
  if (!c.held || c.restores == 0 || !g_diag_hooks.rb_state_load(c.blob.data(), c.blob.size())) return false;
  // The last restore frees the snapshot. A checkpoint named by two R lines keeps its blob through
  // the first and loses it after the second.
  if (--c.restores == 0) {
    g_s.memory -= c.blob.size();
    c.blob.clear();
    c.blob.shrink_to_fit();
    c.held = false;
  }
  return true;
}

// Returns false for a damaged attachment. The state reader takes a file name, so the bytes pass
// through a temporary file, which is removed whether or not the load worked.
bool play_loaded_state() {
  std::vector<uint8_t> bytes;
  if (!read_attachment(g_s.report, g_s.sav, &bytes)) return false;
  const std::string path = g_s.prefix + "/replay-loaded-state.bin";
  // Put in place by a rename: a link or FIFO found at the name is replaced, never written through or waited on.
  const bool loaded = write_file_atomic_mode(path.c_str(), bytes.data(), bytes.size(), kAtomicReplaceUnsynced) &&
                      g_diag_hooks.state_file_read(path.c_str()) == 1;
  std::remove(path.c_str());
  // The recording run loaded it; a replay that cannot has already lost the run.
  if (!loaded) fail("a state the report loads cannot be loaded here");
  return true;
}

// Events up to the next "I" line (left in line); false to stop.
bool play_events(char* line, size_t cap) {
  for (;;) {
    if (!read_line(g_s.report, line, cap)) {
      fail("incomplete report: no normal end marker (possible hang/crash)");
      return false;
    }
    unsigned long long n;
    unsigned e, bits, address, value;
    char extra;
    bool ok = true;
    if (std::strncmp(line, "I ", 2) == 0) return true;
    if (std::strcmp(line, "L\n") == 0) {
      ok = play_loaded_state();
    } else if (std::strcmp(line, "W\n") == 0) {
      const std::string path = g_s.prefix + "/replay-saved-state.bin";
      if (fixed_name_free(path, "not written") && fixed_name_free(path + ".sum", "not written"))
        g_diag_hooks.state_file_write(path.c_str());
    } else if (std::strcmp(line, "P\n") == 0) {
      g_diag_hooks.sram_mark_clean();
    } else if (line[0] == 'G' && std::sscanf(line, "G %x %c", &e, &extra) == 1) {
      ok = e >= 1 && e <= 0xFFFFFF;
      if (ok) glue_restart_game_fiber(e);
    } else if (line[0] == 'M' && std::sscanf(line, "M %u %x %x %c", &bits, &address, &value, &extra) == 3) {
      // A value must fit its width: "M 8 ff0000 1ff" is refused because 0x1ff >> 8 is 1. Width 32
      // is tested first, as shifting a 32-bit value by 32 is undefined.
      ok = (bits == 8 || bits == 16 || bits == 32) && address <= 0xFFFFFF && (bits == 32 || value >> bits == 0);
      if (ok)
        input_script_write(bits == 8 ? ScriptWrite::kRam8 : bits == 16 ? ScriptWrite::kRam16 : ScriptWrite::kRam32,
                           address, value);
    } else if (line[0] == 'A' && std::sscanf(line, "A %x %c", &address, &extra) == 1) {
      ok = address <= 0xFFFFFF;
      if (ok) input_script_write(ScriptWrite::kCpuA7, address, 0);
    } else if (line[0] == 'K' && std::sscanf(line, "K %llu %c", &n, &extra) == 1) {
      ok = play_checkpoint(n);
    } else if (line[0] == 'R' && std::sscanf(line, "R %llu %c", &n, &extra) == 1) {
      ok = play_restore(n);
    } else if (line[0] == 'E' && std::sscanf(line, "E %u %c", &e, &extra) == 1 && e == g_s.executions &&
               std::fgetc(g_s.report) == EOF) {
      // Reached when E carries the number of ticks played and nothing follows it in the file. The
      // result is still false, since there is no further input; completed is what tells this end
      // from a failure.
      g_s.completed = true;
      g_replay.diagnosis_completed = true;
      std::fprintf(stderr, "[feedback-replay] all %u recorded executions matched\n", g_s.executions);
      return false;
    } else {
      ok = false;
    }
    // Needed besides ok, since play_checkpoint and play_loaded_state can return true after a
    // failure they have already reported.
    if (g_s.failed) return false;
    if (!ok) {
      fail("invalid or unavailable replay checkpoint");
      return false;
    }
  }
}

// Gives 1 with the record filled and the display policy applied, or 0 when the run is to stop, at
// the report's end or on a failure.
int play_input(InputRecord* record) {
  if (g_s.failed || g_s.completed) return 0;
  char line[1024];
  if (!play_events(line, sizeof line)) return 0;
  unsigned exec, pads[6], six[2], mask;
  int policy[7];
  char extra;
  const int got = std::sscanf(line, "I %u %x %x %x %x %x %x %u %u %x %d %d %d %d %d %d %d %c", &exec, &pads[0],
                              &pads[1], &pads[2], &pads[3], &pads[4], &pads[5], &six[0], &six[1], &mask, &policy[0],
                              &policy[1], &policy[2], &policy[3], &policy[4], &policy[5], &policy[6], &extra);
  // As unsigned, a negative number becomes a very large one, so one comparison checks both ends:
  // -1 turns into 4294967295 and fails u(0) > 65535.
  const auto u = [&policy](int i) { return static_cast<unsigned>(policy[i]); };
  // 17 is the execution number, six pads, two six-button flags, the connection mask and seven
  // policy values. A result of 18 would mean extra text on the line.
  if (got != 17 || exec != g_s.executions || six[0] > 1 || six[1] > 1 || mask >= 64 || u(0) > 65535 || u(1) > 65535 ||
      u(2) > 1 || u(3) > 3 || u(4) > 1 || u(5) > 4096 || u(6) > 1) {
    fail("invalid frame inputs or display policy");
    return 0;
  }
  for (unsigned p : pads) {
    if (p > 0xFFF) {
      fail("invalid controller bits");
      return 0;
    }
  }
  std::memset(record, 0, sizeof *record);
  for (int i = 0; i < 6; ++i) record->pad[i] = static_cast<uint16_t>(pads[i]);
  record->six_button[0] = static_cast<uint8_t>(six[0]);
  record->six_button[1] = static_cast<uint8_t>(six[1]);
  record->connected = mask;
  policy_apply(DisplayPolicy{policy[0], policy[1], policy[2], policy[3], policy[4], policy[5], policy[6]});
  g_s.input_pending = true;
  return 1;
}

// live and kRegions share one order. The first region that differs is reported and the rest are
// not looked at.
void play_hashes(const uint32_t live[4]) {
  char line[256];
  unsigned n, h[4];
  char extra;
  if (!read_line(g_s.report, line, sizeof line) ||
      std::sscanf(line, "H %u %x %x %x %x %c", &n, &h[0], &h[1], &h[2], &h[3], &extra) != 5 || n != g_s.executions) {
    fail("incomplete result after input (possible hang/crash)");
    return;
  }
  static constexpr const char* kRegions[] = {"cpu/scheduler", "work RAM", "machine/audio/input", "game/mod state"};
  for (int i = 0; i < 4; ++i) {
    if (live[i] == h[i]) continue;
    std::fprintf(stderr, "[feedback-replay] FIRST DIVERGENCE execution=%u %s actual=%08x expected=%08x\n",
                 g_s.executions - 1, kRegions[i], live[i], h[i]);
    fail("checkpoint mismatch");
    return;
  }
}

// replay_end calls this after a recording too, when both files are null and the table is empty.
void close_player() {
  if (g_s.report) std::fclose(g_s.report);
  if (g_s.sav) std::fclose(g_s.sav);
  g_s.report = g_s.sav = nullptr;
  g_s.table.clear();
  g_s.memory = 0;
}

}  // namespace

void replay_set_report(const char* path) { g_pending_report = path ? path : ""; }

// Without a report path it stores the mods text that begin_recording later hands to the writer, so
// it has to run before replay_begin. With a path it marks the session as playing and applies the
// report's mods file instead.
int replay_mods_capture(const ModHostOps* ops, const char* report_path, std::string* why) {
  if (!report_path) return mods_capture_text(ops, &g_s.mods_text) ? 1 : 0;
  g_s.playing = true;
  g_replay.diagnosis_running = true;
  g_s.mods_text.clear();
  // What is wrong, with the file it is wrong with: a missing or unreadable report says so before its mods file.
  const auto fail = [why](const std::string& text) {
    if (why) *why = text;
    return 0;
  };
  // Reads errno, so it has to be called straight after the open that failed.
  const auto unopened = [](const std::string& what, const std::string& reason) {
    return what + (errno == ENOENT ? " is missing" : " cannot be read (" + reason + ")");
  };
  std::string reason;
  if (std::FILE* report = open_regular_file(report_path, "rb", &reason))
    std::fclose(report);
  else
    return fail(unopened(std::string("report ") + report_path, reason));
  const std::string mods_path = std::string(report_path) + ".mods.txt";
  std::FILE* f = open_regular_file(mods_path.c_str(), "rb", &reason);
  if (!f) return fail(unopened("its mods file " + mods_path, reason));
  const bool ok = mods_restore_file(ops, f);
  std::fclose(f);
  return ok ? 1 : fail("a line of " + mods_path + " cannot be applied by this build");
}

// A null report_path records, anything else plays. A result of 0 can come from begin_playing
// alone, as begin_recording returns 1 throughout.
int replay_begin(const char* base_dir, const char* report_path, uint32_t rom_crc32, uint32_t rom_size,
                 const uint8_t* sram, uint32_t sram_size) {
  g_s.started = true;
  const std::vector<uint8_t> start_state = std::move(g_s.start_state);  // needed no longer than this
  std::string prefix = base_dir ? base_dir : "";
  // Later paths add their own "/", so one at the end of the directory is dropped.
  if (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  g_s.prefix = prefix;
  if (!report_path) return begin_recording(rom_crc32, rom_size, sram, sram_size, start_state);
  g_s.playing = true;
  g_replay.diagnosis_running = true;
  g_s.report_path = report_path;
  return begin_playing(rom_crc32, rom_size, sram_size);
}

// Returns 1 with the SRAM copied, 0 when the header is good but the attachment is damaged or of
// another size, and -1 when the files or header cannot be used. It opens and closes its own
// handles, and the session's state is not changed.
int replay_startup_sram(uint8_t* sram, uint32_t size, int* flag) {
  const std::string path = g_pending_report;
  std::FILE *report = nullptr, *sav = nullptr;
  if (!open_pair(path, &report, &sav)) return -1;
  unsigned sram_flag = 0;
  std::vector<uint8_t> bytes;
  // A report this run cannot use at all is refused by replay_begin with its own message and exit code 1.
  if (!read_header(report, false, 0, 0, &sram_flag)) {
    std::fclose(report);
    std::fclose(sav);
    return -1;
  }
  const bool ok = read_attachment(report, sav, &bytes) && bytes.size() == size;
  std::fclose(report);
  std::fclose(sav);
  if (!ok) return 0;
  if (size) std::memcpy(sram, bytes.data(), size);
  if (flag) *flag = static_cast<int>(sram_flag);
  return 1;
}

// While recording the result is 1 even after a failure, so losing the report does not stop the
// game. In playback play_input decides.
int replay_frame_input(InputRecord* record) {
  if (!g_s.started) return 1;
  if (g_s.playing) return play_input(record);
  if (!g_s.recording) return 1;
  // Lines are written on another thread, so an error may come to light some ticks after the line
  // that caused it. It is picked up here before more is queued.
  if (replay_writer_error(g_s.writer)) {
    fail_writer();
    return 1;
  }
  DisplayPolicy p;
  policy_fill(&p);
  char line[256];
  const int n =
      std::snprintf(line, sizeof line, "I %u %x %x %x %x %x %x %u %u %x %d %d %d %d %d %d %d\n", g_s.executions,
                    record->pad[0], record->pad[1], record->pad[2], record->pad[3], record->pad[4], record->pad[5],
                    record->six_button[0], record->six_button[1], record->connected, p.output_width, p.output_height,
                    p.widescreen_mod, p.aspect, p.widescreen_view, p.cells, p.pacing);
  if (!text_room(static_cast<uint64_t>(n), kTextFull)) return 1;
  if (replay_writer_line(g_s.writer, line))
    g_s.input_pending = true;
  else
    fail_writer();
  return 1;
}

void replay_check_hashes() {
  // Does nothing unless replay_frame_input recorded or read an input for this tick, so a call
  // outside a tick adds no hashes.
  if (!g_s.input_pending || g_s.failed) return;
  g_s.input_pending = false;
  uint32_t h[4];
  if (!g_diag_hooks.rb_replay_hashes(h, kAttachMax)) {
    fail("cannot inspect completed machine");
    return;
  }
  ++g_s.executions;
  if (g_s.playing) return play_hashes(h);
  // A flat 64 bytes is charged. The H line as play_hashes reads it needs at most 49: a ten-digit
  // count and four hashes of eight digits with their separators.
  if (g_s.text_bytes > kTextLimit - 64) {
    fail("input history limit reached");
    return;
  }
  g_s.text_bytes += 64;
  if (!replay_writer_hashes(g_s.writer, g_s.executions, h)) fail_writer();
}

int replay_attach_state(const uint8_t* bytes, uint64_t length) {
  if (!g_s.recording) return 0;
  if (kTextLimit - g_s.text_bytes < 64) {
    fail("input history limit reached");
    return 0;
  }
  g_s.text_bytes += 64;
  // length is tested alone first, so the sum after it stays small and cannot wrap. Going over
  // either limit ends the recording.
  if (length > kAttachMax || g_s.attach_bytes + length > kAttachLimit) {
    fail("bounded state attachment limit reached");
    return 0;
  }
  g_s.attach_bytes += length;
  if (replay_writer_attach(g_s.writer, bytes, length)) return 1;
  fail_writer();
  return 0;
}

void replay_note_loaded_state(const char* path) {
  // Before the recorder starts only a start state is loaded (--load-state): kept for the report's start.
  const bool before_start = !g_s.started;
  if (!g_s.recording && !before_start) return;
  std::FILE* f = path ? open_regular_file(path, "rb") : nullptr;
  const long size = f ? file_size(f) : -1;
  std::vector<uint8_t> bytes;
  bool ok = f && size >= 1 && static_cast<uint64_t>(size) <= kAttachMax && !g_s.input_pending;
  if (ok) {
    bytes.resize(static_cast<size_t>(size));
    // The extra fgetc must find the end: a file that grew after its size was taken is not accepted
    // in part.
    ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fgetc(f) == EOF;
  }
  if (f) std::fclose(f);
  // Before replay_begin nothing can be written yet, so the bytes wait in start_state. A file that
  // could not be read leaves it empty with start_noted set, and begin_recording then fails the
  // recording. A second load before the start replaces the first.
  if (before_start) {
    g_s.start_noted = true;
    g_s.start_state = ok ? std::move(bytes) : std::vector<uint8_t>{};
    return;
  }
  if (!ok) return fail("cannot attach loaded state file");
  record_loaded_state(bytes);
}

void replay_note_machine_change() {
  if (!g_s.recording) return;
  if (g_s.input_pending) return fail("machine changed inside a tick; recording cannot reproduce it");
  const std::string path = g_s.prefix + "/replay-command-state.bin";
  if (!fixed_name_free(path, "not recording") || !fixed_name_free(path + ".sum", "not recording")) {
    // fixed_name_free has already said what is wrong, so the flags are set here without a second
    // message.
    g_s.failed = true;
    g_s.recording = false;
    return;
  }
  // Queues no line itself. The machine is written to a state file and loaded back, and
  // replay_note_loaded_state is the function that turns a loaded file into an L line with its
  // bytes.
  const bool ok = g_diag_hooks.state_file_write(path.c_str()) == 1 && g_diag_hooks.state_file_read(path.c_str()) == 1;
  std::remove(path.c_str());
  std::remove((path + ".sum").c_str());
  if (!ok) fail("cannot record the machine change of a command");
}

void replay_note_sram_flush() {
  if (g_s.recording) record_line("P\n", 2);
}

void replay_note_restart(uint32_t pc) {
  char line[32];
  record_change(line, std::snprintf(line, sizeof line, "G %06x\n", pc & 0xFFFFFF));
}

void replay_note_script_write(ScriptWrite what, uint32_t address, uint32_t value) {
  char line[48];
  if (what == ScriptWrite::kCpuA7)
    return record_change(line, std::snprintf(line, sizeof line, "A %06x\n", address & 0xFFFFFF));
  const unsigned bits = what == ScriptWrite::kRam8 ? 8 : what == ScriptWrite::kRam16 ? 16 : 32;
  // Cut to the width of the write because the player refuses a value that does not fit: an 8-bit
  // write of 0x1FF is recorded as ff. Width 32 skips the mask, as its shift would be undefined.
  const uint32_t v = bits == 32 ? value : value & ((1u << bits) - 1);
  record_change(line, std::snprintf(line, sizeof line, "M %u %06x %x\n", bits, address & 0xFFFFFF, v));
}

// Returns the number to hand back to replay_note_restore, counted from 1 to match census, or 0
// when the snapshot is not part of a recording.
uint64_t replay_note_checkpoint() {
  if (!g_s.recording) return 0;
  if (g_s.input_pending) {
    fail("snapshot taken inside a tick; recording cannot reproduce it");
    return 0;
  }
  if (g_s.checkpoints >= kCheckpointMax) {
    fail("checkpoint history limit reached");
    return 0;
  }
  const uint64_t n = ++g_s.checkpoints;
  char line[32];
  const int len = std::snprintf(line, sizeof line, "K %llu\n", static_cast<unsigned long long>(n));
  record_line(line, static_cast<uint64_t>(len));
  return n;
}

void replay_note_restore(uint64_t checkpoint) {
  if (!g_s.recording) return;
  // Number 0 belongs to a snapshot taken while nothing was recorded. It has no K line, so the
  // player would have nothing to go back to.
  if (g_s.input_pending || checkpoint < 1 || checkpoint > g_s.checkpoints)
    return fail("restored checkpoint was not recorded");
  char line[32];
  const int len = std::snprintf(line, sizeof line, "R %llu\n", static_cast<unsigned long long>(checkpoint));
  record_line(line, static_cast<uint64_t>(len));
}

void replay_end() {
  if (g_s.writer) {
    // A run that stops between an input and its hashes, or after a failure, gets no E line, and
    // play_events then reports it as incomplete.
    if (g_s.recording && !g_s.input_pending && !g_s.failed) {
      char line[32];
      const int len = std::snprintf(line, sizeof line, "E %u\n", g_s.executions);
      record_line(line, static_cast<uint64_t>(len));
    }
    replay_writer_finish(g_s.writer);
    // An error that surfaces while the last lines are written out still counts as a failed
    // recording.
    if (const char* e = replay_writer_close(g_s.writer)) fail(e);
    g_s.writer = nullptr;
  }
  close_player();
  g_s.recording = false;
  // A playback that stopped before its E line counts as diverged even if the hashes compared so
  // far matched.
  if (g_s.playing && !g_s.completed) g_replay.diverged = true;
}
