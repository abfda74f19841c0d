// The BIOS choice of disc consoles' hosts: the BIOS picker and what a chosen file does to the model.
#include <cstdio>
#include <cstring>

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

void bios_select_file(LauncherModel* m, const char* path) {
  LauncherBios& b = m->bios;
  if (!path || !*path) {
    m->settings.bios_path[0] = '\0';
    b.openbios = b.openbios_allowed;
    b.status[0] = '\0';
    return;
  }
  if (!launcher_file_exists(path) || !launcher_copy_fits(m->settings.bios_path, sizeof m->settings.bios_path, path)) {
    std::snprintf(b.status, sizeof b.status, "%s", "That file is not a usable BIOS.");
    return;
  }
  b.openbios = false;
  b.status[0] = '\0';
}
