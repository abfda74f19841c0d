// The small files that remember the chosen media after a BIOS, disc or setup change: "rom.cfg" (the image),
// "disc.cfg" (every image of a disc set, one a line) and "bios.cfg" (the BIOS), each one line and a newline;
// and the host's own record of them.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "loomkit/content/content_util.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/shell/shell.h"

using namespace content;

void write_cfg_line(const char* folder, const char* name, const char* value) {
  if (empty(name)) return;
  const std::string path = media_cfg_path(folder ? folder : "", name);
  if (path.size() >= 1100) return;
  if (empty(value)) {
    ::unlink(path.c_str());
    return;
  }
  const std::string line = std::string(value) + "\n";
  launcher_write_file_atomic(path.c_str(), line.data(), line.size());
}

namespace {

// In the host's folder (else the current folder and beside the program), then beside the last job's result.
void write_media_files(const LauncherModel* m, const char* image, const char* list, const char* bios) {
  std::vector<std::string> folders = media_cfg_folders(&m->host);
  const std::string result = m->job_result_path;
  const size_t cut = result.find_last_of("/\\");
  if (cut != std::string::npos && cut > 0 && cut < 1024) {
    const std::string job = result.substr(0, cut);
    char cwd[4096];
    bool known = getcwd(cwd, sizeof cwd) && launcher_same_folder(job, cwd);
    for (const std::string& f : folders) known = known || (!f.empty() && launcher_same_folder(job, f));
    if (!known) folders.push_back(job);
  }
  for (const std::string& folder : folders) {
    write_cfg_line(folder.c_str(), "rom.cfg", image);
    write_cfg_line(folder.c_str(), "disc.cfg", list);
    write_cfg_line(folder.c_str(), "bios.cfg", bios);
  }
}

// The host keeps its own record: the whole set when it takes one, else the image.
void tell_host(const LauncherModel* m, const char* image, const char* bios) {
  void* user = const_cast<void*>(m->host.remember_user);
  const RememberDiscSetFn set_fn = m->host.remember_disc_set;
  if (m->disc_count >= 2 && set_fn) {
    const int count = m->disc_count < 8 ? m->disc_count : 8;
    const char* list[8];
    for (int i = 0; i < count; ++i) list[i] = disc_set_path(m, i);
    set_fn(user, list, count, bios);
    return;
  }
  if (const RememberMediaFn media_fn = m->host.remember_media)
    media_fn(user, image, bios, m->disc_count);
}

}  // namespace

void write_media_cfgs(LauncherModel* m) {
  const char* image = m->selected_image.has_image ? m->selected_image.path : "";
  const char* bios = m->host.bios_needed && m->settings.bios_path[0] ? m->settings.bios_path : "";
  // A disc set of two or more images lists every image, one a line; otherwise (or when the list does not fit, or
  // no image of the set opens) the list is the image itself.
  std::string disc_list;
  bool fits = m->disc_count >= 2 && disc_set_present_count(m) > 0;
  for (int i = 0; fits && i < m->disc_count; ++i) {
    const std::string entry = disc_set_path(m, i);
    if (disc_list.size() + (i ? 1 : 0) + entry.size() + 2 > 4160) fits = false;
    else disc_list += (i ? "\n" : "") + entry;
  }
  if (!m->host.no_media_cfg) write_media_files(m, image, fits ? disc_list.c_str() : image, bios);
  tell_host(m, image, bios);
}
