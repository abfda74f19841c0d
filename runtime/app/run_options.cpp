// Command-line parser: option table, argument rules and the checks between options.
#include "app/run_options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// C atol/atoi reading (leading blanks, sign, decimal digits; 0 when none), saturated instead of undefined.
int64_t parse_atol(const char* s) {
  errno = 0;
  long long v = std::strtoll(s, nullptr, 10);
  return static_cast<int64_t>(v);
}

int32_t clamp_i32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// strtoul base 10 as a 32-bit value (wraps like the C conversion to unsigned).
uint32_t parse_u32(const char* s) { return static_cast<uint32_t>(std::strtoull(s, nullptr, 10)); }

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

bool parse_measure_count(const char* s, uint32_t* out) {
  if (s[0] == '-' || s[0] == '\0') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(s, &end, 10);
  if (end == s || *end != '\0' || errno == ERANGE) return false;
  if (v < 1 || v > 1000000) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// "WxH" as "%dx%d" reads it, but an out-of-range number stays out of range instead of wrapping.
bool parse_capture_size(const char* s, int32_t* w, int32_t* h) {
  char* end = nullptr;
  const long long a = std::strtoll(s, &end, 10);
  if (end == s || *end != 'x') return false;
  const char* second = end + 1;
  const long long b = std::strtoll(second, &end, 10);
  if (end == second) return false;
  *w = clamp_i32(a);
  *h = clamp_i32(b);
  return true;
}

RunOptionsResult fail(RunOptionsResult r, int code, const char* message) {
  r.exit_code = code;
  r.error = message;
  return r;
}

}  // namespace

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
    auto with_value = [&](const char* name) { return has_value && is(name); };

    if (with_value("--capture-out")) {
      o.capture_dir = v;
      o.capture_mode = true;
      ++i;
    } else if (with_value("--capture-size")) {
      int32_t w = 0, h = 0;
      if (!parse_capture_size(v, &w, &h) || w < 64 || w > 16384 || h < 64 || h > 16384)
        return fail(r, 2, "--capture-size requires WxH\n");
      o.capture_width = w;
      o.capture_height = h;
      o.capture_mode = true;
      ++i;
    } else if (with_value("--capture-from")) {
      o.capture_from = parse_u32(v);
      ++i;
    } else if (with_value("--capture-to")) {
      o.capture_to = parse_u32(v);
      ++i;
    } else if (with_value("--capture-every")) {
      o.capture_every = parse_u32(v);
      if (o.capture_every == 0) o.capture_every = 1;
      ++i;
    } else if (with_value("--capture-wav")) {
      o.capture_wav = v;
      o.capture_mode = true;
      ++i;
    } else if (with_value("--exit-at-frame")) {
      o.exit_frame = parse_u32(v);
      ++i;
    } else if (with_value("--load-state")) {
      o.load_state = v;
      ++i;
    } else if (with_value("--max-frames")) {
      o.frame_limit = clamp_i32(parse_atol(v));
      ++i;
    } else if (is("--runtime-uncapped")) {
      o.uncapped = true;
    } else if (is("--measure-runtime")) {
      if (!has_value) return fail(r, 2, "--measure-runtime requires a positive frame count\n");
      if (!parse_measure_count(v, &o.measure_frames))
        return fail(r, 2, "--measure-runtime requires 1..1000000 frames\n");
      ++i;
    } else if (is("--benchmark")) {
      // A count below 1 is refused as well: a negative frame count would never end the run.
      int64_t n = has_value ? parse_atol(v) : 0;
      if (n <= 0) return fail(r, 2, "--benchmark requires a positive frame count\n");
      o.benchmark_frames = clamp_i32(n);
      ++i;
    } else if (with_value("--framelog")) {
      o.framelog_path = v;
      ++i;
    } else if (is("--turbo")) {
      o.turbo = true;
    } else if (is("--launcher")) {
      o.force_launcher = true;
    } else if (with_value("--replay-diagnostic")) {
      o.replay_report = v;
      o.no_launcher = true;
      ++i;
    } else if (is("--no-launcher")) {
      o.no_launcher = true;
    } else if (with_value("--port")) {
      o.port = clamp_i32(parse_atol(v));
      ++i;
    } else if (with_value("--target-fps")) {
      o.target_fps = std::atof(v);
      ++i;
    } else if (with_value("--snd-dump-frame")) {
      o.snd_dump_frame = clamp_i32(parse_atol(v));
      ++i;
    } else if (with_value("--snd-dump-vint")) {
      o.snd_dump_vint = clamp_i32(parse_atol(v));
      ++i;
    } else if (with_value("--psg-vol-div")) {
      int32_t n = clamp_i32(parse_atol(v));
      if (n >= 1 && n <= 64) o.psg_vol_div = n;
      char line[64];
      std::snprintf(line, sizeof line, "[audio] PSG vol div = %d\n", n);
      r.notes.emplace_back(line);
      ++i;
    } else if (with_value("--script-start")) {
      o.script_start = clamp_i32(parse_atol(v));
      ++i;
    } else if (with_value("--script-right")) {
      o.script_right = clamp_i32(parse_atol(v));
      ++i;
    } else if (with_value("--mem-write-log")) {
      o.mem_write_log = v;
      ++i;
    } else if (with_value("--wav")) {
      o.wav_path = v;
      ++i;
    } else if (with_value("--pacing")) {
      o.pacing = v;
      ++i;
    } else if (starts_with(a, "--pacing=")) {
      o.pacing = a + std::strlen("--pacing=");
    } else if (with_value("--interlace-display")) {
      o.interlace_display = v;
      ++i;
    } else if (starts_with(a, "--interlace-display=")) {
      o.interlace_display = a + std::strlen("--interlace-display=");
    } else if (with_value("--hash-frames")) {
      o.hash_frames = clamp_i32(parse_atol(v));
      ++i;
    } else if (is("--hash-on-mode")) {
      o.hash_on_mode = true;
    } else if (with_value("--input-script")) {
      o.input_script = v;
      ++i;
    } else if (with_value("--exec-coverage-out")) {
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
      // Unknown options (and value options without their value) are ignored.
    } else {
      o.rom_path = a;
    }
  }

  if (o.uncapped && o.measure_frames == 0) return fail(r, 2, "--runtime-uncapped requires --measure-runtime\n");
  if (o.measure_frames != 0) {
    if (o.turbo || o.frame_limit != 0 || o.benchmark_frames != 0)
      return fail(r, 2, "--measure-runtime cannot combine with --benchmark, --turbo or --max-frames\n");
    o.frame_limit = clamp_i32(o.measure_frames);
    o.no_launcher = true;
  } else if (o.benchmark_frames != 0) {
    o.frame_limit = o.benchmark_frames;
    o.turbo = true;
    o.no_launcher = true;
  }
  if (o.capture_mode) {
    if (o.benchmark_frames != 0 || o.measure_frames != 0)
      return fail(r, 2, "--capture-* cannot combine with --benchmark/--measure-runtime\n");
    if (o.exit_frame != 0) {
      o.frame_limit = clamp_i32(o.exit_frame);
    } else if (o.frame_limit != 0) {
      // the --max-frames limit stands
    } else if (o.capture_to != 0xFFFFFFFFu) {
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
  return o.rom_path.has_value() || o.frame_limit != 0 || o.hash_frames != 0 || o.snd_dump_frame != 0 ||
         o.snd_dump_vint != 0 || o.hash_on_mode || o.input_script.has_value() || o.target_fps != 0.0 ||
         o.mem_write_log.has_value() || o.wav_path.has_value() || o.script_start != 0 || o.script_right != 0 ||
         o.port != 0 || o.turbo || o.no_launcher || env_no_launcher;
}

void run_options_parse_mem_write_log(const char* spec, MemWriteLogSpec* out) {
  *out = MemWriteLogSpec{};
  char text[256];
  std::snprintf(text, sizeof text, "%s", spec);
  if (char* at = std::strchr(text, '@')) {
    *at = '\0';
    out->frames = clamp_i32(parse_atol(at + 1));
  }
  char* save = nullptr;
  for (char* piece = strtok_r(text, ",", &save); piece && out->count < 32; piece = strtok_r(nullptr, ",", &save)) {
    char* end = nullptr;
    uint32_t lo = static_cast<uint32_t>(std::strtoul(piece, &end, 0));
    uint32_t hi = lo;
    if (end && *end == '-') hi = static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 0));
    out->starts[out->count] = lo;
    out->ends[out->count] = hi;
    ++out->count;
  }
}
