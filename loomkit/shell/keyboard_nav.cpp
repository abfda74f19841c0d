// Keyboard and pad navigation over Dear ImGui 1.86: one change of a key per frame, Enter activating as Space
// does and confirming only when freshly pressed, Esc (and the pad's B) that leaves a box or closes a menu but never
// drops the cursor (and tells a dialog when it had nothing else to do), the footer's keys that bring focus to PLAY,
// and a pointer resting where the window opened that hovers nothing until it moves.
#include <algorithm>
#include <cfloat>
#include <deque>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "loomkit/shell/shell_private.h"

namespace {

struct EventBatch {
  std::deque<SDL_Event> held;  // events that wait for the next frame, oldest first
  std::vector<SDL_Scancode> changed;  // keys that went down or up in this frame's batch
  bool stopped = false;
};
EventBatch g_batch;

struct NavState {
  bool enter_was_down = false;
  bool enter_activates = false;  // this press of Enter is an activation (it began with nothing active)
  bool pad_start = false;  // the pad's Start went down in this frame's batch
  bool pad_cancel = false;  // the pad's right face button went down in this frame's batch
  bool escape_unused = false;  // this frame's Esc had nothing to leave or close
  // The cursor before the library handled this frame's Esc.
  ImGuiID id = 0, scope = 0;
  ImGuiWindow* window = nullptr;
  ImRect rect;
};
NavState g_nav;

// The pointer on the screen when the window opened; the library sees none until it moves from there or a button or
// the wheel is used. The window appearing (or being placed) under a resting pointer moves it within the window only.
struct PointerRest {
  bool known = false, used = false;
  int x = 0, y = 0;
};
PointerRest g_pointer;

// A key that already went down or up in this batch: the library reads a key once per frame, so the second
// change would hide the first.
bool changes_key_again(const SDL_Event& e) {
  if ((e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) || e.key.repeat) return false;
  const SDL_Scancode code = e.key.keysym.scancode;
  for (SDL_Scancode c : g_batch.changed)
    if (c == code) return true;
  g_batch.changed.push_back(code);
  return false;
}

bool is_leaveable_box(const ImGuiWindow* w) {
  return (w->Flags & ImGuiWindowFlags_ChildWindow) && !(w->Flags & ImGuiWindowFlags_Popup) && w->ParentWindow;
}

}  // namespace

void nav_events_begin() {
  g_batch.changed.clear();
  g_batch.stopped = false;
  g_nav.pad_start = false;
  g_nav.pad_cancel = false;
}

bool nav_next_event(SDL_Event* e, int wait_ms) {
  if (g_batch.stopped) return false;
  if (!g_batch.held.empty()) {
    *e = g_batch.held.front();
    g_batch.held.pop_front();
  } else if (wait_ms > 0 ? !SDL_WaitEventTimeout(e, wait_ms) : !SDL_PollEvent(e)) {
    return false;
  }
  if (changes_key_again(*e)) {
    // It and everything queued after it wait for the next frame, in order.
    g_batch.held.push_front(*e);
    g_batch.stopped = true;
    return false;
  }
  return true;
}

void nav_events_clear() {
  for (SDL_Event& e : g_batch.held)
    if (e.type == SDL_DROPFILE) SDL_free(e.drop.file);
  g_batch = EventBatch{};
  g_nav = NavState{};
  g_pointer = PointerRest{};
}

void nav_note_event(const SDL_Event& e) {
  if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEWHEEL) g_pointer.used = true;
  if (e.type != SDL_CONTROLLERBUTTONDOWN) return;
  if (e.cbutton.button == SDL_CONTROLLER_BUTTON_START) g_nav.pad_start = true;
  if (e.cbutton.button == SDL_CONTROLLER_BUTTON_B) g_nav.pad_cancel = true;
}

