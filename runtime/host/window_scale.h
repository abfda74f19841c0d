// The window scale the display can hold.
#pragma once
#include <string>

struct SDL_Window;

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
