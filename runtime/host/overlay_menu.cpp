// Settings overlay model: the built item list, categories and nested groups, navigation and activation.
#include <cstdio>
#include <cstring>
#include <new>

#include "host/overlay.h"

namespace {

// Builds the settings overlay's list of items and keeps the navigation state over it: the selected
// category, the path of nested groups, the current row and any pending confirmation. Construction
// turns a table of standard items plus the host's extras into one flat list, and categories are
// collected from the first component of each item's group. Nothing stores a tree: every view is
// recomputed by matching group strings against the current category and path, so row numbers mean
// something only for that view. Input moves through the state or activates a row, and activation
// reads and writes values through the host's callbacks. The item list must not change after
// creation, because pending confirmations and saved rows are kept as indices.
constexpr const char* kFullscreenLabels[] = {"Windowed", "Borderless", "Exclusive"};
constexpr const char* kTextureFilterLabels[] = {"Nearest", "Linear"};
constexpr const char* kFmvFilterLabels[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};
constexpr const char* kDefaultViewLabels[] = {"Native", "16:9 fixed", "Adaptive"};

// Template for one built-in item. Several entries may share a flag, as the two kStdMenuLook rows
// do, so one bit can produce more than one item. A null confirm lets an action run on the first
// press.
struct StandardItem {
  uint64_t flag;
  const char* key;
  const char* group;
  const char* title;
  const char* help;
  int32_t kind;
  int32_t minimum, maximum, step;  // maximum -1: window-scale maximum, -2 resolution, -3 state slot
  const char* const* labels;
  uint64_t label_count;
  const char* confirm;
};

// Limits that depend on the host's description cannot sit in a constant table, so these negative
// markers hold their place until menu_build_settings replaces them. A real maximum in the table
// must therefore not be -1, -2 or -3.
constexpr int32_t kMaxWindowScale = -1, kMaxResolution = -2, kMaxStateSlot = -3;

// In the order they are generated.
constexpr StandardItem kStandard[] = {
    {kStdFullscreen, "display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.",
     kItemChoice, 0, 2, 1, kFullscreenLabels, 3, nullptr},
    {kStdWindowScale, "display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.",
     kItemRange, 1, kMaxWindowScale, 1, nullptr, 0, nullptr},
    {kStdViewMode, "display.view_mode", "Display", "View mode", "Native, fixed widescreen, or live window aspect.",
     kItemChoice, 0, 0, 1, nullptr, 0, nullptr},
    {kStdWidescreenHud, "display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.",
     kItemToggle, 0, 1, 1, nullptr, 0, nullptr},
    {kStdMenuLook, "display.menu_dim", "Display", "Game dimming", "How dark the game gets behind a menu.", kItemRange,
     0, 100, 10, nullptr, 0, nullptr},
    {kStdMenuLook, "display.menu_opacity", "Display", "Menu opacity", "How solid the menus' backgrounds are.",
     kItemRange, 0, 100, 10, nullptr, 0, nullptr},
    {kStdIntegerScale, "graphics.integer_scale", "Graphics", "Integer scaling",
     "Snap output to whole native-pixel multiples.", kItemToggle, 0, 1, 1, nullptr, 0, nullptr},
    {kStdLinearFilter, "graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.",
     kItemToggle, 0, 1, 1, nullptr, 0, nullptr},
    {kStdTextureFilter, "graphics.texture_filter", "Graphics", "Texture filtering",
     "Choose nearest or linear sampling.", kItemChoice, 0, 1, 1, kTextureFilterLabels, 2, nullptr},
    {kStdFmvFilter, "graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.",
     kItemChoice, 0, 3, 1, kFmvFilterLabels, 4, nullptr},
    {kStdResolutionScale, "graphics.resolution_scale", "Graphics", "Resolution scale",
     "Set the internal rendering resolution.", kItemRange, 1, kMaxResolution, 1, nullptr, 0, nullptr},
    {kStdColorCorrection, "graphics.color_correction", "Graphics", "Color correction",
     "Use display-aware handheld color correction.", kItemToggle, 0, 1, 1, nullptr, 0, nullptr},
    {kStdLcdGhosting, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.",
     kItemToggle, 0, 1, 1, nullptr, 0, nullptr},
    {kStdAudioEnabled, "audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", kItemToggle, 0, 1, 1,
     nullptr, 0, nullptr},
    {kStdVolume, "audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", kItemRange, 0, 100, 5, nullptr,
     0, nullptr},
    {kStdResume, "system.resume", "System", "Resume game", "Close settings and return to the game.", kItemAction, 0,
     0, 0, nullptr, 0, nullptr},
    {kStdStateSlot, "system.state_slot", "System", "State slot", "The slot Save state and Load state use.",
     kItemRange, 1, kMaxStateSlot, 1, nullptr, 0, nullptr},
    {kStdSaveState, "system.save_state", "System", "Save state", "Save the current state.", kItemAction, 0, 0, 0,
     nullptr, 0, nullptr},
    {kStdLoadState, "system.load_state", "System", "Load state", "Load the current state slot.", kItemAction, 0, 0,
     0, nullptr, 0, nullptr},
    {kStdPauseInMenu, "system.pause_in_menu", "System", "Pause in menu", "Hold the game while a menu is open.",
     kItemToggle, 0, 1, 1, nullptr, 0, nullptr},
    {kStdReset, "system.reset", "System", "Reset game", "Reset the emulated machine.", kItemAction, 0, 0, 0, nullptr,
     0, nullptr},
    {kStdReturnToLauncher, "system.return_to_launcher", "System", "Return to launcher",
     "Close the game, open the launcher. Press twice.", kItemAction, 0, 0, 0, nullptr, 0,
     "Press again for the launcher"},
    {kStdQuit, "system.quit", "System", "Quit game", "Close the game. Press twice.", kItemAction, 0, 0, 0, nullptr, 0,
     "Press again to quit"},
};

constexpr const char* kDefaultGroup = "Settings";

// The item's group, "Settings" when empty; none when it begins with "/" or holds an empty component.
const char* valid_group(const SettingsMenuItem& item) {
  const char* g = item.group && *item.group ? item.group : kDefaultGroup;
  if (g[0] == '/') return nullptr;
  // Rejects "Graphics//Blur" and "Graphics/" alike. An item refused here gets no category and
  // matches no view, so it stays in the list without ever being shown.
  for (const char* p = g; *p; ++p)
    if (*p == '/' && (p[1] == '/' || p[1] == '\0')) return nullptr;
  return g;
}

// The current view's prefix: category, plus "/" and the path.
std::string view_prefix(const SettingsMenu* m) {
  // Needs at least one category. menu_create refuses to build a menu without one, and menu_item_at
  // checks again before calling.
  std::string prefix = m->categories[static_cast<size_t>(m->category)];
  if (m->path[0]) prefix += std::string("/") + m->path;
  return prefix;
}

// Row of item i in the view with the given prefix: 1 an item row, 2 a subgroup row (name and length out),
// 0 none.
int row_kind(const SettingsMenuItem& item, const std::string& prefix, const char** name, size_t* length) {
  // With prefix "Graphics", a group of "Graphics" is an item row, "Graphics/Blur/Fine" is a
  // subgroup row named "Blur" of length 4, and "GraphicsX" is no row because the match has to end
  // at a component boundary. The name points into the group string and is not terminated at its
  // length, so callers must use the length.
  const char* g = valid_group(item);
  if (!g) return 0;
  const size_t n = prefix.size();
  if (std::strncmp(g, prefix.c_str(), n) != 0) return 0;
  if (g[n] == '\0') return 1;
  if (g[n] != '/' || g[n + 1] == '\0') return 0;
  *name = g + n + 1;
  const char* slash = std::strchr(*name, '/');
  *length = slash ? static_cast<size_t>(slash - *name) : std::strlen(*name);
  return 2;
}

void open_state(SettingsMenu* m, int open) {
  if (m->desc.open_state) m->desc.open_state(m->desc.user, open);
}

// Resets the navigation state before telling the host, so the callback already sees a closed menu.
// A status line is wiped only when it belongs to a pending confirmation, and dropping that
// confirmation means a reopened menu asks again. The category is left alone.
void menu_close(SettingsMenu* m) {
  m->text_entry = false;
  if (m->awaiting >= 0) {
    m->status[0] = '\0';
    m->status_frames = 0;
    m->awaiting = -1;
  }
  m->in_category = false;
  m->open = false;
  m->path[0] = '\0';
  m->depth = 0;
  m->notice_title[0] = m->notice_body[0] = '\0';
  open_state(m, 0);
}

// Counts categories at the top level and the rows of the current view inside one.
int row_count(const SettingsMenu* m) {
  return m->in_category ? menu_item_at(m, -1, nullptr, nullptr, nullptr) : static_cast<int>(m->categories.size());
}

// Acts on the current row. Accept arrives with direction +1, so on a toggle, range or choice it
// does the same as Right, while groups, actions and text items respond to accept alone and ignore
// held keys.
void menu_activate_item(SettingsMenu* m, int direction, bool accept, bool repeat) {
  const SettingsMenuItem* item = nullptr;
  const char* sub = nullptr;
  size_t sub_len = 0;
  if (menu_item_at(m, m->row, &item, &sub, &sub_len) < 0) return;
  if (!item) {
    if (accept && !repeat) menu_enter_group(m, m->row);
    return;
  }
  if (!menu_item_available(m, item)) return;
  // The confirm texts are matched by position, so the item pointer has to point into m->items, as
  // those from menu_item_at do.
  const int index = static_cast<int>(item - m->items.data());
  const SettingsOverlayDesc& d = m->desc;
  if (item->kind == kItemAction) {
    if (!accept || repeat || !d.action) return;
    // The confirm list is either empty or exactly as long as the item list, which makes this index
    // valid.
    const char* confirm = m->confirm.empty() ? nullptr : m->confirm[static_cast<size_t>(index)];
    // The first press shows the prompt for 180 frames and remembers the item. A second press runs
    // the action only if it is on the same item while the status still has frames left; otherwise
    // it counts as a first press again.
    if (confirm && !(m->awaiting == index && m->status_frames > 0)) {
      menu_set_status(m, confirm, 180);
      m->awaiting = index;
      return;
    }
    // Cleared before the callback, so the next activation has to be confirmed afresh whether or
    // not the action succeeds.
    m->awaiting = -1;
    if (d.action(d.user, item)) menu_set_status(m, "Done", 90);
    return;
  }
  if (item->kind == kItemText) {
    if (!accept || repeat) return;
    m->text_buffer[0] = '\0';
    // A missing or failing callback leaves an empty buffer, discarding anything partly written,
    // and text entry starts all the same.
    if (!d.text || !d.text(d.user, item, m->text_buffer, sizeof m->text_buffer)) m->text_buffer[0] = '\0';
    m->text_entry = true;
    return;
  }
  if (!d.set || !d.get) return;
  int32_t g = 0;
  if (!d.get(d.user, item, &g)) return;
  int32_t value = g;
  if (item->kind == kItemToggle) {
    if (repeat) return;
    value = g ? 0 : 1;
  } else if (item->kind == kItemRange) {
    // A step below 1 is treated as 1 so the value can still move. The result is clamped instead of
    // wrapped: volume 98 with step 5 gives 103 and is stored as 100. That is why held keys are
    // accepted here.
    const int32_t step = item->step < 1 ? 1 : item->step;
    value = direction < 0 ? g - step : g + step;
    if (value < item->minimum) value = item->minimum;
    if (value > item->maximum) value = item->maximum;
  } else if (item->kind == kItemChoice) {
    // A choice wraps around, so a held key would cycle it (the window in and out of fullscreen): press only.
    if (repeat) return;
    // An explicit count takes priority over the minimum to maximum span. The span is computed in
    // 64 bits so that extreme limits cannot overflow.
    const int64_t n = item->choice_count ? static_cast<int64_t>(item->choice_count)
                                         : static_cast<int64_t>(item->maximum) - item->minimum + 1;
    if (n <= 0) return;
    if (item->choice_values) {
      // A current value missing from the list is treated as the first entry. With values 0 and 2
      // and a current value of 2, Right computes (1 + 1) % 2 = 0 and selects value 0.
      int64_t at = 0;
      for (int64_t i = 0; i < n; ++i) {
        if (item->choice_values[i] == g) {
          at = i;
          break;
        }
      }
      value = item->choice_values[(at + (direction < 0 ? n - 1 : 1)) % n];
    } else {
      // Works on the offset from the minimum. For the range 0 to 2, Left from 0 gives (0 + 3 - 1)
      // % 3 = 2.
      const int64_t off = static_cast<int64_t>(g) - item->minimum;
      const int64_t next = direction < 0 ? (off + n - 1) % n : (off + 1) % n;
      // The remainder is negative when the current value lies well below the minimum. With minimum
      // 0, three choices and a value of -5, Right gives -4 % 3 = -1, which becomes 2 here.
      value = static_cast<int32_t>(item->minimum + (next < 0 ? next + n : next));
    }
  } else {
    return;
  }
  // An unchanged value, such as a range already at its limit, ends here without a write, a save or
  // a message. The same holds when the host refuses the new value.
  if (value == g || !d.set(d.user, item, value, g)) return;
  menu_set_status(m, "Saved", 90);
  m->awaiting = -1;
  if (d.save) d.save(d.user);
}

}  // namespace

