// The launcher's own view of the connected game controllers: enumerated every frame, new ones opened, departed
// ones closed, each with a stable identity.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "loomkit/input/input.h"

namespace {

// Keeps two tables in step: open_gamepads owns the SDL handles, and g_list holds the rows callers
// read. Each gamepads_refresh rebuilds the rows from nothing, finds or opens a slot for each by
// SDL instance id, copies the slot's identity into the row, then closes slots whose id has no row.
// A slot with a null handle is free. Handle lookups search the slots, not the rows, so a listed
// controller can still have no handle.
struct OpenGamepad {
  int32_t instance_id = 0;
  SDL_GameController* handle = nullptr;
  bool gyro_on = false;
  char identity[65] = "";
};

OpenGamepad open_gamepads[kGamepadMax];
GamepadEntry g_list[kGamepadMax];
int g_count = 0;

OpenGamepad* slot_of(int32_t instance_id) {
  // The handle test matters because a free slot also holds instance_id 0, an id SDL can give to a
  // real controller.
  for (OpenGamepad& s : open_gamepads)
    if (s.handle && s.instance_id == instance_id) return &s;
  return nullptr;
}

void close_slot(OpenGamepad& s) {
  // The sensor call needs an open handle, so it comes before the close; the reset then nulls the
  // handle, which frees the slot.
  if (s.gyro_on) SDL_GameControllerSetSensorEnabled(s.handle, SDL_SENSOR_GYRO, SDL_FALSE);
  SDL_GameControllerClose(s.handle);
  s = OpenGamepad{};
}

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

}  // namespace

bool gamepad_identity(char out[65], const char* guid, const char* path, const char* serial) {
  // Cleared first so that every false return leaves an empty text.
  out[0] = '\0';
  if (!guid || !*guid || std::strlen(guid) > 40) return false;
  const char* text = nullptr;
  char tag = 0;
  // A path without one of these prefixes, such as "/dev/input/event5", is passed over and the
  // serial is tried instead.
  if (path && (starts_with(path, "\\\\?\\") || starts_with(path, "\\\\.\\") || starts_with(path, "/dev/input/by-id/") ||
               starts_with(path, "/sys/devices/"))) {
    text = path;
    tag = 'p';
  } else if (serial && *serial) {
    text = serial;
    tag = 's';
  }
  if (!text || !*text || std::strlen(text) > 32768) return false;
  std::string bytes(guid);
  // The NUL and the tag keep the parts apart: the same text as a path and as a serial hashes
  // differently. Changing this layout changes every identity.
  bytes.push_back('\0');
  bytes.push_back(tag);
  bytes += text;
  uint8_t digest[32];
  hash_sha256(bytes.data(), bytes.size(), digest);
  // Each step writes two digits and a NUL that the next step overwrites; the last one fills
  // out[62] to out[64].
  for (int i = 0; i < 32; ++i) std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
  return true;
}

int gamepads_refresh(bool motion) {
  std::memset(g_list, 0, sizeof g_list);
  g_count = 0;
  // SDL reports failure as a negative number; no row is made then, and the last loop closes every
  // open slot.
  const int n = SDL_NumJoysticks();
  for (int i = 0; i < n && g_count < kGamepadMax; ++i) {
    if (!SDL_IsGameController(i)) continue;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    if (id < 0) continue;
    GamepadEntry& row = g_list[g_count++];
    row.instance_id = id;
    const char* name = SDL_GameControllerNameForIndex(i);
    label_copy(row.name, sizeof row.name, name && *name ? name : "Gamepad");
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), row.guid, sizeof row.guid);
    OpenGamepad* slot = slot_of(id);
    if (!slot) {
      for (OpenGamepad& s : open_gamepads)
        if (!s.handle) {
          slot = &s;
          break;
        }
      // Departed controllers are closed only after this loop, so a newcomer can find all eight
      // slots taken and has to wait for a later refresh.
      if (slot) {
        slot->handle = SDL_GameControllerOpen(i);
        if (!slot->handle) {
          slot = nullptr;  // tried again next frame
        } else {
          slot->instance_id = id;
          gamepad_identity(slot->identity, row.guid, SDL_GameControllerPath(slot->handle),
                           SDL_GameControllerGetSerial(slot->handle));
          char* mapping = SDL_GameControllerMapping(slot->handle);
          std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                       static_cast<unsigned>(id), row.name[0] ? row.name : "Gamepad",
                       row.guid[0] ? row.guid : "unknown", mapping ? mapping : "");
          SDL_free(mapping);
        }
      }
    }
    // The row stays listed, with an empty identity and no gyro reading.
    if (!slot) continue;
    if (motion) {
      if (!slot->gyro_on && SDL_GameControllerHasSensor(slot->handle, SDL_SENSOR_GYRO) &&
          SDL_GameControllerSetSensorEnabled(slot->handle, SDL_SENSOR_GYRO, SDL_TRUE) == 0)
        slot->gyro_on = true;
      float gyro[3];
      if (slot->gyro_on && SDL_GameControllerGetSensorData(slot->handle, SDL_SENSOR_GYRO, gyro, 3) == 0) {
        row.gyro_read = 1;
        row.gyro = gyro[2];
      }
    } else if (slot->gyro_on) {
      SDL_GameControllerSetSensorEnabled(slot->handle, SDL_SENSOR_GYRO, SDL_FALSE);
      slot->gyro_on = false;
    }
    std::memcpy(row.identity, slot->identity, sizeof row.identity);
  }
  // Must run after the rows are complete, since a slot without a matching row counts as departed.
  for (OpenGamepad& s : open_gamepads) {
    if (!s.handle) continue;
    bool listed = false;
    for (int k = 0; k < g_count; ++k) listed |= g_list[k].instance_id == s.instance_id;
    if (!listed) close_slot(s);
  }
  return g_count;
}

const GamepadEntry* gamepad_list() { return g_list; }
int gamepad_count() { return g_count; }

// Replaces only the rows; the open slots stay as they are. A count of 12 is cut to 8, and with 0
// or less `rows` is not read.
void gamepads_fixture(const GamepadEntry* rows, int count) {
  std::memset(g_list, 0, sizeof g_list);
  g_count = std::clamp(count, 0, kGamepadMax);
  if (g_count > 0) std::memcpy(g_list, rows, sizeof(GamepadEntry) * g_count);
}

// The handle stays owned by its slot: callers must not close it or keep it past a refresh that
// may.
_SDL_GameController* gamepad_slot_by_instance(int32_t instance_id) {
  OpenGamepad* s = slot_of(instance_id);
  return s ? s->handle : nullptr;
}

bool gamepad_is_released(int32_t instance_id) { return gamepad_released(gamepad_slot_by_instance(instance_id)); }

void gamepads_close_all() {
  for (OpenGamepad& s : open_gamepads)
    if (s.handle) close_slot(s);
  std::memset(g_list, 0, sizeof g_list);
  g_count = 0;
}
