// The BIOS picker of disc consoles' hosts; what a chosen file does is the content area's (its choose_bios hook).
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "loomkit/shell/shell_private.h"

// Builds a file request from the host's title and filters, with stock values where the host gives
// none, and submits it. The completion passes the chosen path on to the content area's hook. A
// null path, a missing set of hooks or an unset hook ends the chain quietly with nothing chosen.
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
  // The completion keeps the bare model pointer, so the model must still exist whenever the
  // request is answered.
  r.completion = [m](const char* path) { picker_done_bios(m, path); };
  picker_submit(m, std::move(r));
}

void picker_done_bios(LauncherModel* m, const char* path) {
  if (path) choose_bios(m, path);
}

void choose_bios(LauncherModel* m, const char* path) {
  if (const LauncherContentHooks* c = launcher_content_hooks(); c && c->choose_bios) c->choose_bios(m, path);
}
