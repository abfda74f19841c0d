// Putting the frame in the window: straight into a software renderer's window surface when the logical size
// is at an exact whole scale, else through the streaming texture and the renderer's copy.
#pragma once
#include <cstdint>
#include <string>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;

// One frame to show: opaque 32-bit pixels, pitch in bytes.
struct HostFrame {
  const uint32_t* pixels;
  int32_t pitch;
  int32_t width;
  int32_t height;
};

// Whether the frame can go straight into the window surface: the software renderer with the logical size
// at an exact whole scale over its output, a nearest copy of the frame over all of it in the texture's format.
bool host_present_direct_fits(SDL_Renderer* renderer, SDL_Texture* texture, bool texture_linear,
                              const HostFrame& frame);

// Writes the frame over the whole window surface as the renderer's copy would (the renderer draws on top of it
// until its present); false when the surface could not be written.
bool host_present_direct(SDL_Renderer* renderer, const HostFrame& frame);

// Hands the frame to the texture and copies it over the output (the caller clears what it leaves uncovered).
void host_present_texture(SDL_Renderer* renderer, SDL_Texture* texture, bool texture_linear, const HostFrame& frame);

// The texture brought up to the last frame shown straight in the window, before other code copies it.
void host_present_texture_sync(SDL_Texture* texture, bool texture_linear);

// Nearest stretch of src_w x src_h pixels onto dst_w x dst_h with the software renderer's sampling: source
// column (inc / 2 + x * inc) >> 16 for inc = (src_w << 16) / dst_w, rows alike.
void host_stretch_copy(const uint32_t* src, int32_t src_pitch, int32_t src_w, int32_t src_h, uint32_t* dst,
                       int32_t dst_pitch, int32_t dst_w, int32_t dst_h);

// Window scale: the largest of 1..requested whose 320 x 224 multiple fits a usable area of usable_w x usable_h
// (1 when none does; the requested scale when the area is unknown, 0 or less).
int host_fit_window_scale(int requested, int usable_w, int usable_h);
// What a requested scale becomes on a display (the window's, or display 0 before there is a window).
struct WindowScaleFit {
  int scale;               // the scale to use
  int usable_x, usable_y;  // the display's usable area: its top-left corner
  int usable_w, usable_h;  // and its size (0 when unknown)
};
WindowScaleFit host_window_scale_for_display(SDL_Window* window, int requested);
// A window that hangs off the display's usable area after a resize is moved back inside it.
void host_window_keep_inside(SDL_Window* window, const WindowScaleFit& fit);
// A requested scale the display cannot hold: its line on standard error, and the title and detail of its notice.
void host_window_scale_unfit(int requested, const WindowScaleFit& fit, std::string* title, std::string* detail);
