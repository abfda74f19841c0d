// The launcher's window: SDL with an OpenGL 3.3 context, display scale, usable bounds, icon, textures and boot marks.
#include <GL/gl.h>
#include <stb_image.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imgui.h"
#include "loomkit/shell/shell_private.h"

namespace {

// Zero means "not forced", so callers test for a value above 0. An unset or empty variable, text
// that atof cannot read, and values outside the range above 1 up to 4 all give 0: "1.5" gives 1.5,
// while "1" and "5" give 0.
float force_scale() {
  const char* v = std::getenv("LNG_FORCE_SCALE");
  if (!v || !*v) return 0;
  const float f = static_cast<float>(std::atof(v));
  return f > 1.0f && f <= 4.0f ? f : 0;
}

// Takes text such as 1280x800. A false result may still have written one of the outputs, so both
// callers use them only after true.
bool forced_bounds(int* w, int* h) {
  const char* v = std::getenv("LNG_FORCE_USABLE_BOUNDS");
  return v && std::sscanf(v, "%dx%d", w, h) == 2 && *w > 0 && *h > 0;
}

}  // namespace

// The clock starts at the first call, so that call prints totals near zero and every later mark is
// measured against it and against the mark before.
void launcher_boot_mark(const char* tag) {
  using Clock = std::chrono::steady_clock;
  static int enabled = -1;
  static Clock::time_point first, last;
  // The environment is read once, at the first mark; -1 stands for "not asked yet". A non-empty
  // PSX_LAUNCHER_BOOT_TIMING wins over LNG_BOOT_TIMING, so "0" there turns the marks off even when
  // the other is "1".
  if (enabled < 0) {
    const char* a = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
    const char* v = (a && *a) ? a : std::getenv("LNG_BOOT_TIMING");
    enabled = v && *v && *v != '0';
    first = last = Clock::now();
  }
  if (!enabled) return;
  const auto now = Clock::now();
  std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n",
               std::chrono::duration<double, std::milli>(now - last).count(),
               std::chrono::duration<double, std::milli>(now - first).count(), tag && *tag ? tag : "?");
  std::fflush(stderr);
  last = now;
}

// Shrinks the requested size by one factor until it fits the usable area less 64. With 1100x880 on
// 1366x768 the room is 1302x704, the factor is 704/880 = 0.8 and the result is 880x704. A size
// that already fits, or unknown bounds, leaves both values untouched.
void launcher_usable_bounds(int* width, int* height) {
  if (*width <= 0 || *height <= 0) return;
  int bw = 0, bh = 0;
  if (!forced_bounds(&bw, &bh)) {
    SDL_Rect r;
    // platform_open calls this before its window exists, so there is no window to ask for its
    // display and display 0 is used.
    if (SDL_GetDisplayUsableBounds(0, &r) != 0) return;
    bw = r.w;
    bh = r.h;
  }
  // Taking 64 from anything smaller than 65 would leave no room, and the factor below would be
  // zero or negative.
  if (bw < 65 || bh < 65) return;
  const int rw = bw - 64, rh = bh - 64;
  if (*width <= rw && *height <= rh) return;
  const double f = std::fmin(static_cast<double>(rw) / *width, static_cast<double>(rh) / *height);
  if (!(f > 0 && f < 1)) return;
  int nh = static_cast<int>(*height * f), nw = static_cast<int>(*width * f);
  // These floors give up the proportions to keep a usable minimum. They apply only where the room
  // holds them: 664 - 64 = 600 and 884 - 64 = 820. On a 900x700 display the width comes to about
  // 795 and is raised to 820, still within the 836 available.
  if (bh >= 664 && nh < 600) nh = 600;
  if (bw >= 884 && nw < 820) nw = 820;
  *width = nw > rw ? rw : nw;
  *height = nh > rh ? rh : nh;
}

// Measures the window again and derives the logical size, ui_scale and pixels_per_unit. If SDL
// reports 1100 wide with a 2200 drawable, the scale is 2 and the logical width stays 1100. If both
// are 1650 at 144 DPI, the scale is 1.5, the logical width 1100 and pixels_per_unit 1.5. It has to
// run again after each size change.
void launcher_display_scale(LauncherPlatform* p) {
  int w = 0, h = 0, dw = 0, dh = 0;
  SDL_GetWindowSize(p->window, &w, &h);
  SDL_GL_GetDrawableSize(p->window, &dw, &dh);
  p->drawable_width = dw;
  p->drawable_height = dh;
  float ratio = (w >= 1 && dw >= 1) ? static_cast<float>(dw) / static_cast<float>(w) : 1.0f;
  // A drawable no larger than the window says nothing about scaling, so the horizontal DPI over 96
  // is tried instead: 144 gives 1.5. It is taken only when larger, and a failed query keeps the
  // ratio.
  if (ratio <= 1.001f) {
    float hdpi = 0;
    const int display = SDL_GetWindowDisplayIndex(p->window);
    if (display >= 0 && SDL_GetDisplayDPI(display, nullptr, &hdpi, nullptr) == 0 && hdpi / 96.0f > ratio)
      ratio = hdpi / 96.0f;
  }
  if (ratio <= 0) ratio = 1;
  const float forced = force_scale();
  if (forced > 0) ratio = forced;
  p->logical_width = w;
  p->logical_height = h;
  p->pixels_per_unit = 1;
  p->ui_scale = ratio;
  // Where the drawable is larger than the window, the window size is already in logical units, and
  // dividing it as well would scale twice. A forced scale is divided out in either case.
  if (ratio > 1 && w >= 1 && (w == dw || forced > 0)) {
    p->logical_width = static_cast<int>(dw / ratio);
    p->logical_height = static_cast<int>(dh / ratio);
  }
  // Window units per logical unit, not drawable pixels. The guard keeps the 1 set above when the
  // logical width is zero.
  if (p->logical_width > 0) p->pixels_per_unit = static_cast<float>(w) / static_cast<float>(p->logical_width);
}

