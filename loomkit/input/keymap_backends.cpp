// Keymap backends: one adapter per console family through which profiles and pages read and write a player's keys.
#include <cstring>
#include <string>

#include "loomkit/input/input.h"
#include "loomkit/input/stores.h"

namespace {

// ---- genesis

const char* const kGenesisNames[] = {"up", "down", "left", "right", "a", "b", "c", "start", "x", "y", "z", "mode"};
// Columns follow kGenesisNames and the two rows are players 1 and 2. Column 7 is "start", so start
// defaults to 40 for player 1 and 229 for player 2. A change in the order of the names needs the
// same change in both rows.
constexpr int32_t kGenesisDefaults[2][12] = {{82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42},
                                             {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56}};

int32_t genesis_get(const KeymapBackend*, const char* path, int player, int input, int) {
  // The store has to be loaded before genesis_bindings() is read, or the caller would get whatever
  // the table held before the file was read.
  keybind_genesis_ensure_loaded(path);
  // An index outside the table yields 0 instead of a read past its end. The unnamed last argument
  // is the key slot, which has no meaning here because the backend has one key per input.
  if (player < 0 || player >= kGenesisPlayers || input < 0 || input >= kGenesisInputs) return 0;
  return genesis_bindings().keys[player][input];
}

int32_t genesis_default(const KeymapBackend*, int player, int input, int) {
  // The limit is 1 and not kGenesisPlayers because kGenesisDefaults has exactly two rows.
  if (player < 0 || player > 1 || input < 0 || input >= kGenesisInputs) return 0;
  return kGenesisDefaults[player][input];
}

// The caller must pass at least kGenesisInputs keys, in the order of kGenesisNames; the array
// carries no length to check.
void genesis_set_player(const KeymapBackend*, const char* path, int player, const int32_t* keys) {
  keybind_genesis_ensure_loaded(path);
  if (player < 0 || player >= kGenesisPlayers) return;
  for (int i = 0; i < kGenesisInputs; ++i) keybind_genesis_set_key(path, player, i, keys[i]);
}

// The numbers are players, inputs and keys per input, in that order. The last hook is null, so
// keymap_is_default compares this backend key by key through genesis_get and genesis_default.
const KeymapBackend kGenesisBackend = {"genesis", nullptr, nullptr, nullptr, 2, 12, 1, kGenesisNames,
                                       genesis_get, genesis_default, genesis_set_player, nullptr, nullptr,
                                       nullptr, nullptr, nullptr};

// ---- nes

const char* const kNesNames[] = {"up", "down", "left", "right", "a", "b", "start", "select"};

int32_t nes_get(const KeymapBackend*, const char* path, int player, int input, int) {
  keybind_nes_ensure_loaded(path);
  // The bounds match the player and input counts in kNesBackend. A change to one needs the other
  // changed too.
  if (player < 0 || player >= 4 || input < 0 || input >= 8) return 0;
  return nes_keybinds().keys[player][input];
}

int32_t nes_default(const KeymapBackend*, int player, int input, int) { return nes_default_key(player, input); }

// There is no load or range check here because nes_set_key does both. It also updates the ini file
// on each call, so one call here makes eight separate file updates for a valid player.
void nes_set_player(const KeymapBackend*, const char* path, int player, const int32_t* keys) {
  for (int i = 0; i < 8; ++i) nes_set_key(path, player, i, keys[i]);
}

// Four players are offered, but nes_default_key has keys for only the first two. Players 3 and 4
// therefore count as default when all their keys are 0.
const KeymapBackend kNesBackend = {"nes", nullptr, nullptr, nullptr, 4, 8, 1, kNesNames, nes_get, nes_default,
                                   nes_set_player, nullptr, nullptr, nullptr, nullptr, nullptr};

// ---- gb, gbc

int32_t gb_get(const KeymapBackend*, const char* path, int, int input, int slot) {
  gb_keys_ensure_loaded(path);
  // The player is not looked at, since the backend declares one player. Two keys per input are
  // allowed, hence slots 0 and 1.
  if (input < 0 || input >= 8 || slot < 0 || slot > 1) return 0;
  return gb_key_table().keys[input][slot];
}

int32_t gb_default(const KeymapBackend*, int, int input, int slot) { return gb_default_key(input, slot); }

void gb_set_player(const KeymapBackend*, const char* path, int, const int32_t* keys) { gb_set_all(path, keys); }

const char* const kGbNames[] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const KeymapBackend kGbBackend = {"gb", nullptr, nullptr, nullptr, 1, 8, 2, kGbNames, gb_get, gb_default,
                                  gb_set_player, nullptr, nullptr, nullptr, nullptr, nullptr};
// Only the id differs from kGbBackend. Both use the same functions, so a change to gb_get or
// gb_set_player affects both consoles.
const KeymapBackend kGbcBackend = {"gbc", nullptr, nullptr, nullptr, 1, 8, 2, kGbNames, gb_get, gb_default,
                                   gb_set_player, nullptr, nullptr, nullptr, nullptr, nullptr};

// ---- psx, ps2 (the two-key store)

int32_t keymap_psx_get(const KeymapBackend*, const char* path, int player, int input, int slot) {
  // Nothing is range-checked in these adapters; the store receives player, input and slot exactly
  // as the caller gave them.
  return twokey_get(path, player, input, slot);
}
int32_t keymap_psx_default(const KeymapBackend*, int player, int input, int slot) {
  return twokey_default(player, input, slot);
}
void keymap_psx_set_player(const KeymapBackend*, const char* path, int player, const int32_t* keys) {
  twokey_set_player(path, player, keys);
}
void keymap_psx_reset(const KeymapBackend*, const char* path, int player) { twokey_reset_player(path, player); }
int keymap_psx_save_profile(const KeymapBackend*, const char* path, int player, const char* file) {
  return twokey_save_profile(path, player, file);
}
int keymap_psx_load_profile(const KeymapBackend*, const char* path, int player, const char* file) {
  return twokey_load_profile(path, player, file);
}
int keymap_psx_profile_equals(const KeymapBackend*, const char* path, int player, const char* file) {
  return twokey_profile_equals(path, player, file);
}
// keymap_is_default prefers this hook to its own key-by-key comparison, so the two-key store
// decides what counts as default.
int keymap_psx_is_default(const KeymapBackend*, const char* path, int player) {
  return twokey_is_default(path, player);
}

// Initialisation is by position, so a field added to KeymapBackend anywhere but at the end shifts
// the values in each of these tables.
const KeymapBackend kPsxBackend = {"psx",
                                   "PALVEX_KEYBOARD_PROFILES_DIR",
                                   "palvex/keyboard-profiles",
                                   nullptr,
                                   5,
                                   24,
                                   2,
                                   ps_input_names,
                                   keymap_psx_get,
                                   keymap_psx_default,
                                   keymap_psx_set_player,
                                   keymap_psx_reset,
                                   keymap_psx_save_profile,
                                   keymap_psx_load_profile,
                                   keymap_psx_profile_equals,
                                   keymap_psx_is_default};
// Shares every function with kPsxBackend and differs in its id and in the two profile directory
// strings, which are null here.
const KeymapBackend kPs2Backend = {"ps2",
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   5,
                                   24,
                                   2,
                                   ps_input_names,
                                   keymap_psx_get,
                                   keymap_psx_default,
                                   keymap_psx_set_player,
                                   keymap_psx_reset,
                                   keymap_psx_save_profile,
                                   keymap_psx_load_profile,
                                   keymap_psx_profile_equals,
                                   keymap_psx_is_default};

// ---- names made from a console's buttons (n64 and generic): letters and digits lower-cased, others "_"

struct NameCache {
  // Kept only to recognise the same button array by address on the next call. Text changed in
  // place behind the same pointer and count would not be noticed.
  const char* const* buttons = nullptr;
  // Starts at -1 so that the first call never matches, not even one with a null array and a count
  // of 0.
  int count = -1;
  char names[32][24];
  // Each entry points into this object's own names array, so a copied NameCache would still point
  // at the original's text.
  const char* pointers[32];
};

const char* const* names_from_buttons(NameCache& cache, const char* const* buttons, int count) {
  // A hit returns the same pointers with the text untouched, so names handed out earlier stay
  // valid while the console does not change.
  if (cache.buttons == buttons && cache.count == count) return cache.pointers;
  cache.buttons = buttons;
  cache.count = count;
  // All 32 entries are filled even when there are fewer buttons, so a backend whose input count
  // exceeds the button count still finds a name for each input. "C-Up" becomes "c_up", and a null
  // button at index 5 becomes "button5". Names stop at 23 characters to leave room for the
  // terminator.
  for (int i = 0; i < 32; ++i) {
    std::string name;
    if (i < count && buttons && buttons[i])
      for (const char* c = buttons[i]; *c && name.size() < 23; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? static_cast<char>(std::tolower(*c)) : '_';
    if (name.empty()) name = "button" + std::to_string(i);
    label_copy(cache.names[i], sizeof cache.names[i], name);
    cache.pointers[i] = cache.names[i];
  }
  return cache.pointers;
}

// ---- n64 (the keyboard device of input.cfg)

int32_t n64_get(const KeymapBackend*, const char* path, int, int input, int slot) {
  input_cfg_ensure_loaded(path);
  if (input < 0 || input >= 18 || slot < 0 || slot > 1) return 0;
  // Device 0 is read whatever player was asked for, so the four players the n64 backend declares
  // all see the same keys.
  const InputCfgSlot& s = input_cfg_table().slots[0][input][slot];
  // Slots of another kind or without a positive value are reported as 0, the same value
  // n64_default gives for them, so the two can be compared directly.
  return s.kind == 1 && s.value > 0 ? s.value : 0;
}

int32_t n64_default(const KeymapBackend*, int, int input, int slot) {
  if (input < 0 || input >= 18 || slot < 0 || slot > 1) return 0;
  const InputCfgSlot& s = input_cfg_default(0, input, slot);
  return s.kind == 1 && s.value > 0 ? s.value : 0;
}

void n64_set_player(const KeymapBackend*, const char* path, int, const int32_t* keys) {
  input_cfg_ensure_loaded(path);
  for (int i = 0; i < 18; ++i)
    for (int slot = 0; slot < 2; ++slot) {
      // The array is flat, with two keys per input: input 3, slot 1 is keys[7]. The caller must
      // supply 36 entries.
      const int32_t key = keys[i * 2 + slot];
      // A key of 0 or less is stored as kind 0 with value -1, which n64_get reads back as 0.
      input_cfg_set(path, 0, i, slot, key > 0 ? 1 : 0, key > 0 ? key : -1);
    }
}

// ---- generic (the Controller Keybinds table)

constexpr int32_t kRows3do[] = {8, 9, 10, 11, 0, 1, 2, 4, 5, 6, 7};
// Maps a console's input number to a row of the shared table. Input 6 lands on row 4 because rows
// 2 and 3 are left out; kRows3do leaves out only row 3.
constexpr int32_t kRowsGba[] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
constexpr int32_t kRowsOther[] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};

// Any player outside 1 to 7 falls back to table 0, so a bad number edits or reads player 0 rather
// than being refused.
int generic_player(int player) { return player >= 1 && player <= 7 ? player : 0; }

// The path is ignored because the shared table is already in memory. The input is checked against
// b->inputs first, which also keeps the input_rows lookup within its array.
int32_t generic_get(const KeymapBackend* b, const char* path, int player, int input, int) {
  if (input < 0 || input >= b->inputs) return 0;
  const int32_t row = b->input_rows[input];
  if (row < 0 || row > 15) return 0;
  return controller_keybinds().keys[generic_player(player)][row];
}

int32_t generic_default(const KeymapBackend* b, int player, int input, int) {
  if (input < 0 || input >= b->inputs) return 0;
  const int32_t row = b->input_rows[input];
  if (row < 0 || row > 15) return 0;
  return controller_keybinds_default(generic_player(player), row);
}

void generic_set_player(const KeymapBackend* b, const char* path, int player, const int32_t* keys) {
  for (int i = 0; i < b->inputs; ++i) {
    const int32_t row = b->input_rows[i];
    if (row >= 0 && row <= 15) controller_keybinds().keys[generic_player(player)][row] = keys[i];
  }
  // Saved once after the loop, so one edit of a whole player costs one write.
  controller_keybinds_save();
}

}  // namespace

