// An SDL virtual game controller with the standard six axes and fifteen buttons (button i is SDL's game-controller
// button i).
#pragma once
#include <SDL.h>

// Its device index, -1 when it cannot be made. update, when given, is called with user at every pump of events,
// on the thread that pumps them.
inline int virtual_pad_attach(const char* name, void(SDLCALL* update)(void*) = nullptr, void* user = nullptr) {
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  d.naxes = 6;
  d.nbuttons = 15;
  d.name = name;
  d.Update = update;
  d.userdata = user;
  return SDL_JoystickAttachVirtualEx(&d);
}