// Takes a logical size and turns it into window units with pixels_per_unit, so
// launcher_display_scale must have run before. The window is then centred at that size, or cut to
// the room and maximised if it is too large.
void launcher_fit_window(LauncherPlatform* p, int w, int h) {
  const int tw = static_cast<int>(w * p->pixels_per_unit), th = static_cast<int>(h * p->pixels_per_unit);
  SDL_Rect b{};
  bool have = false;
  int fw = 0, fh = 0;
  if (forced_bounds(&fw, &fh)) {
    b = {0, 0, fw, fh};
    have = true;
  } else {
    const int display = SDL_GetWindowDisplayIndex(p->window);
    have = display >= 0 && SDL_GetDisplayUsableBounds(display, &b) == 0;
  }
  if (!have) {
    if (p->pixels_per_unit != 1) SDL_SetWindowSize(p->window, tw, th);
    SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    launcher_display_scale(p);
    return;
  }
  int top = 0, left = 0, bottom = 0, right = 0;
  // The result is not checked: on failure the borders count as zero.
  SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
  // 16 logical units on both sides; at 1.5 that is 2 * 24 = 48 window units.
  const int margin = 2 * static_cast<int>(16 * p->pixels_per_unit);
  const int rw = b.w - left - right - margin, rh = b.h - top - bottom - margin;
  // Keeps the left and top borders inside the usable area even when the window nearly fills it.
  // With 700 usable, a height of 690 and a top border of 30, the centred y of 5 is raised to 30.
  auto centre = [&](int ww, int wh) {
    int x = b.x + (b.w - ww) / 2, y = b.y + (b.h - wh) / 2;
    if (x < b.x + left) x = b.x + left;
    if (y < b.y + top) y = b.y + top;
    SDL_SetWindowPosition(p->window, x, y);
  };
  if (rw <= 0 || rh <= 0) {
    SDL_SetWindowSize(p->window, tw, th);
    centre(tw, th);
  } else if (tw > rw || th > rh) {
    // The cut size is set before maximising, so the window has a fitting size to return to when
    // restored.
    SDL_SetWindowSize(p->window, tw > rw ? rw : tw, th > rh ? rh : th);
    centre(tw > rw ? rw : tw, th > rh ? rh : th);
    SDL_MaximizeWindow(p->window);
  } else {
    SDL_SetWindowSize(p->window, tw, th);
    centre(tw, th);
  }
  launcher_display_scale(p);
}

// Hints go before SDL_Init, GL attributes before the window, and the window before the context,
// since each is read by the step after it. Later failures undo what was made and shut SDL down, so
// a caller that gets false does not call platform_close.
bool platform_open(LauncherPlatform* p, const char* title, int width, int height) {
  *p = LauncherPlatform{};
  launcher_boot_mark("lmk:platform_open:begin");
  SDL_SetMainReady();
  SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
  SDL_SetHint("SDL_WINDOWS_DPI_SCALING", "0");
  // Default priority lets a value from the environment, or one set earlier at a higher priority,
  // stay in force.
  SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5", "1", SDL_HINT_DEFAULT);
  SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1", SDL_HINT_DEFAULT);
  SDL_SetHintWithPriority("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0", SDL_HINT_DEFAULT);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
    std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
    return false;
  }
  SDL_version v;
  SDL_GetVersion(&v);
  std::fprintf(stderr, "[launcher] SDL runtime %u.%u.%u (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  int logical_w = width, logical_h = height;
  launcher_usable_bounds(&logical_w, &logical_h);
  int w = logical_w, h = logical_h;
  const float forced = force_scale();
  // A forced scale starts from the requested size, not the shrunk one: 1100 at 1.5 opens 1650
  // wide. launcher_fit_window corrects this below from the logical size.
  if (forced > 0) {
    w = static_cast<int>(width * forced);
    h = static_cast<int>(height * forced);
  }
  p->hidden = std::getenv("LNG_SCRIPT") && std::getenv("LNG_TEST_HIDDEN");
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  flags |= p->hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  p->window = SDL_CreateWindow(title && *title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w,
                               h, flags);
  if (!p->window) {
    std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
    SDL_Quit();
    return false;
  }
  p->gl_context = SDL_GL_CreateContext(p->window);
  if (!p->gl_context) {
    std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
    SDL_DestroyWindow(p->window);
    p->window = nullptr;
    SDL_Quit();
    return false;
  }
  SDL_GL_MakeCurrent(p->window, p->gl_context);
  SDL_GL_SetSwapInterval(1);
  if (!p->hidden) SDL_RaiseWindow(p->window);
  // Must come before the fit, which multiplies by the pixels_per_unit measured here.
  launcher_display_scale(p);
  launcher_fit_window(p, logical_w, logical_h);
  launcher_boot_mark("lmk:platform_open:window+gl_ready");
  return true;
}