// Returns null for a console without a key, for one whose host manages the bindings, and for an
// unknown console without buttons. In those cases path is left unchanged.
const KeymapBackend* keymap_backend_for_console(const KeymapConsole& console, std::string* path) {
  if (!console.key || console.host_managed_bindings) return nullptr;
  const std::string key = console.key;
  const bool host_path = console.binding_path && *console.binding_path;
  const auto take = [&](const KeymapBackend* b, const char* fallback) {
    // A non-empty binding path from the host wins over the runner's usual file name. The path may
    // be null when the caller wants only the backend.
    if (path) *path = host_path ? console.binding_path : fallback;
    return b;
  };
  if (key == "psx") return take(&kPsxBackend, "keybinds.ini");
  if (key == "ps2") return take(&kPs2Backend, "keybinds.ini");
  if (key == "nes") return take(&kNesBackend, "keybinds.ini");
  if (key == "genesis") return take(&kGenesisBackend, "settings.ini");
  if (key == "gb") return take(&kGbBackend, "runtime_prefs.ini");
  if (key == "gbc") return take(&kGbcBackend, "runtime_prefs.ini");
  if (key == "n64") {
    static NameCache cache;
    static KeymapBackend n64;
    // Rebuilt on each call because the names depend on the console passed in. It has its own
    // cache, so generic consoles cannot overwrite these names.
    n64 = {"n64", nullptr, nullptr, nullptr, 4, 18, 2,
           names_from_buttons(cache, console.buttons, console.button_count), n64_get, n64_default,
           n64_set_player, nullptr, nullptr, nullptr, nullptr, nullptr};
    return take(&n64, "input.cfg");
  }
  if (!console.buttons || console.button_count <= 0) return nullptr;
  static NameCache cache;
  // One object serves all generic consoles. A pointer returned for one console describes the next
  // one as soon as this function is called for it, so callers should not keep it across consoles.
  static KeymapBackend generic;
  static std::string generic_key;
  // generic.key will point into this static string, so it has to be assigned before c_str() is
  // taken and must outlive the call.
  generic_key = key;
  // The limits are the lengths of the three row arrays. They cap the input count, so a 3do console
  // listing 14 buttons gets 11 inputs and input_rows is never read past its end.
  const int limit = key == "3do" ? 11 : key == "gba" ? 10 : 12;
  generic = {generic_key.c_str(), nullptr, nullptr,
             key == "3do" ? kRows3do : key == "gba" ? kRowsGba : kRowsOther,
             8, console.button_count < limit ? console.button_count : limit, 1,
             names_from_buttons(cache, console.buttons, console.button_count), generic_get, generic_default,
             generic_set_player, nullptr, nullptr, nullptr, nullptr, nullptr};
  return take(&generic, "keybinds.ini");
}

