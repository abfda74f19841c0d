// Files written from the finished frame and the machine: screenshots, frame captures, work-RAM and VRAM dumps.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/core.h"
#include "platform/platform.h"
#include "video/frame_output.h"

namespace {

// User directory of the run, else the executable's directory.
std::string present_base_dir() {
  if (const char* dir = g_machine_hooks.base_dir()) return dir;
  return platform_directory_of(platform_executable_path());
}

// The file a screenshot or dump writes: relative paths below the user directory. False (said on one line after
// tag) when it is longer than a path the runtime keeps: a cut path would name another file.
bool present_target(const char* tag, const char* path, std::string* full) {
  *full = path_resolve(present_base_dir(), path);
  return path_fits(tag, *full);
}

}  // namespace

uint32_t g_present_frames_captured;

int present_png_file(const char* path, const uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                     bool synced) {
  std::string png;
  if (!present_png_bytes(&png, pixels, width, height, stride)) return 2;
  return write_file_whole(path, png.data(), png.size(), synced ? kAtomicReplace : kAtomicReplaceUnsynced);
}

int present_screenshot(const char* path) {
  std::string full;
  if (!present_target("[SCREENSHOT]", path, &full)) return 0;
  const FrameBuffer& f = g_frame;
  const bool ok = present_png_file(full.c_str(), f.pixels, f.width, f.height, f.stride) == 0;
  std::fprintf(stderr, ok ? "[SCREENSHOT] wrote %s\n" : "[SCREENSHOT] failed to write %s\n", full.c_str());
  return ok ? 1 : 0;
}

int present_dump_work_ram(const char* path) {
  std::string full;
  if (!present_target("[RAMDUMP]", path, &full)) return 0;
  switch (write_file_whole(full.c_str(), g_work_ram, kWorkRamSize)) {
    case 0: std::fprintf(stderr, "[RAMDUMP] wrote %s\n", full.c_str()); return 1;
    case 1: std::fprintf(stderr, "[RAMDUMP] failed to open %s\n", full.c_str()); return 0;
    default: std::fprintf(stderr, "[RAMDUMP] failed while writing %s\n", full.c_str()); return 0;
  }
}

int present_dump_vram(const char* path) {
  std::string full;
  if (!present_target("[VRAMDUMP]", path, &full)) return 0;
  const VdpState& v = g_machine.vdp;
  switch (write_file_whole(full.c_str(), v.vram, sizeof v.vram)) {
    case 0:
      std::fprintf(stderr, "[VRAMDUMP] wrote %s (planeA=$%04X planeB=$%04X window=$%04X sprites=$%04X hscroll=$%04X)\n",
                   full.c_str(), vdp_plane_a_base(v), vdp_plane_b_base(v), vdp_window_reg_base(v), vdp_sprite_base(v),
                   vdp_hscroll_base(v));
      return 1;
    case 1: std::fprintf(stderr, "[VRAMDUMP] failed to open %s\n", full.c_str()); return 0;
    default: std::fprintf(stderr, "[VRAMDUMP] failed while writing %s\n", full.c_str()); return 0;
  }
}

void (*g_present_draw_pending)();

int present_capture_output(SDL_Renderer* renderer, const char* dir, uint32_t index) {
  if (!renderer || !dir) return 0;
  if (g_present_draw_pending) g_present_draw_pending();  // a frame presented but not yet drawn goes in first
  SDL_RenderSetLogicalSize(renderer, 0, 0);
  present_display_layout_invalidate();
  int ok = 0;
  int w = 0, h = 0;
  char name[32];
  std::snprintf(name, sizeof name, "/frame_%06u.png", index);
  const std::string path = dir + std::string(name);
  if (SDL_GetRendererOutputSize(renderer, &w, &h) == 0 && w >= 1 && h >= 1) {
    std::unique_ptr<uint32_t[]> buf(new (std::nothrow) uint32_t[static_cast<size_t>(w) * static_cast<size_t>(h)]);
    if (buf && SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, buf.get(), w * 4) == 0) {
      ok = present_png_file(path.c_str(), buf.get(), w, h, w, false) == 0 ? 1 : 0;
    }
  }
  present_display_layout(renderer);
  return ok;
}
