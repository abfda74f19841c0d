// The parsed command line of one run and the checks between its options.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RunOptions {
  std::optional<std::string> rom_path;     // last argument not beginning with "-"
  std::optional<std::string> capture_dir;  // --capture-out
  bool capture_mode = false;               // --capture-out, --capture-size, --capture-wav
  int32_t capture_width = 1920;            // --capture-size WxH
  int32_t capture_height = 1080;
  uint32_t capture_from = 0;          // first frame written
  uint32_t capture_to = 0xFFFFFFFFu;  // last frame written (none)
  uint32_t capture_every = 1;
  std::optional<std::string> capture_wav;
  uint32_t exit_frame = 0;  // frame limit in capture mode only
  std::optional<std::string> load_state;
  int32_t frame_limit = 0;       // 0: none
  bool uncapped = false;         // --runtime-uncapped
  uint32_t measure_frames = 0;   // --measure-runtime
  int32_t benchmark_frames = 0;  // --benchmark
  std::optional<std::string> framelog_path;
  bool turbo = false;
  bool force_launcher = false;
  bool no_launcher = false;
  std::optional<std::string> replay_report;  // --replay-diagnostic
  int32_t port = 0;                          // 0: none given
  double target_fps = 0.0;                   // 0 or less: none given
  int32_t snd_dump_frame = 0;
  int32_t snd_dump_vint = 0;
  std::optional<std::string> mem_write_log;
  std::optional<std::string> wav_path;
  std::optional<std::string> pacing;
  std::optional<std::string> interlace_display;
  int32_t hash_frames = 0;
  bool hash_on_mode = false;
  std::optional<std::string> input_script;
  std::optional<std::string> coverage_out;  // --exec-coverage-out
  bool yield_log = false;

  // Values that belong to other modules' settings; start-up hands them on.
  std::optional<int32_t> psg_vol_div;  // applied when 1..64
  int32_t script_start = 0;
  int32_t script_right = 0;
  bool fresh_evidence = false;
};

// What parsing decided: exit code 0 to go on, else the code to end with and the message to print.
// Notes are lines printed in order while the options were read (they precede the error).
struct RunOptionsResult {
  int exit_code = 0;
  std::string error;
  std::vector<std::string> notes;
};

// Parses argv[1..argc-1]. An unknown option, a value option without its value and a malformed value are
// refused by name (exit code 2; the unknown option and the missing value with the list of options). yield_log_env: the yield log was switched on by the environment;
// user_dir_set: a user directory is configured (a report under diagnosis needs one).
RunOptionsResult run_options_parse(int argc, const char* const* argv, bool yield_log_env, bool user_dir_set,
                                   RunOptions* out);

// The options that mean "run now, without the launcher window". env_no_launcher: GENESIS_NO_LAUNCHER present.
bool run_options_skip_launcher(const RunOptions& opts, bool env_no_launcher);

// "--mem-write-log" argument: "a[-b][,c[-d]...][@frames]", numbers in C notation (decimal, 0x hex, 0 octal).
struct MemWriteLogRanges {
  uint32_t starts[32];
  uint32_t ends[32];
  int count = 0;
  int frames = 0;  // 0: no "@"
};
void run_options_parse_mem_write_log(const char* value, MemWriteLogRanges* out);