int keymap_is_default(const KeymapBackend* b, const char* path, int player) {
  if (!b) return 0;
  if (b->current_equals_defaults) return b->current_equals_defaults(b, path, player);
  // Backends without the hook are compared slot by slot. This works only while get_key and
  // default_key use the same value for an unbound key.
  for (int i = 0; i < b->inputs; ++i)
    for (int s = 0; s < b->keys_per_input; ++s)
      if (b->get_key(b, path, player, i, s) != b->default_key(b, player, i, s)) return 0;
  return 1;
}

uint32_t keymap_keys_hash(const KeymapBackend* b, const char* path, int player) {
  if (!b || player < 0 || player >= b->players) return 0;
  // This is 32-bit FNV-1a over the keys in input and slot order. Moving a key to another input
  // changes the byte sequence, and so normally the hash.
  uint32_t h = 0x811C9DC5u;
  for (int i = 0; i < b->inputs; ++i)
    for (int s = 0; s < b->keys_per_input; ++s) {
      const uint32_t k = static_cast<uint32_t>(b->get_key(b, path, player, i, s));
      // Bytes are taken from the lowest up by shifting, so the result does not depend on the
      // machine's byte order.
      for (int byte = 0; byte < 4; ++byte) h = (h ^ ((k >> (8 * byte)) & 0xFF)) * 16777619u;
    }
  return h;
}
