// The program, public contents: what main, the tests and the benchmarks use of a run.
//   rom_load.h, run_options.h  the cartridge image with its identity check, and the command line (RunContext
//                              holds both)
//   video/video.h              the HD presenter RunContext holds
// Declared here: the game's constants, RunContext (start-up products and loop state), the entry, the machine
// hooks' installation, the open run and the settings in effect. The rest of the folder is private to the program.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/rom_load.h"
#include "app/run_options.h"
#include "video/video.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

// Game constants of the build.
inline constexpr const char* kGameTitle = "Zorbelin";  // window and dialog title, identity messages
inline constexpr const char* kGameLabel = "Kravlin";   // remembered-path file name, benchmark record
inline constexpr double kDefaultTargetFps = 59.94005994005994;
inline constexpr int kNativeWidth = 320;
inline constexpr int kNativeHeight = 224;
inline constexpr int kTextureWidth = 512;   // frame-buffer stride
inline constexpr int kTextureHeight = 480;  // largest frame height

// Start-up products and loop state of one run.
struct RunContext {
  std::string program_name;  // argv[0]
  std::string exe_dir;       // ends with "/"
  std::string user_dir;      // GENESIS_USER_DIR + "/", or empty
  std::string base_dir;      // user_dir, else exe_dir
  std::string settings_path;
  std::string remembered_path;
  RunOptions options;
  RomImage rom;
  std::string rom_path;
  std::vector<uint8_t> cold_machine;  // the machine as the run began (after --load-state), as a rollback blob

  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  bool sdl_started = false;
  bool audio_available = false;  // SDL's audio subsystem started
  bool texture_linear = false;
  bool hd_enabled = false;
  int internal_scale = 1;
  Presenter presenter{};  // the HD backend of the frame loop and the picture last put in the window
  int audio_gain = 256;
  int audio_rate = 48000;
  int window_width = 0;
  int window_height = 0;

  bool command_server_enabled = false;
  int port = 4378;
  double target_fps = kDefaultTargetFps;
  int pacing_mode = 0;        // 0 fiber, 1 accurate
  int interlace_display = 0;  // 0 tv, 1 raw
  std::FILE* framelog = nullptr;
  std::FILE* yield_log = nullptr;
  std::FILE* present_trace = nullptr;
  bool rb_digest_every = false;  // GENESIS_RB_DIGEST_EVERY: a rollback digest after every tick
  bool draw_unseen = false;      // draw every frame even where no screen shows it (tests reading the output back)

  // Loop state.
  uint32_t frame_count = 0;
  bool running = true;
  bool window_closed = false;
  bool failure = false;  // the run ends with exit code 2 (a failed capture, a failed request of the script)
  uint64_t presents = 0;
};

int runtime_main(int argc, char** argv);
// Fills g_machine_hooks with the video, sound, evidence, translated-code and settings entries (the game fiber
// fills its own). Called first by runtime_main; test and benchmark programs call it at start-up too.
void app_install_machine_hooks();

// The open run (null outside runtime_main).
RunContext* runtime_context();

struct RuntimeSettings;
// The settings as a run applies them: the window scale (1..8) and the volume (0..100) within their ranges, the
// rewind as its environment switches and limits make it. Start-up uses them, and the launcher shows them.
RuntimeSettings startup_settings_in_effect(const RuntimeSettings& settings);
