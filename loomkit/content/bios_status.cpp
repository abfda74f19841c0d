// The BIOS of disc consoles: the host's check of the built-in and the chosen BIOS, adopting a path, the choice of a
// file (a retail BIOS that needs a rebuild waits as a pending switch) and confirming or undoing that switch.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "loomkit/content/content_util.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/shell/shell.h"

using namespace content;

namespace {

const char kCheckFailed[] = "BIOS verification failed.";

BiosCheckFn check_fn(const LauncherModel* m) { return m->host.bios_check; }
BiosCheckSimpleFn simple_fn(const LauncherModel* m) {
  return m->host.bios_check_simple;
}
bool has_check(const LauncherModel* m) { return check_fn(m) || simple_fn(m); }

// The full check (with the selected image) when the host gives one, else the simple one.
int run_check(const LauncherModel* m, const char* bios, BiosCheckResult* r) {
  *r = BiosCheckResult{};
  const int ran = check_fn(m) ? check_fn(m)(const_cast<void*>(m->host.bios_check_user), bios,
                                            m->selected_image.has_image ? m->selected_image.path : "", r)
                              : simple_fn(m)(bios, r);
  r->status_text[sizeof r->status_text - 1] = '\0';
  return ran;
}

// The absolute form of a path when it fits 260 characters, else the path as given; false (out untouched) when that
// does not fit out.
bool absolute_path(const char* path, char* out, size_t size) {
  char full[PATH_MAX];
  const char* use = path;
  if (*path && realpath(path, full) && std::strlen(full) <= 260) use = full;
  return launcher_copy_path(out, size, use);
}

void apply_result(LauncherBios& b, const BiosCheckResult& r) {
  b.bios_prepared = r.prepared != 0;
  b.bios_ready = r.prepared || r.usable;
  b.bios_warning = r.warning != 0;
}

// The shell's SYSTEM panel reads these beside the result flags.
void publish(LauncherModel* m) {
  LauncherBios& b = m->bios;
  b.found = b.bios_ready;
  b.found_alt = b.bios_prepared;
  b.openbios = b.bios_ready && !m->settings.bios_path[0];
  b.required = m->host.bios_needed != 0;
  b.prepare_path = m->host.prepare_bios != nullptr;
  b.in_build = b.bios_ready && !b.bios_needs_rebuild;
}

}  // namespace

void bios_refresh_status(LauncherModel* m) {
  LauncherBios& b = m->bios;
  b.bios_ready = b.bios_warning = b.bios_needs_rebuild = b.bios_prepared = b.bios_rejected = false;
  b.open_bios_usable = true;
  b.bios_status[0] = '\0';
  copy_text(b.name, sizeof b.name, m->host.bios_required_text);
  if (!m->host.bios_needed) {
    b.bios_ready = true;
    publish(m);
    return;
  }
  const bool checked = has_check(m);
  BiosCheckResult r{};
  int ran = 0;
  if (checked) {
    ran = run_check(m, "", &r);
    if (ran) b.open_bios_usable = r.usable || r.prepared;
  }
  const char* path = m->settings.bios_path;
  if (checked && path[0]) ran = run_check(m, path, &r);
  if (path[0]) {
    if (!checked) {
      if (launcher_file_exists(path)) b.bios_ready = true;
      else copy_text(b.bios_status, sizeof b.bios_status, "BIOS file not found.");
    } else if (ran) {
      apply_result(b, r);
      b.bios_needs_rebuild = r.needs_rebuild != 0;
      copy_text(b.bios_status, sizeof b.bios_status, r.status_text);
    } else {
      copy_text(b.bios_status, sizeof b.bios_status, kCheckFailed);
    }
  } else if (!checked) {
    b.bios_ready = true;
    copy_text(b.bios_status, sizeof b.bios_status, "Using OpenBIOS.");
  } else if (ran) {
    apply_result(b, r);
    if (r.status_text[0]) copy_text(b.bios_status, sizeof b.bios_status, r.status_text);
    else if (b.bios_ready && !b.name[0]) copy_text(b.bios_status, sizeof b.bios_status, "Using OpenBIOS.");
  } else {
    copy_text(b.bios_status, sizeof b.bios_status, kCheckFailed);
  }
  publish(m);
}

void bios_set_path(LauncherModel* m, const char* path) {
  if (!absolute_path(path ? path : "", m->settings.bios_path, sizeof m->settings.bios_path)) return;
  LauncherBios& b = m->bios;
  b.bios_switching = false;
  b.bios_previous_path[0] = b.bios_pending_path[0] = '\0';
  bios_refresh_status(m);
  write_media_cfgs(m);
}

void bios_select_file(LauncherModel* m, const char* path) {
  LauncherBios& b = m->bios;
  // A path that does not fit would name another file once cut.
  char chosen[sizeof m->settings.bios_path];
  if (!absolute_path(path ? path : "", chosen, sizeof chosen)) {
    copy_text(b.bios_status, sizeof b.bios_status, "That file is not a usable BIOS.");
    b.bios_rejected = true;
    return;
  }
  if (!m->settings.bios_path[0] ? !chosen[0] : equal_nocase(chosen, m->settings.bios_path)) return;
  if (!has_check(m)) {
    bios_set_path(m, chosen);
    return;
  }
  BiosCheckResult r{};
  if (!run_check(m, chosen, &r)) {
    r = BiosCheckResult{};
    r.needs_rebuild = 1;
    copy_text(r.status_text, sizeof r.status_text, kCheckFailed);
  }
  if (!chosen[0] || (r.usable && !r.needs_rebuild)) {
    bios_set_path(m, chosen);
    return;
  }
  if (!r.needs_rebuild) {
    copy_text(b.bios_status, sizeof b.bios_status, r.status_text[0] ? r.status_text : "That file is not a usable BIOS.");
    b.bios_rejected = true;
    return;
  }
  copy_text(b.bios_pending_path, sizeof b.bios_pending_path, chosen);
  copy_text(b.bios_status, sizeof b.bios_status,
            r.status_text[0] ? r.status_text
                             : "This retail BIOS is not compiled into the current build. Generate & rebuild to add "
                               "it (or Use OpenBIOS).");
  if (!m->first_run_setup_request) {
    m->bios_switch_prompt = true;
    return;
  }
  // Inside the setup wizard the switch happens at once and waits for the rebuild.
  if (!b.bios_switching) copy_text(b.bios_previous_path, sizeof b.bios_previous_path, m->settings.bios_path);
  copy_text(m->settings.bios_path, sizeof m->settings.bios_path, chosen);
  b.bios_switching = true;
  char kept[sizeof b.bios_status];
  copy_text(kept, sizeof kept, b.bios_status);
  bios_refresh_status(m);
  if (!b.bios_status[0]) copy_text(b.bios_status, sizeof b.bios_status, kept);
}

void bios_switch_confirm(LauncherModel* m) {
  LauncherBios& b = m->bios;
  b.bios_switching = false;
  b.bios_previous_path[0] = b.bios_pending_path[0] = '\0';
  write_media_cfgs(m);
}

void bios_switch_undo(LauncherModel* m) {
  LauncherBios& b = m->bios;
  if (!b.bios_switching) return;
  copy_text(m->settings.bios_path, sizeof m->settings.bios_path, b.bios_previous_path);
  b.bios_switching = false;
  b.bios_previous_path[0] = b.bios_pending_path[0] = '\0';
  bios_refresh_status(m);
  write_media_cfgs(m);
}

bool bios_blocks_play(const LauncherModel* m) { return m->host.bios_needed && !m->bios.bios_ready; }