// The context goes before its window. Both pointers are cleared, so a second call skips them, and
// the GL attributes are reset while SDL's video is still up so that a later window does not
// inherit the 3.3 core request.
void platform_close(LauncherPlatform* p) {
  if (p->gl_context) SDL_GL_DeleteContext(p->gl_context);
  if (p->window) SDL_DestroyWindow(p->window);
  p->gl_context = nullptr;
  p->window = nullptr;
  SDL_GL_ResetAttributes();
  SDL_Quit();
}

void launcher_set_window_icon(LauncherPlatform* p, const char* path) {
  if (!p->window || !launcher_regular_file_readable(path)) return;
  int w = 0, h = 0, n = 0;
  stbi_uc* px = stbi_load(path, &w, &h, &n, 4);
  if (!px) return;
  // The surface borrows the decoded pixels instead of copying them, so px may be freed only after
  // the surface. The forced 4 channels make each row w * 4 bytes.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px, w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
  if (s) {
    SDL_SetWindowIcon(p->window, s);
    SDL_FreeSurface(s);
  }
  stbi_image_free(px);
}

// Rewrites ImGui's display size, framebuffer scale and mouse position in logical units. It has to
// run after the values it replaces are set and before ImGui::NewFrame reads them.
void ui_scale_mouse_fixup(LauncherPlatform* p) {
  if (p->pixels_per_unit == 1 || p->logical_width <= 0 || p->logical_height <= 0) return;
  ImGuiIO& io = ImGui::GetIO();
  if (SDL_GetWindowFlags(p->window) & SDL_WINDOW_MINIMIZED) {
    io.DisplaySize = ImVec2(0, 0);
    return;
  }
  io.DisplaySize = ImVec2(static_cast<float>(p->logical_width), static_cast<float>(p->logical_height));
  io.DisplayFramebufferScale = ImVec2(p->ui_scale, p->ui_scale);
  const char* driver = SDL_GetCurrentVideoDriver();
  static constexpr const char* kGlobalMouseDrivers[] = {"windows", "cocoa", "x11", "DIVE", "VMAN"};
  bool global_mouse = false;
  // Names are compared as prefixes, and a null driver matches none.
  for (const char* d : kGlobalMouseDrivers) global_mouse |= driver && std::strncmp(driver, d, std::strlen(d)) == 0;
  if (global_mouse && SDL_GetKeyboardFocus() == p->window) {
    int gx = 0, gy = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(p->window, &wx, &wy);
    // The difference is in window units: 300 from the window's edge at 1.5 becomes 200 logical
    // units.
    io.MousePos = ImVec2((gx - wx) / p->pixels_per_unit, (gy - wy) / p->pixels_per_unit);
  }
}

// Needs a current GL context. Every early return gives a zero texture, and a texture that was
// created belongs to the caller until ui_free_texture.
UiTexture ui_load_texture(const char* path, int tolerance) {
  UiTexture t{};
  int w = 0, h = 0, n = 0;
  // The size comes from the image header, so anything above 4096 * 4096 pixels is turned away
  // before it is decoded. The 64-bit product cannot overflow for two int sizes.
  if (!launcher_regular_file_readable(path) || !stbi_info(path, &w, &h, &n) || w <= 0 || h <= 0 ||
      static_cast<int64_t>(w) * h > 16777216)
    return t;
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  if (w > max_size || h > max_size) return t;
  stbi_uc* px = stbi_load(path, &w, &h, &n, 4);
  if (!px) return t;
  // A negative tolerance keeps the image as it is. Otherwise the top-left pixel is the key colour
  // and pixels near it become transparent, each channel compared on its own. With key 255,0,255
  // and tolerance 8, 250,5,249 is cleared and 240,0,255 stays.
  if (tolerance >= 0) {
    const stbi_uc kr = px[0], kg = px[1], kb = px[2];
    for (int64_t i = 0; i < static_cast<int64_t>(w) * h; ++i) {
      stbi_uc* q = px + i * 4;
      if (std::abs(q[0] - kr) <= tolerance && std::abs(q[1] - kg) <= tolerance && std::abs(q[2] - kb) <= tolerance)
        q[3] = 0;
    }
  }
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Clamping stops linear filtering from blending in the opposite edge of the image.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 0x812F);  // GL_CLAMP_TO_EDGE
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 0x812F);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
  stbi_image_free(px);
  return {id, w, h};
}

// Resets the record to zero, so freeing it twice or freeing a failed load does nothing.
void ui_free_texture(UiTexture* t) {
  if (t->id) {
    GLuint id = t->id;
    glDeleteTextures(1, &id);
  }
  *t = {};
}