void nav_hide_resting_pointer() {
  if (g_pointer.used) return;
  int x = 0, y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  if (!g_pointer.known) {
    g_pointer.known = true;
    g_pointer.x = x;
    g_pointer.y = y;
  } else if (x != g_pointer.x || y != g_pointer.y) {
    // Its first place the library is told of counts as a move: hovering comes back, as after any move.
    g_pointer.used = true;
    GImGui->NavDisableMouseHover = false;
    return;
  }
  ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

void nav_before_new_frame() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiIO& io = g.IO;
  const bool enter = io.KeysDown[SDL_SCANCODE_RETURN] || io.KeysDown[SDL_SCANCODE_KP_ENTER];
  if (!enter) g_nav.enter_activates = false;
  else if (!g_nav.enter_was_down && g.ActiveId == 0 && !io.WantTextInput) g_nav.enter_activates = true;
  g_nav.enter_was_down = enter;
  // The library reads Enter as "input" only; a press that began with nothing active also activates.
  if (g_nav.enter_activates && (io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard))
    io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
  // The library prefers a move's target in the cursor's own window and weighs the others only when they sit in
  // a direct child of it; panels within panels share one navigation, so the nearest target wins wherever it is.
  if (g.NavMoveSubmitted && g.NavMoveResultLocal.ID && g.NavMoveResultOther.ID) {
    const ImGuiNavItemData& other = g.NavMoveResultOther;
    const ImGuiNavItemData& local = g.NavMoveResultLocal;
    if (other.DistBox < local.DistBox || (other.DistBox == local.DistBox && other.DistCenter < local.DistCenter))
      g.NavMoveResultLocal = other;
  }
  // Where the cursor will be when the library reads Esc: a move or a first placement of the last frame lands first.
  g_nav.window = nullptr;
  if (g.ActiveId != 0 || g.NavLayer != ImGuiNavLayer_Main) {
    // A text field keeps the library's Cancel to itself and reads only Esc: the pad's back button leaves it as Esc
    // does (and does nothing more in this frame).
    if (g_nav.pad_cancel && g.ActiveId != 0 && io.WantTextInput) ImGui::ClearActiveID();
    return;
  }
  const ImGuiNavItemData* landing = nullptr;
  if (g.NavMoveSubmitted && g.NavMoveResultLocal.ID) landing = &g.NavMoveResultLocal;
  else if (g.NavMoveSubmitted && g.NavMoveResultOther.ID) landing = &g.NavMoveResultOther;
  if (landing) {
    g_nav.id = landing->ID;
    g_nav.scope = landing->FocusScopeId;
    g_nav.window = landing->Window;
    g_nav.rect = landing->RectRel;
  } else if (g.NavInitResultId && g.NavWindow) {
    g_nav.id = g.NavInitResultId;
    g_nav.scope = g.NavFocusScopeId;
    g_nav.window = g.NavWindow;
    g_nav.rect = g.NavInitResultRectRel;
  } else if (g.NavId && g.NavWindow) {
    g_nav.id = g.NavId;
    g_nav.scope = g.NavFocusScopeId;
    g_nav.window = g.NavWindow;
    g_nav.rect = g.NavWindow->NavRectRel[ImGuiNavLayer_Main];
  }
}

void nav_after_new_frame() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  // The library repeats a held key by itself (also across one slow frame); a held Return or keypad Enter is never
  // pressed again, so no field confirms on a repeat and a press that changed the view is not taken again by what
  // the view now shows.
  for (const int key : {SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER}) {
    float& held = g.IO.KeysDownDuration[key];
    if (held > 0) held = std::min(held, g.IO.KeyRepeatDelay / 2);
  }
  g_nav.escape_unused = false;
  ImGuiWindow* w = g_nav.window;
  if (!w || !ImGui::IsNavInputTest(ImGuiNavInput_Cancel, ImGuiInputReadMode_Pressed)) return;
  const bool flattened = (w->Flags & ImGuiWindowFlags_NavFlattened) != 0;
  // A box navigated into on its own: the library already went back to the box.
  if (!flattened && (w->Flags & ImGuiWindowFlags_ChildWindow)) return;
  ImGuiWindow* box = w->RootWindowForNav;
  if (flattened && is_leaveable_box(box)) {
    // Out of a panel that shares its box's navigation: back to that box, as if the panel were part of it.
    ImGui::FocusWindow(box->ParentWindow);
    const ImVec2 origin = box->ParentWindow->Pos;
    ImGui::SetNavID(box->ChildId, ImGuiNavLayer_Main, 0,
                    ImRect(box->Pos.x - origin.x, box->Pos.y - origin.y, box->Pos.x + box->Size.x - origin.x,
                           box->Pos.y + box->Size.y - origin.y));
    return;
  }
  if (flattened && (box->Flags & ImGuiWindowFlags_Popup) && !(box->Flags & ImGuiWindowFlags_Modal)) {
    if (g.OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(g.OpenPopupStack.Size - 1, true);
    return;
  }
  if (w->Flags & ImGuiWindowFlags_Popup) {
    // A menu closed by Esc; a dialog stays unless it closes itself.
    g_nav.escape_unused = (w->Flags & ImGuiWindowFlags_Modal) != 0;
    return;
  }
  // Nothing to leave or close: the cursor stays where it was.
  g_nav.escape_unused = true;
  if (g.NavWindow != w) ImGui::FocusWindow(w);
  ImGui::SetNavID(g_nav.id, ImGuiNavLayer_Main, g_nav.scope, g_nav.rect);
}

bool nav_escape_unused() { return g_nav.escape_unused; }

void nav_cursor_to_last_item() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const bool hidden = g.NavDisableHighlight;
  ImGui::SetFocusID(g.LastItemData.ID, g.CurrentWindow);
  g.NavDisableHighlight = hidden;
  g.NavDisableMouseHover = !hidden;
}

bool nav_play_shortcut_pressed() {
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false) || g_nav.pad_start;
}
