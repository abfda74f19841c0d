// The window scale the display can hold: the largest whole scale of 320 x 224 that fits its usable area, and the
// window kept inside that area.
#include "host/window_scale.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

// Works out which whole multiple of 320 x 224 a display can hold, and keeps the window on that
// display. host_window_scale_for_display reads the usable area and has host_fit_window_scale step
// the request down to it; the WindowScaleFit it returns is what the repositioning and the notice
// text work from. A size of 0 stands for an unknown area: a request of 1 or more is then kept and
// the window is not moved.
int host_fit_window_scale(int requested, int usable_w, int usable_h) {
  if (requested < 1) return 1;
  if (usable_w <= 0 || usable_h <= 0) return requested;
  // With 5 requested on 1366 x 728, scale 5 is too wide (1600), 4 too high (896) and 3 fits (960 x
  // 672).
  int scale = requested;
  while (scale > 1 && (320 * scale > usable_w || 224 * scale > usable_h)) --scale;
  return scale;
}

void host_window_keep_inside(SDL_Window* window, const WindowScaleFit& fit) {
  if (!window || fit.usable_w <= 0 || fit.usable_h <= 0) return;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &w, &h);
  const auto inside = [](int at, int size, int from, int room) {
    // The near edge is applied last, so it wins for an oversized window: at 50, size 1000, room
    // 800 from 0 gives -200, then 0.
    return std::max(from, std::min(at, from + room - size));
  };
  const int nx = inside(x, w, fit.usable_x, fit.usable_w), ny = inside(y, h, fit.usable_y, fit.usable_h);
  if (nx != x || ny != y) SDL_SetWindowPosition(window, nx, ny);
}

void host_window_scale_unfit(int requested, const WindowScaleFit& fit, std::string* title, std::string* detail) {
  std::fprintf(stderr, "[VIDEO] window scale %d does not fit the display (%dx%d); using %d\n", requested, fit.usable_w,
               fit.usable_h, fit.scale);
  char text[120];
  std::snprintf(text, sizeof text, "Window scale %d does not fit", requested);
  *title = text;
  if (320 * fit.scale <= fit.usable_w && 224 * fit.scale <= fit.usable_h)
    std::snprintf(text, sizeof text, "The display's %dx%d holds scale %d (%dx%d); using it.", fit.usable_w,
                  fit.usable_h, fit.scale, 320 * fit.scale, 224 * fit.scale);
  else  // not even the smallest scale fits: it is used all the same
    std::snprintf(text, sizeof text, "The display's %dx%d is smaller than scale %d (%dx%d); using it.", fit.usable_w,
                  fit.usable_h, fit.scale, 320 * fit.scale, 224 * fit.scale);
  *detail = text;
}

WindowScaleFit host_window_scale_for_display(SDL_Window* window, int requested) {
  WindowScaleFit fit{requested, 0, 0, 0, 0};
  const int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
  SDL_Rect usable{};
  if (display >= 0 && SDL_GetDisplayUsableBounds(display, &usable) == 0) {
    fit.usable_x = usable.x;
    fit.usable_y = usable.y;
    fit.usable_w = usable.w;
    fit.usable_h = usable.h;
  }
  fit.scale = host_fit_window_scale(requested, fit.usable_w, fit.usable_h);
  return fit;
}
