// Native saves of hosts whose games keep their own save format: the host's description of each game-source slot
// (validated whole) and the player's choice, kept as a preview or import request for the frame loop.
#include <cstdio>
#include <cstring>

#include "loomkit/content/content_util.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/content/game_sources.h"
#include "loomkit/shell/jobs.h"
#include "loomkit/shell/shell.h"

using namespace content;

namespace {

// Checks the host's description of a slot's native save and turns the player's choices into one
// pending request on the model. In save_import_state, 0 is no request, 1 previews a path and 2
// imports an entry. native_save_choose_file makes the first kind; native_save_use_current opens
// the confirmation, and native_save_confirm turns it into the second. native_save_job_begin then
// consumes the request and starts a job that calls the host. The ops count as present only when
// describe, preview and import are all set.
const NativeSaveOps* save_ops(const LauncherModel* m) {
  const NativeSaveOps* ops = m ? m->host.native_save_ops : nullptr;
  return ops && ops->describe && ops->preview && ops->import ? ops : nullptr;
}

// The search stops at the array's size, so text without a terminator is detected without reading
// past its field.
bool terminated(const char* text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

// A new request may be made: no game runs, no job, no PLAY pending, no request waiting.
bool request_allowed(const LauncherModel* m) {
  return !m->host.in_game && !m->job_running && m->play_request == kPlayIdle && m->save_import_state == 0;
}

const NativeSaveEntry* find_entry(const NativeSaveSource& s, int id) {
  for (int i = 0; i < s.entry_count; ++i)
    if (s.entries[i].id == id) return &s.entries[i];
  return nullptr;
}

bool any_available(const NativeSaveSource& s) {
  for (int i = 0; i < s.entry_count; ++i)
    if (s.entries[i].available) return true;
  return false;
}

}  // namespace

bool native_save_source_info(const LauncherModel* m, int slot, NativeSaveSource* out) {
  const NativeSaveOps* ops = save_ops(m);
  const GameSourceOps* sources = m ? m->host.game_source_ops : nullptr;
  if (!out || !ops || slot < 0 || !sources || !sources->count || !sources->info || !sources->accept) return false;
  const int count = sources->count(sources->user);
  // At most 8 sources are accepted, so a slot that passes lies between 0 and 7 and can index
  // native_save_entry.
  if (count < 1 || count > 8 || slot >= count) return false;
  *out = NativeSaveSource{};
  // From here on the output may be partly filled even when the answer is false, so callers must
  // use it only after true.
  if (!ops->describe(ops->user, slot, out) || !out->present || out->entry_count < 0 ||
      (out->entry_count > 0 && !out->entries) || out->kind < 0 || out->kind > 3)
    return false;
  // These two arrays belong to the caller and can be terminated in place. The entries are read as
  // const, so an unterminated one rejects the whole description instead.
  out->path[sizeof out->path - 1] = out->text[sizeof out->text - 1] = '\0';
  if (out->kind == 2 && !out->path[0]) return false;
  for (int i = 0; i < out->entry_count; ++i) {
    const NativeSaveEntry& e = out->entries[i];
    // Ids start at 1 because 0 stands for "nothing chosen" in native_save_entry and
    // save_import_entry.
    if (e.id < 1 || !terminated(e.name, sizeof e.name) || !terminated(e.text, sizeof e.text)) return false;
    // Each id is compared with the earlier ones. With a duplicate, find_entry would return the
    // first match whichever save the player meant.
    for (int j = 0; j < i; ++j)
      if (out->entries[j].id == e.id) return false;
  }
  return true;
}

void native_save_choose_file(LauncherModel* m, int slot, const char* path) {
  NativeSaveSource s;
  if (!m || !request_allowed(m) || !path || !native_save_source_info(m, slot, &s)) return;
  // The slot is stored before the path is copied, so the "too long" message shows up in the right
  // block. That failure leaves save_import_state at 0 and starts nothing.
  m->save_import_slot = slot;
  if (!launcher_copy_path(m->save_import_path, sizeof m->save_import_path, path)) {
    copy_text(m->save_import_message, sizeof m->save_import_message, "The save path is too long.");
    return;
  }
  // Entry ids belong to the previously described file, so the old choice must not carry over to a
  // new one.
  m->native_save_entry[slot] = 0;
  m->save_from_current = false;
  m->save_import_message[0] = '\0';
  m->save_import_state = 1;
  // An empty path still makes a preview request, which is how Clear works, but it does not ask the
  // block to scroll into view.
  m->save_path_given = path[0] != '\0';
}

bool native_save_choose_entry(LauncherModel* m, int slot, int entry_id) {
  NativeSaveSource s;
  if (!m || m->save_import_state != 0 || slot > 7 || !native_save_source_info(m, slot, &s) || s.kind != 2 ||
      s.entry_count == 0)
    return false;
  const NativeSaveEntry* e = find_entry(s, entry_id);
  if (!e || !e->available) return false;
  m->native_save_entry[slot] = entry_id;
  // While the confirmation is open, its entry follows the radio buttons; native_save_confirm
  // requires the two values to be equal.
  if (m->save_from_current) m->save_import_entry = entry_id;
  return true;
}

bool native_save_use_current(LauncherModel* m, int slot) {
  NativeSaveSource s;
  if (!m || !request_allowed(m) || slot > 7 || !native_save_source_info(m, slot, &s) || s.kind != 2) return false;
  const int id = m->native_save_entry[slot];
  // With no remembered entry, one available save is enough to open the confirmation, which then
  // starts at entry 0. A remembered entry must still exist and be available.
  if (id == 0 ? !any_available(s) : !(find_entry(s, id) && find_entry(s, id)->available)) return false;
  m->save_import_entry = id;
  m->save_import_slot = slot;
  // This copy of the path lets native_save_confirm notice that the host has moved to another file
  // in the meantime.
  copy_text(m->save_import_path, sizeof m->save_import_path, s.path);
  m->save_from_current = true;
  m->save_import_message[0] = '\0';
  return true;
}

bool native_save_confirm(LauncherModel* m, int slot) {
  NativeSaveSource s;
  // What the player saw is compared with a fresh description: same slot, same entry, same path.
  // The final native_save_use_current call also checks availability and that a request is allowed.
  if (!m || !m->save_from_current || m->save_import_entry == 0 || slot < 0 || slot > 7 ||
      slot != m->save_import_slot || m->save_import_entry != m->native_save_entry[slot] ||
      !native_save_source_info(m, slot, &s) || std::strcmp(s.path, m->save_import_path) != 0 ||
      !native_save_use_current(m, slot))
    return false;
  // native_save_use_current has just set this flag again, so it is cleared after the check and not
  // before.
  m->save_from_current = false;
  m->save_path_given = true;
  m->save_import_state = 2;
  return true;
}

bool save_job_run(const NativeSaveOps* ops, int request, int slot, int entry, void* user, const char* path) {
  // A preview works on the path and ignores the entry; an import works on the entry and ignores
  // the path.
  return (request == 1 ? ops->preview(user, slot, path) : ops->import(user, slot, entry)) != 0;
}

const char* save_job_error(const NativeSaveOps* ops, void* user) {
  const char* text = ops->last_error ? ops->last_error(user) : nullptr;
  return text && *text ? text : "The save operation failed.";
}

bool native_save_job_begin(LauncherModel* m, LaunchJob* job) {
  const int state = m->save_import_state;
  // The request is cleared before anything can fail, so a request that cannot start is dropped
  // rather than tried again.
  m->save_import_state = 0;
  const NativeSaveOps* ops = save_ops(m);
  if (state == 0 || !ops) return false;
  // The job gets its own copies of these values, so later choices on the model do not change what
  // it runs.
  const int slot = m->save_import_slot, entry = m->save_import_entry;
  auto run = [ops, state, slot, entry](void* user, const char* path) {
    return save_job_run(ops, state, slot, entry, user, path);
  };
  auto error = [ops](void* user) { return save_job_error(ops, user); };
  if (!launch_job_begin(job, run, error, ops->user, m->save_import_path, nullptr)) {
    copy_text(m->save_import_message, sizeof m->save_import_message, "The save operation could not start.");
    return false;
  }
  return true;
}
