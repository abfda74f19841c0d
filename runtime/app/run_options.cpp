// Command-line parser: option table, argument rules and the checks between options.
#include "app/run_options.h"

#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/base.h"

namespace {

// C atol/atoi reading (leading blanks, sign, decimal digits; 0 when none), saturated instead of undefined.
int64_t parse_atol(const char* s) {
  errno = 0;
  // strtoll stops at the first character that is no digit and, given no end pointer, drops the
  // rest: "12abc" gives 12. An overflowing number comes back as the nearest end of the 64-bit
  // range.
  long long v = std::strtoll(s, nullptr, 10);
  return static_cast<int64_t>(v);
}

// Saturates instead of wrapping, so a large unsigned frame count stays a positive limit:
// 4294967295 becomes 2147483647, where a plain cast would give -1.
int32_t clamp_i32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Writes *out only when the whole text is accepted, so a refused count leaves measure_frames at 0,
// its "not asked for" value.
bool parse_measure_count(const char* s, uint32_t* out) {
  // strtoull accepts a minus sign and negates in unsigned arithmetic, so the sign has to be
  // refused before the conversion.
  if (s[0] == '-' || s[0] == '\0') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(s, &end, 10);
  // Three separate failures: no digits at all, text left after the number ("60f"), and a number
  // too large for 64 bits.
  if (end == s || *end != '\0' || errno == ERANGE) return false;
  if (v < 1 || v > 1000000) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// "WxH" as "%dx%d" reads it, but an out-of-range number stays out of range instead of wrapping.
bool parse_capture_size(const char* s, int32_t* w, int32_t* h) {
  char* end = nullptr;
  // An overflowing number saturates here and again in clamp_i32, so a huge width arrives as
  // INT32_MAX and fails the caller's 64..16384 test.
  const long long a = std::strtoll(s, &end, 10);
  if (end == s || *end != 'x') return false;
  const char* second = end + 1;
  const long long b = std::strtoll(second, &end, 10);
  // Only the presence of a second number is tested; as with "%dx%d", whatever follows it is
  // ignored, so "640x480abc" reads as 640 by 480.
  if (end == second) return false;
  *w = clamp_i32(a);
  *h = clamp_i32(b);
  return true;
}

// Every option, with the form of its value (none for a switch), in the order the usage lists them.
struct OptionForm {
  const char* name;
  const char* value;
};
// A new option that takes a value needs a row here as well as a branch in run_options_parse. The
// row is what gets it refused when it stands last on the line; without it the branch would read a
// null value.
constexpr OptionForm kOptions[] = {
    {"--capture-out", "DIR"},      {"--capture-size", "WxH"},        {"--capture-from", "N"},
    {"--capture-to", "N"},         {"--capture-every", "N"},         {"--capture-wav", "FILE"},
    {"--exit-at-frame", "N"},      {"--load-state", "FILE"},         {"--max-frames", "N"},
    {"--runtime-uncapped", nullptr}, {"--measure-runtime", "N"},     {"--benchmark", "N"},
    {"--turbo", nullptr},          {"--launcher", nullptr},          {"--no-launcher", nullptr},
    {"--replay-diagnostic", "REPORT"}, {"--port", "N"},              {"--target-fps", "FPS"},
    {"--pacing", "accurate|fiber"}, {"--interlace-display", "tv|raw"}, {"--hash-frames", "N"},
    {"--hash-on-mode", nullptr},   {"--input-script", "FILE"},       {"--script-start", "N"},
    {"--script-right", "N"},       {"--mem-write-log", "RANGES[@FRAMES]"}, {"--wav", "FILE"},
    {"--framelog", "FILE"},        {"--yield-log", nullptr},         {"--exec-coverage-out", "FILE"},
    {"--fresh-evidence", nullptr}, {"--psg-vol-div", "N"},           {"--snd-dump-frame", "N"},
    {"--snd-dump-vint", "N"},
};

// The match is exact, so the joined form "--pacing=fiber" finds no row and is not asked for a
// following argument.
const OptionForm* option_named(const char* name) {
  for (const OptionForm& o : kOptions)
    if (std::strcmp(o.name, name) == 0) return &o;
  return nullptr;
}

constexpr const char* kPacingModes[] = {"accurate", "fiber"};
// The first three names select 0 and the last three 1 in startup_interlace_display. A name added
// here must be added there too, or it is accepted on the command line and then reported as
// unknown.
constexpr const char* kInterlaceModes[] = {"tv", "original", "squash", "raw", "full", "expanded"};

template <size_t N>
bool one_of(const char* text, const char* const (&names)[N]) {
  for (const char* n : names)
    if (std::strcmp(text, n) == 0) return true;
  return false;
}

// A whole base-10 number (optional sign, nothing after it) within lo..hi.
bool parse_whole(const char* s, int64_t lo, int64_t hi, int64_t* out) { return number_text_whole(s, 10, lo, hi, out); }

// A finite real number with nothing after it.
bool parse_real(const char* s, double* out) {
  // strtod skips leading blanks by itself, so they are refused here to keep the rule that the
  // whole text is the number.
  if (!s || !*s || *s == ' ' || *s == '\t') return false;
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  // strtod also reads "inf" and "nan" and returns infinity for an overflow such as "1e999"; the
  // finite test refuses all three.
  if (end == s || *end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// "a[-b][,c[-d]...][@frames]": every number whole, in C notation; no longer than the parser keeps (255
// characters, 32 ranges), so what is accepted is what is logged.
bool mem_write_log_valid(const char* value) {
  std::string text = value;
  // 255 characters plus the terminating zero just fill the 256-byte buffer in
  // run_options_parse_mem_write_log, so an accepted text is not cut there.
  if (text.size() > 255) return false;
  const size_t at = text.find('@');
  if (at != std::string::npos) {
    int64_t frames = 0;
    if (!parse_whole(text.c_str() + at + 1, 0, INT32_MAX, &frames)) return false;
    // The suffix is cut off so that the loop below sees nothing but addresses; otherwise "@60"
    // would count as part of the last one.
    text.resize(at);
  }
  // Signs are refused because the later strtoul would take them, turning a negative address into a
  // large one. An empty text is refused too, which catches "a,,b", a trailing comma and a missing
  // end such as "a-".
  const auto address = [](const std::string& t) {
    int64_t v = 0;
    return !t.empty() && t[0] != '-' && t[0] != '+' && number_text_whole(t.c_str(), 0, 0, UINT32_MAX, &v);
  };
  size_t from = 0;
  // Success is returned only at an item with no comma after it. With 33 items a comma still
  // follows the 32nd, so the loop runs out and the text is refused.
  for (int ranges = 1; ranges <= 32; ++ranges) {
    const size_t comma = text.find(',', from);
    const std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    const size_t dash = item.find('-');
    // Without a dash the position is npos and substr yields the whole item, so a single address
    // takes the same path as the start of a range.
    if (!address(item.substr(0, dash))) return false;
    if (dash != std::string::npos && !address(item.substr(dash + 1))) return false;
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
  return false;
}

// The option list that follows a refusal, wrapped at about 100 columns.
std::string options_list() {
  std::string out = "options:";
  // "options:" is 8 characters long, the same as the indent of the continuation lines, so the
  // column count starts at 8 on each line.
  size_t column = out.size();
  for (const OptionForm& o : kOptions) {
    std::string item = std::string(" ") + o.name + (o.value ? std::string(" ") + o.value : std::string());
    if (column + item.size() > 100) {
      out += "\n        ";
      column = 8;
    }
    out += item;
    column += item.size();
  }
  return out + "\n  and a ROM path\n";
}

// The result is passed through rather than built anew, so notes gathered before the refusal still
// reach the caller and are printed ahead of the error.
RunOptionsResult fail(RunOptionsResult r, int code, std::string message) {
  r.exit_code = code;
  r.error = std::move(message);
  return r;
}

RunOptionsResult fail_value(RunOptionsResult r, const char* option, const char* value, const char* expected) {
  return fail(std::move(r), 2, std::string(option) + ": '" + value + "' is not " + expected + "\n");
}

}  // namespace

// Options are gathered in a local and moved to *out only after the last check, so a refusal leaves
// *out untouched. When an option is repeated, the later value replaces the earlier one.
RunOptionsResult run_options_parse(int argc, const char* const* argv, bool yield_log_env, bool user_dir_set,
                                   RunOptions* out) {
  RunOptions o;
  RunOptionsResult r;
  o.yield_log = yield_log_env;

  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const bool has_value = i + 1 < argc;
    const char* v = has_value ? argv[i + 1] : nullptr;
    auto is = [&](const char* name) { return std::strcmp(a, name) == 0; };
    // Options with a value take the next argument, whatever it looks like; one standing last is refused.
    if (const OptionForm* form = option_named(a); form && form->value && !has_value &&
                                                  std::strcmp(a, "--measure-runtime") != 0 &&
                                                  std::strcmp(a, "--benchmark") != 0) {
      // The two options exempted above test has_value in their own branches and give their own
      // message. For the other value options, this return is what lets the branches below use v
      // without a null test.
      return fail(r, 2, std::string(a) + " requires a value (" + form->value + ")\n" + options_list());
    }
    std::string bad;  // a malformed value: what was expected
    // On failure this only records what was expected. The branch still steps over the value, and
    // the test at the end of the loop body turns the record into a refusal.
    const auto number = [&](int64_t lo, int64_t hi, int64_t* n) {
      if (parse_whole(v, lo, hi, n)) return true;
      bad = "a whole number in " + std::to_string(lo) + ".." + std::to_string(hi);
      return false;
    };
    int64_t n = 0;

    if (is("--capture-out")) {
      o.capture_dir = v;
      o.capture_mode = true;
      ++i;
    } else if (is("--capture-size")) {
      int32_t w = 0, h = 0;
      if (!parse_capture_size(v, &w, &h) || w < 64 || w > 16384 || h < 64 || h > 16384)
        return fail(r, 2, "--capture-size requires WxH\n");
      o.capture_width = w;
      o.capture_height = h;
      o.capture_mode = true;
      ++i;
    } else if (is("--capture-from")) {
      if (number(0, UINT32_MAX, &n)) o.capture_from = static_cast<uint32_t>(n);
      ++i;
    } else if (is("--capture-to")) {
      if (number(0, UINT32_MAX, &n)) o.capture_to = static_cast<uint32_t>(n);
      ++i;
    } else if (is("--capture-every")) {
      // 0 is taken as 1, so the stored interval is at least one frame.
      if (number(0, UINT32_MAX, &n)) o.capture_every = n == 0 ? 1 : static_cast<uint32_t>(n);
      ++i;
    } else if (is("--capture-wav")) {
      o.capture_wav = v;
      o.capture_mode = true;
      ++i;
    } else if (is("--exit-at-frame")) {
      if (number(0, UINT32_MAX, &n)) o.exit_frame = static_cast<uint32_t>(n);
      ++i;
    } else if (is("--load-state")) {
      o.load_state = v;
      ++i;
    } else if (is("--max-frames")) {
      if (number(0, INT32_MAX, &n)) o.frame_limit = static_cast<int32_t>(n);
      ++i;
    } else if (is("--runtime-uncapped")) {
      o.uncapped = true;
    } else if (is("--measure-runtime")) {
      if (!has_value) return fail(r, 2, "--measure-runtime requires a positive frame count\n");
      if (!parse_measure_count(v, &o.measure_frames))
        return fail(r, 2, "--measure-runtime requires 1..1000000 frames\n");
      ++i;
    } else if (is("--benchmark")) {
      if (!has_value || !parse_whole(v, 1, INT32_MAX, &n))
        return fail(r, 2, "--benchmark requires a positive frame count\n");
      o.benchmark_frames = static_cast<int32_t>(n);
      ++i;
    } else if (is("--framelog")) {
      o.framelog_path = v;
      ++i;
    } else if (is("--turbo")) {
      o.turbo = true;
    } else if (is("--launcher")) {
      o.force_launcher = true;
    } else if (is("--replay-diagnostic")) {
      o.replay_report = v;
      o.no_launcher = true;
      ++i;
    } else if (is("--no-launcher")) {
      o.no_launcher = true;
    } else if (is("--port")) {
      if (number(0, 65535, &n)) o.port = static_cast<int32_t>(n);
      ++i;
    } else if (is("--target-fps")) {
      if (!parse_real(v, &o.target_fps)) bad = "a number of frames per second";
      ++i;
    } else if (is("--snd-dump-frame")) {
      if (number(0, INT32_MAX, &n)) o.snd_dump_frame = static_cast<int32_t>(n);
      ++i;
    } else if (is("--snd-dump-vint")) {
      if (number(0, INT32_MAX, &n)) o.snd_dump_vint = static_cast<int32_t>(n);
      ++i;
    } else if (is("--psg-vol-div")) {
      // The whole 32-bit range is accepted, but only 1..64 is stored. A value of 65 still produces
      // the note while psg_vol_div stays unset.
      if (number(INT32_MIN, INT32_MAX, &n)) {
        if (n >= 1 && n <= 64) o.psg_vol_div = static_cast<int32_t>(n);
        char line[64];
        std::snprintf(line, sizeof line, "[audio] PSG vol div = %d\n", static_cast<int32_t>(n));
        r.notes.emplace_back(line);
      }
      ++i;
    } else if (is("--script-start")) {
      if (number(0, INT32_MAX, &n)) o.script_start = static_cast<int32_t>(n);
      ++i;
    } else if (is("--script-right")) {
      if (number(0, INT32_MAX, &n)) o.script_right = static_cast<int32_t>(n);
      ++i;
    } else if (is("--mem-write-log")) {
      if (!mem_write_log_valid(v)) bad = "address ranges like 0xFF0000-0xFF00FF,0xFFF604 with an optional @frames";
      o.mem_write_log = v;
      ++i;
    } else if (is("--wav")) {
      o.wav_path = v;
      ++i;
    } else if (is("--pacing") || starts_with(a, "--pacing=")) {
      const char* mode = is("--pacing") ? v : a + std::strlen("--pacing=");
      // Refused here rather than through bad, because in the joined form the value sits inside the
      // argument itself and v is the unrelated next argument, or null.
      if (!one_of(mode, kPacingModes)) return fail_value(r, "--pacing", mode, "accurate or fiber");
      o.pacing = mode;
      // Only the separate form used up a second argument; stepping in the joined form would
      // swallow the next option.
      if (is("--pacing")) ++i;
    } else if (is("--interlace-display") || starts_with(a, "--interlace-display=")) {
      const char* mode = is("--interlace-display") ? v : a + std::strlen("--interlace-display=");
      if (!one_of(mode, kInterlaceModes))
        return fail_value(r, "--interlace-display", mode, "tv, original, squash, raw, full or expanded");
      o.interlace_display = mode;
      if (is("--interlace-display")) ++i;
    } else if (is("--hash-frames")) {
      if (number(0, INT32_MAX, &n)) o.hash_frames = static_cast<int32_t>(n);
      ++i;
    } else if (is("--hash-on-mode")) {
      o.hash_on_mode = true;
    } else if (is("--input-script")) {
      o.input_script = v;
      ++i;
    } else if (is("--exec-coverage-out")) {
      o.coverage_out = v;
      ++i;
    } else if (is("--yield-log")) {
      o.yield_log = true;
    } else if (is("--fresh-evidence")) {
      o.fresh_evidence = true;
    } else if (starts_with(a, "--audio-backend=")) {
      r.notes.emplace_back("[audio] --audio-backend is obsolete (one backend)\n");
    } else if (is("--widescreen")) {
      return fail(r, 2, "--widescreen requires off, fit, stage, or W:H and a custom renderer\n");
    } else if (a[0] == '-') {
      return fail(r, 2, std::string("unknown option ") + a + "\n" + options_list());
    } else {
      o.rom_path = a;
    }
    // A non-empty bad means a branch has read v, so v is not null here.
    if (!bad.empty()) return fail_value(r, a, v, bad.c_str());
  }

  // The checks between options wait until the whole line is read, so the order in which options
  // were given does not matter.
  if (o.uncapped && o.measure_frames == 0) return fail(r, 2, "--runtime-uncapped requires --measure-runtime\n");
  if (o.measure_frames != 0) {
    // frame_limit still holds only what --max-frames gave at this point; the test must come before
    // the assignment below, which derives it from the measured count.
    if (o.turbo || o.frame_limit != 0 || o.benchmark_frames != 0)
      return fail(r, 2, "--measure-runtime cannot combine with --benchmark, --turbo or --max-frames\n");
    o.frame_limit = clamp_i32(o.measure_frames);
    o.no_launcher = true;
  } else if (o.benchmark_frames != 0) {
    // The benchmark count replaces a --max-frames limit given beside it.
    o.frame_limit = o.benchmark_frames;
    o.turbo = true;
    o.no_launcher = true;
  }
  if (o.capture_mode) {
    if (o.benchmark_frames != 0 || o.measure_frames != 0)
      return fail(r, 2, "--capture-* cannot combine with --benchmark/--measure-runtime\n");
    // The limit is chosen in this order: --exit-at-frame, then --max-frames, then --capture-to. A
    // capture without any of them is refused, as it would have no end.
    if (o.exit_frame != 0) {
      o.frame_limit = clamp_i32(o.exit_frame);
    } else if (o.frame_limit != 0) {
      // the --max-frames limit stands
    } else if (o.capture_to != 0xFFFFFFFFu) {
      // The limit is a count and capture_to a frame number from 0, so --capture-to 99 gives 100
      // frames. The sum is made in 64 bits and then saturated, so large values cannot wrap.
      o.frame_limit = clamp_i32(int64_t{o.capture_to} + 1);
    } else {
      return fail(r, 2, "capture mode needs --exit-at-frame, --capture-to or --max-frames\n");
    }
    o.turbo = true;
    o.no_launcher = true;
  }
  if (o.replay_report && !user_dir_set)
    return fail(r, 1, "Replay requires an isolated GENESIS_USER_DIR; use tools/replay_diagnostic\n");

  *out = std::move(o);
  return r;
}

bool run_options_skip_launcher(const RunOptions& o, bool env_no_launcher) {
  // frame_limit also stands for benchmark, measured and capture runs, since parsing has derived it
  // by then. force_launcher is not looked at, so in startup_choose_rom these options win over
  // --launcher.
  return o.rom_path.has_value() || o.frame_limit != 0 || o.hash_frames != 0 || o.snd_dump_frame != 0 ||
         o.snd_dump_vint != 0 || o.hash_on_mode || o.input_script.has_value() || o.target_fps != 0.0 ||
         o.mem_write_log.has_value() || o.wav_path.has_value() || o.script_start != 0 || o.script_right != 0 ||
         o.port != 0 || o.turbo || o.no_launcher || env_no_launcher;
}

void run_options_parse_mem_write_log(const char* value, MemWriteLogRanges* out) {
  *out = MemWriteLogRanges{};
  // strtok_r writes zeros into the text it splits, so the work is done on a copy and the caller's
  // string stays whole.
  char text[256];
  std::snprintf(text, sizeof text, "%s", value);
  if (char* at = std::strchr(text, '@')) {
    *at = '\0';
    out->frames = clamp_i32(parse_atol(at + 1));
  }
  char* save = nullptr;
  // Traced with "0xFF0000-0xFF00FF,0xFFF604@60": frames becomes 60, the first item gives the pair
  // 0xFF0000 and 0xFF00FF, the second gives 0xFFF604 twice, and count ends at 2. The bound of 32
  // keeps the writes inside the arrays.
  for (char* item = strtok_r(text, ",", &save); item && out->count < 32; item = strtok_r(nullptr, ",", &save)) {
    char* end = nullptr;
    uint32_t lo = static_cast<uint32_t>(std::strtoul(item, &end, 0));
    uint32_t hi = lo;
    // strtoul leaves end at the first character it did not read; a dash there starts the upper
    // address, and otherwise the range is the single address lo.
    if (end && *end == '-') hi = static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 0));
    out->starts[out->count] = lo;
    out->ends[out->count] = hi;
    ++out->count;
  }
}
