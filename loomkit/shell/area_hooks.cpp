// The hook tables the areas install, and the shell's entries that go through them: the game image, PLAY and the
// page switch.
#include "loomkit/shell/shell_private.h"

namespace {
// Holds one hook-table pointer each for input, content and netplay, and routes the shell's play,
// image and page entries through them. Those entries look the table up at call time and check both
// it and the single hook, so a missing one falls back to a default. Only the pointer is stored, so
// an installed table has to outlive its use here.
const LauncherInputHooks* g_input = nullptr;
const LauncherContentHooks* g_content = nullptr;
const LauncherNetplayHooks* g_netplay = nullptr;
}  // namespace

void launcher_input_hooks_install(const LauncherInputHooks* hooks) { g_input = hooks; }
const LauncherInputHooks* launcher_input_hooks() { return g_input; }
void launcher_content_hooks_install(const LauncherContentHooks* hooks) { g_content = hooks; }
const LauncherContentHooks* launcher_content_hooks() { return g_content; }
void launcher_netplay_hooks_install(const LauncherNetplayHooks* hooks) { g_netplay = hooks; }
const LauncherNetplayHooks* launcher_netplay_hooks() { return g_netplay; }

void launcher_areas_reset() {
  g_input = nullptr;
  g_content = nullptr;
  g_netplay = nullptr;
  launcher_panels_reset();
}

void select_game_image(LauncherModel* m, const char* path) {
  if (g_content && g_content->select_image) g_content->select_image(m, path);
}

bool ready_to_play(const LauncherModel* m) { return g_content && g_content->ready_to_play && g_content->ready_to_play(m); }

// Without a hook the answer is 0 with an empty reason; the size test keeps a zero-length buffer
// untouched.
int play_block_reason(const LauncherModel* m, char* out, size_t size) {
  if (g_content && g_content->play_blocked) return g_content->play_blocked(m, out, size);
  if (size) out[0] = '\0';
  return 0;
}

int launcher_request_play(LauncherModel* m) {
  return g_content && g_content->request_play ? g_content->request_play(m) : 0;
}

bool launcher_commit_play(LauncherModel* m) {
  return g_content && g_content->commit_play && g_content->commit_play(m);
}

void launcher_set_page(LauncherModel* m, LauncherPage page) {
  // The hook runs before the page is stored, so m->page still names the page being left.
  if (g_netplay && g_netplay->page_change) g_netplay->page_change(m, page);
  m->page = page;
}