// Generates the standard items selected by the flags in table order, then appends the host's
// extras, so standard categories come first. Returns null when memory runs out or menu_create
// refuses the list.
SettingsMenu* menu_build_settings(const SettingsOverlayDesc& desc) {
  std::vector<SettingsMenuItem> items;
  std::vector<const char*> confirm, view_labels;
  std::vector<int32_t> view_values;
  try {
    const uint64_t flags = desc.standard_items;
    // The confirm list is built only if one of the two actions that carry a prompt is present.
    // From then on each item pushed must push an entry too, null included, to keep the positions
    // aligned.
    const bool confirms = (flags & (kStdReturnToLauncher | kStdQuit)) != 0;
    if (flags & kStdViewMode) {
      // The first view mode is always offered, the other two only when their bit is set. Flags of
      // 4 give the values 0 and 2, which is why the values need a list of their own.
      view_labels.push_back(desc.view_mode_labels[0] ? desc.view_mode_labels[0] : kDefaultViewLabels[0]);
      view_values.push_back(0);
      for (int k = 1; k < 3; ++k) {
        if (!(desc.view_mode_flags & (1u << k))) continue;
        view_labels.push_back(desc.view_mode_labels[k] ? desc.view_mode_labels[k] : kDefaultViewLabels[k]);
        view_values.push_back(k);
      }
    }
    for (const StandardItem& s : kStandard) {
      if (!(flags & s.flag)) continue;
      SettingsMenuItem it{s.key, s.group, s.title, s.help, s.kind, s.minimum, s.maximum, s.step,
                          s.labels, s.label_count, nullptr};
      if (s.kind == kItemAction) it.minimum = it.maximum = it.step = 0;
      // A host limit of zero or less selects the built-in default.
      if (s.maximum == kMaxWindowScale) it.maximum = desc.window_scale_max > 0 ? desc.window_scale_max : 8;
      if (s.maximum == kMaxResolution) it.maximum = desc.resolution_scale_max > 0 ? desc.resolution_scale_max : 8;
      if (s.maximum == kMaxStateSlot) it.maximum = desc.state_slot_max > 0 ? desc.state_slot_max : 10;
      if (s.flag == kStdViewMode) {
        // Both vectors are already complete at this point. Growing them later could move their
        // buffers and leave these pointers dangling.
        it.choice_labels = view_labels.data();
        it.choice_count = view_labels.size();
        it.choice_values = view_values.data();
        it.maximum = view_values.back();
      }
      items.push_back(it);
      if (confirms) confirm.push_back(s.confirm);
    }
    for (uint64_t i = 0; i < desc.extra_count; ++i) {
      items.push_back(desc.extra_items[i]);
      if (confirms) confirm.push_back(nullptr);
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  SettingsMenu* m = menu_create(desc, std::move(items));
  if (!m) return nullptr;
  // The vectors' buffers move with them, so the items' pointers into them stay valid.
  m->view_labels = std::move(view_labels);
  m->view_values = std::move(view_values);
  m->confirm = std::move(confirm);
  return m;
}

// Takes ownership of the items and returns null for an empty list, for failed allocation, or when
// no item has a valid group. The caller releases the result with menu_free.
SettingsMenu* menu_create(const SettingsOverlayDesc& desc, std::vector<SettingsMenuItem> items) {
  if (items.empty()) return nullptr;
  SettingsMenu* m = new (std::nothrow) SettingsMenu{};
  if (!m) return nullptr;
  try {
    m->desc = desc;
    m->items = std::move(items);
    // The copied description still points at the caller's array, so it is redirected to the menu's
    // own list. This has to follow the move that fills that list.
    m->desc.items = m->items.data();
    m->desc.item_count = m->items.size();
    m->dimming = 150.0f / 255.0f;
    m->opacity = 1.0f;
    m->awaiting = -1;
    for (const SettingsMenuItem& it : m->items) {
      const char* g = valid_group(it);
      if (!g) continue;
      const char* slash = std::strchr(g, '/');
      std::string name = slash ? std::string(g, slash) : std::string(g);
      bool known = false;
      // Categories are kept in order of first appearance, and a linear search drops duplicates.
      for (const std::string& c : m->categories) known = known || c == name;
      if (!known) m->categories.push_back(name);
    }
  } catch (const std::bad_alloc&) {
    delete m;
    return nullptr;
  }
  if (m->categories.empty()) {
    delete m;
    return nullptr;
  }
  return m;
}

void menu_free(SettingsMenu* menu) { delete menu; }

// Starts at the category list. The selected category is not reset, so the menu reopens on the one
// used last.
void menu_open(SettingsMenu* m) {
  if (!m) return;
  m->in_category = false;
  m->row = 0;
  m->path[0] = '\0';
  m->depth = 0;
  m->open = true;
  open_state(m, 1);
}

// Numbers the rows of the current view in item order. With n of -1 no row matches and the total is
// returned; any other n out of range gives -1. On success exactly one of item and subgroup is set
// to non-null, and each output pointer may be null if the caller does not need it.
int menu_item_at(const SettingsMenu* m, int n, const SettingsMenuItem** item, const char** subgroup,
                 size_t* name_length) {
  if (!m || m->categories.empty()) return -1;
  const std::string prefix = view_prefix(m);
  int rows = 0;
  for (size_t i = 0; i < m->items.size(); ++i) {
    const char* name = nullptr;
    size_t len = 0;
    const int kind = row_kind(m->items[i], prefix, &name, &len);
    if (kind == 0) continue;
    if (kind == 2) {
      bool seen = false;
      // A subgroup gets one row, at the place of the first item that belongs to it. For the groups
      // "Graphics/Blur", "Graphics", "Graphics/Blur", row 0 is the subgroup, row 1 the item, and
      // the third entry adds nothing.
      for (size_t j = 0; j < i && !seen; ++j) {
        const char* other = nullptr;
        size_t other_len = 0;
        seen = row_kind(m->items[j], prefix, &other, &other_len) == 2 && other_len == len &&
               std::strncmp(other, name, len) == 0;
      }
      if (seen) continue;
    }
    if (rows == n) {
      if (item) *item = kind == 1 ? &m->items[i] : nullptr;
      if (subgroup) *subgroup = kind == 2 ? name : nullptr;
      if (name_length) *name_length = kind == 2 ? len : 0;
      return n;
    }
    ++rows;
  }
  return n == -1 ? rows : -1;
}

// The window scale is unavailable while the fullscreen item reads as nonzero. In other cases,
// including a failed read, the host's callback decides, and without one the item counts as
// available. The key is compared as a string, so it must not be null, even for extra items.
int menu_item_available(const SettingsMenu* m, const SettingsMenuItem* item) {
  if (!m || !item) return 0;
  const SettingsOverlayDesc& d = m->desc;
  if (std::strcmp(item->key, "display.window_scale") == 0) {
    for (const SettingsMenuItem& it : m->items) {
      if (std::strcmp(it.key, "display.fullscreen") != 0) continue;
      int32_t v = 0;
      if (d.get && d.get(d.user, &it, &v) && v != 0) return 0;
      break;
    }
  }
  return d.available ? (d.available(d.user, item) != 0 ? 1 : 0) : 1;
}

// Unless the host sets the skip bit, unavailable rows can still be selected, and
// menu_activate_item then ignores them. Subgroup rows are always selectable.
int menu_item_selectable(const SettingsMenu* m, int n) {
  if (!(m->desc.skip_unavailable & 1)) return 1;
  const SettingsMenuItem* item = nullptr;
  if (menu_item_at(m, n, &item, nullptr, nullptr) < 0) return 0;
  return !item || menu_item_available(m, item);
}

// Falls back to row 0 when no row can be selected, so the row index stays defined.
void menu_select_first(SettingsMenu* m) {
  const int rows = menu_item_at(m, -1, nullptr, nullptr, nullptr);
  m->row = 0;
  for (int i = 0; i < rows; ++i) {
    if (menu_item_selectable(m, i)) {
      m->row = i;
      return;
    }
  }
}

// Returns 0 and changes nothing when the row is not a subgroup, the depth limit is reached or the
// path would not fit.
int menu_enter_group(SettingsMenu* m, int n) {
  const char* name = nullptr;
  size_t len = 0;
  const SettingsMenuItem* item = nullptr;
  if (m->depth >= kMenuMaxDepth || menu_item_at(m, n, &item, &name, &len) < 0 || !name) return 0;
  const size_t have = std::strlen(m->path);
  // Length without the terminator: path "A" plus name "Blur" needs 1 + 1 + 4 = 6, and the
  // terminator goes to index 6. A need equal to the buffer size is therefore already too long.
  const size_t need = have + (have ? 1 : 0) + len;
  if (need >= kMenuPathSize) return 0;
  // Saved under the depth before the increment, which is the slot Back reads after its decrement.
  m->saved_row[m->depth] = n;
  ++m->depth;
  if (have) m->path[have] = '/';
  std::memcpy(m->path + have + (have ? 1 : 0), name, len);
  m->path[need] = '\0';
  // Must come after the path is complete, since the rows are derived from it.
  menu_select_first(m);
  return 1;
}

// Category "Graphics" with path "Blur/Fine" reads "Graphics > Blur > Fine". The text is cut to 255
// characters and then to the caller's capacity.
void menu_breadcrumb(const SettingsMenu* m, char* out, size_t capacity) {
  if (!capacity) return;
  std::string text = m->categories.empty() ? std::string() : m->categories[static_cast<size_t>(m->category)];
  if (m->path[0]) {
    text += " > ";
    for (const char* p = m->path; *p; ++p) text += *p == '/' ? std::string(" > ") : std::string(1, *p);
  }
  if (text.size() > 255) text.resize(255);
  std::snprintf(out, capacity, "%s", text.c_str());
}

void menu_set_status(SettingsMenu* m, const char* text, int32_t frames) {
  std::snprintf(m->status, sizeof m->status, "%s", text ? text : "");
  m->status_frames = frames;
}

void menu_set_notice(SettingsMenu* m, const char* title, const char* body) {
  std::snprintf(m->notice_title, sizeof m->notice_title, "%s", title ? title : "");
  std::snprintf(m->notice_body, sizeof m->notice_body, "%s", body ? body : "");
}

// Returns 1 when the input is consumed. An open menu consumes everything, releases and ignored
// repeats included, so nothing reaches the game behind it; a closed one takes only a fresh press
// of the toggle.
int menu_handle_input(SettingsMenu* m, int action, int pressed, int repeat) {
  if (!m) return 0;
  if (!m->open) {
    if (action != kMenuToggle || !pressed || repeat) return 0;
    menu_open(m);
    return 1;
  }
  if (!pressed) return 1;
  // Repeats are excluded so that holding the toggle does not close the menu it has just opened,
  // and holding Back does not run on from a category into closing the menu.
  if ((action == kMenuToggle || (action == kMenuBack && !m->in_category)) && !repeat) {
    menu_close(m);
    return 1;
  }
  switch (action) {
    case kMenuBack:
      if (repeat) break;
      if (m->path[0] == '\0') {
        m->in_category = false;
        m->row = 0;
        m->depth = 0;
      } else {
        // Drops the last path component, so "Blur/Fine" becomes "Blur" and "Blur" becomes empty,
        // then restores the row from which that group was entered.
        char* slash = std::strrchr(m->path, '/');
        if (slash)
          *slash = '\0';
        else
          m->path[0] = '\0';
        if (m->depth > 0) --m->depth;
        m->row = m->saved_row[m->depth];
      }
      break;
    case kMenuUp:
    case kMenuDown: {
      const int step = action == kMenuUp ? -1 : 1;
      if (!m->in_category) {
        const int n = static_cast<int>(m->categories.size());
        // Adding n keeps the left operand from going negative when moving up from category 0.
        m->category = (m->category + step + n) % n;
        break;
      }
      const int n = row_count(m);
      if (n <= 0) break;
      int r = m->row;
      // Tries each row once, wrapping around and ending at the current one. If none can be
      // selected, the row stays where it is.
      for (int i = 0; i < n; ++i) {
        r = (r + step + n) % n;
        if (menu_item_selectable(m, r)) {
          m->row = r;
          break;
        }
      }
      break;
    }
    case kMenuAccept:
      if (!m->in_category) {
        if (repeat) break;
        m->in_category = true;
        m->path[0] = '\0';
        m->depth = 0;
        // Runs after in_category and the path are set, so the selection is made in the category's
        // top-level view.
        menu_select_first(m);
      } else {
        menu_activate_item(m, +1, true, repeat != 0);
      }
      break;
    case kMenuLeft:
    case kMenuRight:
      if (m->in_category) menu_activate_item(m, action == kMenuLeft ? -1 : +1, false, repeat != 0);
      break;
    default:
      break;
  }
  return 1;
}
