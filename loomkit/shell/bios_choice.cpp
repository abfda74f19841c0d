// The BIOS choice of disc consoles' hosts: the BIOS picker and what a chosen file does to the model.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "loomkit/shell/shell_private.h"

void picker_open_bios(LauncherModel* m, const char* title, uint8_t tag) {
  PickerRequest r;
  r.mode = 0;
  r.title = title && *title ? title : "Select BIOS file";
  const auto* patterns = static_cast<const char* const*>(m->host.bios_patterns);
  if (patterns && m->host.bios_pattern_count > 0) {
    for (int i = 0; i < m->host.bios_pattern_count; ++i)
      if (patterns[i] && *patterns[i]) r.patterns.emplace_back(patterns[i]);
    r.description = m->host.bios_filter_text && *m->host.bios_filter_text ? m->host.bios_filter_text : "BIOS image";
  } else {
    r.patterns = {"*.bin", "*.rom"};
    r.description = "BIOS image (.bin .rom)";
  }
  if (m->settings.bios_path[0]) r.start_folder = m->settings.bios_path;
  r.tag = tag;
  r.completion = [m](const char* path) {
    if (path) bios_select_file(m, path);
  };
  picker_submit(m, std::move(r));
}

void bios_refresh_status(LauncherModel* m) {
  LauncherBios& b = m->bios;
  b.ready = b.warning = b.needs_rebuild = b.prepared = b.rejected = false;
  b.openbios_allowed = true;
  b.status[0] = '\0';
  b.required = m->host.bios_needed != 0;
  if (!m->host.bios_needed) {
    b.ready = b.found = true;
    return;
  }
  const auto check = reinterpret_cast<BiosCheckFn>(m->host.bios_check);
  void* user = const_cast<void*>(m->host.bios_check_user);
  const char* image = m->selected_image.has_image ? m->selected_image.path : "";
  const char* path = m->settings.bios_path;
  BiosCheckResult r{};
  int ran = 0;
  if (check) {
    // The built-in BIOS first: whether OpenBIOS can stand in.
    ran = check(user, "", image, &r);
    if (ran) b.openbios_allowed = r.usable || r.prepared;
    if (path[0]) {
      r = BiosCheckResult{};
      ran = check(user, path, image, &r);
    }
  }
  r.status_text[sizeof r.status_text - 1] = '\0';
  if (!check) {
    if (!path[0]) {
      b.ready = true;
      std::snprintf(b.status, sizeof b.status, "%s", "Using OpenBIOS.");
    } else if (launcher_file_exists(path)) {
      b.ready = true;
    } else {
      std::snprintf(b.status, sizeof b.status, "%s", "BIOS file not found.");
    }
  } else if (!ran) {
    std::snprintf(b.status, sizeof b.status, "%s", "BIOS verification failed.");
  } else {
    b.prepared = r.prepared;
    b.ready = r.prepared || r.usable;
    b.warning = r.warning;
    b.needs_rebuild = path[0] && r.needs_rebuild;
    if (r.status_text[0]) std::snprintf(b.status, sizeof b.status, "%s", r.status_text);
    else if (!path[0] && b.ready && !b.name[0]) std::snprintf(b.status, sizeof b.status, "%s", "Using OpenBIOS.");
  }
  b.in_build = !b.needs_rebuild;
  b.found = b.ready;
  b.openbios = !path[0] && b.openbios_allowed;
}

void bios_select_file(LauncherModel* m, const char* path) {
  LauncherBios& b = m->bios;
  char* current = m->settings.bios_path;
  auto adopt = [&](const char* chosen) {
    std::snprintf(current, sizeof m->settings.bios_path, "%s", chosen);
    b.switch_pending = false;
    b.previous_path[0] = b.pending_path[0] = '\0';
    bios_refresh_status(m);
  };
  if (!path || !*path) {
    if (current[0]) adopt("");
    return;
  }
  if (std::strlen(path) >= sizeof m->settings.bios_path) {
    std::snprintf(b.status, sizeof b.status, "%s", "That file is not a usable BIOS.");
    b.rejected = true;
    return;
  }
  if (strcasecmp(path, current) == 0) return;
  const auto check = reinterpret_cast<BiosCheckFn>(m->host.bios_check);
  if (!check) {
    if (launcher_file_exists(path)) {
      adopt(path);
    } else {
      std::snprintf(b.status, sizeof b.status, "%s", "That file is not a usable BIOS.");
      b.rejected = true;
    }
    return;
  }
  BiosCheckResult r{};
  if (!check(const_cast<void*>(m->host.bios_check_user), path,
             m->selected_image.has_image ? m->selected_image.path : "", &r)) {
    r = BiosCheckResult{};
    r.needs_rebuild = 1;
    std::snprintf(r.status_text, sizeof r.status_text, "%s", "BIOS verification failed.");
  }
  r.status_text[sizeof r.status_text - 1] = '\0';
  if (r.usable && !r.needs_rebuild) {
    adopt(path);
  } else if (!r.needs_rebuild) {
    std::snprintf(b.status, sizeof b.status, "%s", r.status_text[0] ? r.status_text : "That file is not a usable BIOS.");
    b.rejected = true;
  } else {
    std::snprintf(b.pending_path, sizeof b.pending_path, "%s", path);
    std::snprintf(b.status, sizeof b.status, "%s",
                  r.status_text[0] ? r.status_text
                                   : "This retail BIOS is not compiled into the current build. Generate & rebuild to "
                                     "add it (or Use OpenBIOS).");
    if (m->first_run_setup_request) {
      // Inside the setup the switch happens at once; the job's end confirms or undoes it.
      char kept[256];
      std::snprintf(kept, sizeof kept, "%s", b.status);
      if (!b.switch_pending) std::snprintf(b.previous_path, sizeof b.previous_path, "%s", current);
      std::snprintf(current, sizeof m->settings.bios_path, "%s", path);
      b.switch_pending = true;
      bios_refresh_status(m);
      if (!b.status[0]) std::snprintf(b.status, sizeof b.status, "%s", kept);
    } else {
      m->switch_bios_request = true;
    }
  }
}
