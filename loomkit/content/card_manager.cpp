// The Memory Card Manager's state: the two slot views mirrored from the card service, every card action as one
// service request, the pending open/reload/close that waits for unsaved drafts and the queued file dialog.
#include <stdexcept>

#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"

using namespace content;

namespace {

// Drives two memory card slots through a table of service functions, with all state in this one
// object. An action goes through card_service_request, which throws on failure and otherwise
// reloads both views; guarded turns the exception into status text. Actions that need a file queue
// a dialog, and card_run_queued_dialog later hands the chosen path to the stored completion.
// Opening or closing over an unsaved draft parks in pending until a save or discard calls
// card_pending_step again. Draft generations tie a confirmation or a picked save to the contents
// the user saw.
CardManager g_manager;

std::string text_or_empty(const char* s) { return s ? s : ""; }

// Fills a new view and moves it over the old one, so nothing stale survives except the selection.
// That is kept by index, not by identity: index 4 stays while five saves remain and becomes -1
// when only four do.
void rebuild_view(CardSlotView& v, const CardState& s) {
  CardSlotView fresh;
  fresh.path = text_or_empty(s.card_path);
  fresh.read_only = !s.writable;
  for (uint64_t i = 0; s.saves && i < s.save_count; ++i) {
    const CardSaveInfo& in = s.saves[i];
    CardSaveEntry e;
    e.ps1_file_name = text_or_empty(in.ps1_file_name);
    e.save_title = text_or_empty(in.title);
    e.region = text_or_empty(in.region);
    e.game_id = text_or_empty(in.game_id);
    e.raw_title = text_or_empty(in.raw_title);
    e.size_bytes = in.size_bytes;
    e.blocks = in.blocks;
    // At most three frames are copied, 1024 elements each, so the view does not depend on the
    // service's buffers afterwards.
    for (uint32_t f = 0; f < std::min<uint32_t>(in.icon_frames, 3); ++f)
      e.icon_frames.emplace_back(in.frames[f], in.frames[f] + 1024);
    fresh.saves.push_back(std::move(e));
  }
  if (!empty(s.note)) fresh.notes.push_back(s.note);
  // Bit b stands for block b: a mask of 5 marks blocks 0 and 2 as used.
  for (int b = 0; b < 15; ++b) fresh.used_blocks[b] = (s.used_blocks >> b) & 1;
  fresh.free_blocks = s.free_blocks;
  fresh.valid_card = s.valid_card != 0;
  fresh.structure_ok = s.valid_structure != 0;
  fresh.unavailable = text_or_empty(s.unavailable);
  fresh.selected = v.selected >= 0 && size_t(v.selected) < fresh.saves.size() ? v.selected : -1;
  fresh.generation = s.draft_generation;
  fresh.open = s.open != 0;
  fresh.dirty = s.unsaved_changes != 0;
  fresh.writable = s.writable != 0;
  v = std::move(fresh);
}

bool slot_ok(int slot) { return slot == 0 || slot == 1; }

// Runs an action and turns a service error into the status line.
template <typename Action>
bool guarded(Action action) {
  // A success leaves card_status alone, so callers set their own message afterwards. Exceptions
  // not derived from std::exception pass through.
  try {
    action();
    return true;
  } catch (const std::exception& e) {
    g_manager.card_status = e.what();
    return false;
  }
}

// Accepts both separators: "cards/a.mcr" gives "cards", and a bare file name gives an empty
// string.
std::string folder_of(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool editable(const CardSlotView& v) { return v.open && v.structure_ok; }

}  // namespace

CardManager& card_manager() { return g_manager; }

// Throws when no service exists or the request fails, so callers need guarded or their own catch.
// On failure the views are not reloaded.
void card_service_request(int op, int slot, uint64_t save_index, int target_slot, const std::string& path,
                          uint32_t flag, int64_t generation) {
  CardManager& m = g_manager;
  if (!m.ops || !m.service || !m.ops->execute) throw std::runtime_error("No card service");
  CardRequest r{};
  r.op = op;
  r.slot = slot;
  r.target_slot = target_slot;
  r.flag = flag;
  r.save_index = save_index;
  // A negative generation means the slot's current one. Callers acting on an earlier choice pass
  // the generation captured then, so the request still names the draft it was made for.
  r.draft_generation = generation < 0 ? (slot_ok(slot) ? m.card_slots[slot].generation : 0) : uint64_t(generation);
  r.path = path.c_str();
  char error[1024] = {};
  if (!m.ops->execute(m.service, &r, error, sizeof error)) {
    error[sizeof error - 1] = '\0';
    throw std::runtime_error(error);
  }
  // Both slots are reloaded, since a copy names one slot as source and the other as target.
  card_model_refresh();
}

// A slot for which the service returns no state keeps its previous view.
void card_model_refresh() {
  CardManager& m = g_manager;
  if (!m.ops || !m.service || !m.ops->slot_state) return;
  for (int s = 0; s < 2; ++s)
    if (const CardState* state = m.ops->slot_state(m.service, s)) rebuild_view(m.card_slots[s], *state);
}

// Returns true at once if the manager is already open, ignoring the arguments. A card that fails
// to open does not fail the manager; the error is left in the status and the slot view.
bool card_manager_open(const CardServiceOps* ops, const char* card0, const char* card1) {
  CardManager& m = g_manager;
  if (m.manager_open) return true;
  m.card_status.clear();
  m.details_open = false;
  m.quit_after_close = false;
  // A finished close only lowers manager_open and leaves the service alive, so the old one is
  // destroyed here before another is created.
  card_close_all();
  if (!ops || ops->version != 1 || !ops->create) return false;
  m.ops = ops;
  m.service = ops->create();
  if (!m.service) {
    m.ops = nullptr;
    m.card_status = "Cannot create card service";
    return false;
  }
  card_open_slot(0, text_or_empty(card0));
  card_open_slot(1, text_or_empty(card1));
  m.manager_open = true;
  return true;
}

bool card_open_slot(int slot, const std::string& path) {
  if (!slot_ok(slot)) return false;
  CardManager& m = g_manager;
  try {
    card_service_request(kCardOpen, slot, 0, 0, path, 0);
    // The reload keeps an index that is still in range, which would select an unrelated save on
    // the newly opened card.
    m.card_slots[slot].selected = -1;
    return true;
  } catch (const std::exception& e) {
    m.card_status = e.what();
    // If a card is still open in the slot, its view stays and only the status reports the error.
    // Otherwise the view shows the path that failed and why.
    if (!m.card_slots[slot].open) {
      m.card_slots[slot].unavailable = e.what();
      m.card_slots[slot].path = path;
    }
    return false;
  }
}

// Replaces any earlier pending action. With a dirty slot it only records the request; saving or
// discarding the draft resumes it.
void card_request_open(int slot, int kind, const std::string& path, std::function<void()> completion) {
  CardManager& m = g_manager;
  m.pending = PendingCardAction();
  m.pending.kind = kind;
  m.pending.slot = slot;
  m.pending.path = path;
  m.pending.completion = std::move(completion);
  if (!slot_ok(slot) || !m.card_slots[slot].dirty) card_pending_step();
}

void card_request_close(bool quit) {
  CardManager& m = g_manager;
  m.pending = PendingCardAction();
  m.pending.kind = quit ? 4 : 3;
  // Raised even if the manager was hidden, so it is open while a draft waits; the step below
  // lowers it again when neither slot is dirty.
  m.manager_open = true;
  card_pending_step();
}

// Can be entered repeatedly for one request. When both cards are dirty, a close stops at slot 0,
// then at slot 1 once the first is resolved, and finishes on the third call.
void card_pending_step() {
  CardManager& m = g_manager;
  PendingCardAction& p = m.pending;
  if (p.kind == 3 || p.kind == 4) {
    for (int s = 0; s < 2; ++s) {
      if (m.card_slots[s].dirty) {
        p.slot = s;
        return;  // the unsaved-changes window asks the user
      }
    }
    m.quit_after_close = p.kind == 4;
    m.manager_open = false;
    m.details_open = false;
    m.pending = PendingCardAction();
  } else if (p.kind == 1 || p.kind == 2) {
    // Copied because resetting pending destroys the original. The reset comes first so that the
    // completion can start a new pending action without having it wiped. If the open fails, the
    // request stays pending.
    std::function<void()> completion = p.completion;
    if (card_open_slot(p.slot, p.path)) {
      m.pending = PendingCardAction();
      if (completion) guarded(completion);
    }
  }
}

// Closes the slot without saving, then resumes what was waiting. If the service refuses, pending
// is kept and the error becomes the status.
void card_discard_and_continue() {
  CardManager& m = g_manager;
  int slot = m.pending.slot;
  if (guarded([&] { card_service_request(kCardClose, slot, 0, 0, "", 1); })) {
    if (slot_ok(slot)) m.card_slots[slot].selected = -1;
    card_pending_step();
  }
}

// Holds one dialog at a time; a second request throws, which the callers here turn into status
// text through guarded.
void card_queue_dialog(int kind, const std::string& start, std::function<void(const std::string&)> completion) {
  CardManager& m = g_manager;
  if (m.dialog_queued) throw std::runtime_error("A file selection is already pending");
  m.dialog_queued = true;
  m.dialog_kind = kind;
  m.dialog_start = start;
  m.dialog_completion = std::move(completion);
}

void picker_done_card_open(int slot, const std::string& path) { card_request_open(slot, 1, path, nullptr); }

void picker_done_card_chain(int slot, const std::function<void()>& then, const std::string& path) {
  card_request_open(slot, 1, path, then);
}

// With a completion, the picked file is opened first and the completion runs only after that open
// succeeds, possibly after an unsaved draft has been dealt with.
void card_request_open_dialog(int slot, std::function<void()> completion) {
  if (!slot_ok(slot)) return;
  guarded([&] {
    if (completion)
      card_queue_dialog(kDialogOpenCard, g_manager.card_slots[slot].path, [slot, completion](const std::string& file) {
        picker_done_card_chain(slot, completion, file);
      });
    else
      card_queue_dialog(kDialogOpenCard, g_manager.card_slots[slot].path,
                        [slot](const std::string& file) { picker_done_card_open(slot, file); });
  });
}

void card_run_queued_dialog() {
  CardManager& m = g_manager;
  if (!m.dialog_queued) return;
  // The queue is emptied before the dialog runs, so a completion may queue another dialog without
  // hitting the already-pending error.
  m.dialog_queued = false;
  int kind = m.dialog_kind;
  std::string start = std::move(m.dialog_start);
  auto completion = std::move(m.dialog_completion);
  m.dialog_completion = nullptr;
  std::string chosen, error;
  bool ok = m.dialog && m.dialog(kind, start, &chosen, &error);
  if (!m.dialog) error = kCardNoDialog;
  // The fallback is used only when no native dialog is available. Its callback holds its own copy
  // of the completion and stays valid after this function returns.
  if (!ok && error == kCardNoDialog && m.dialog_fallback) {
    m.dialog_fallback(kind, start, [completion](const std::string& file) {
      if (completion) guarded([&] { completion(file); });
    });
    return;
  }
  if (!ok) {
    // A failure with no error text leaves the status unchanged.
    if (!error.empty()) m.card_status = error;
    return;
  }
  if (completion) guarded([&] { completion(chosen); });
}

// Drops drafts, the queued dialog and pending completions without asking or running them. The
// service must be destroyed before ops is cleared, because the function that frees it lives in
// that table.
void card_close_all() {
  CardManager& m = g_manager;
  if (m.ops && m.service && m.ops->destroy) m.ops->destroy(m.service);
  m.service = nullptr;
  m.ops = nullptr;
  m.card_slots[0] = CardSlotView();
  m.card_slots[1] = CardSlotView();
  m.card_status.clear();
  m.details_open = false;
  m.manager_open = false;
  m.quit_after_close = false;
  m.dialog_queued = false;
  m.dialog_completion = nullptr;
  m.dialog_start.clear();
  m.pending = PendingCardAction();
  m.save_confirm = SaveCardConfirm();
  m.delete_confirm = DeleteSaveConfirm();
}

bool card_selection_valid(int slot) {
  if (!slot_ok(slot)) return false;
  const CardSlotView& v = g_manager.card_slots[slot];
  return v.selected >= 0 && size_t(v.selected) < v.saves.size();
}

// An empty target saves to the card's own file; otherwise the draft goes to the given path. Slots
// count from 0 but are shown from 1.
bool card_save(int slot, const std::string& target) {
  CardManager& m = g_manager;
  bool ok = guarded([&] {
    card_service_request(target.empty() ? kCardSave : kCardSaveAs, slot, 0, 0, target, 1);
  });
  if (ok) m.card_status = "Memory Card " + std::to_string(slot + 1) + " saved. Backups verified.";
  return ok;
}

void card_confirm_save() {
  CardManager& m = g_manager;
  SaveCardConfirm c = m.save_confirm;
  // Cleared before use, so one confirmation leads to at most one save. A draft that moved from
  // generation 7 to 8 meanwhile is refused.
  m.save_confirm = SaveCardConfirm();
  if (!slot_ok(c.slot)) return;
  if (c.generation == m.card_slots[c.slot].generation)
    card_save(c.slot, c.target);
  else
    m.card_status = "Draft changed after confirmation was opened; review and save again.";
}

// Picking a file writes nothing yet: it fills save_confirm with the generation at that moment, and
// card_confirm_save does the writing.
void card_save_as(int slot) {
  if (!slot_ok(slot)) return;
  guarded([&] {
    card_queue_dialog(kDialogSaveCardAs, g_manager.card_slots[slot].path, [slot](const std::string& file) {
      CardManager& m = g_manager;
      m.save_confirm = SaveCardConfirm();
      m.save_confirm.requested = true;
      m.save_confirm.slot = slot;
      m.save_confirm.generation = m.card_slots[slot].generation;
      m.save_confirm.target = file;
    });
  });
}

void card_save_and_continue() {
  if (card_save(g_manager.pending.slot, "")) card_pending_step();
}

// Unlike card_save_as, this writes straight away without save_confirm. A failed save leaves the
// pending action waiting.
void picker_done_card_save_as(int slot, const std::string& path) {
  if (card_save(slot, path)) card_pending_step();
}

void card_save_as_and_continue() {
  int slot = g_manager.pending.slot;
  if (!slot_ok(slot)) return;
  guarded([&] {
    card_queue_dialog(kDialogSaveCardAs, g_manager.card_slots[slot].path,
                      [slot](const std::string& file) { picker_done_card_save_as(slot, file); });
  });
}

void card_copy_save(const CardPick& pick, int target_slot) {
  CardManager& m = g_manager;
  if (guarded([&] { card_service_request(kCardCopy, pick.slot, pick.index, target_slot, "", 0, int64_t(pick.generation)); }))
    m.card_status = "Save copied to the other card draft. Use Save Card to write it.";
}

void card_confirm_continue(const CardPick& pick, int target_slot) { card_copy_save(pick, target_slot); }

// The pick is captured before any dialog opens, so a later change of selection does not alter what
// is copied. If the other slot is closed, the copy runs as the completion of opening a card there.
void card_copy_to_other(int slot) {
  if (!card_selection_valid(slot)) return;
  CardManager& m = g_manager;
  CardPick pick{slot, uint64_t(m.card_slots[slot].selected), m.card_slots[slot].generation};
  int target = 1 - slot;
  if (m.card_slots[target].open)
    card_copy_save(pick, target);
  else
    card_request_open_dialog(target, [pick, target] { card_confirm_continue(pick, target); });
}

// Only records the request. The name and title are copied so the confirmation can still show them
// after the view is rebuilt.
void card_ask_delete(int slot) {
  if (!card_selection_valid(slot)) return;
  CardManager& m = g_manager;
  const CardSlotView& v = m.card_slots[slot];
  DeleteSaveConfirm& d = m.delete_confirm;
  d = DeleteSaveConfirm();
  d.requested = true;
  d.slot = slot;
  d.index = uint64_t(v.selected);
  d.generation = v.generation;
  d.file_name = v.saves[size_t(v.selected)].ps1_file_name;
  d.title = v.saves[size_t(v.selected)].save_title;
}

void card_delete_confirmed() {
  CardManager& m = g_manager;
  DeleteSaveConfirm d = m.delete_confirm;
  // Lowered first, so the request ends even when the generation check below refuses the deletion.
  m.delete_confirm.requested = false;
  if (!slot_ok(d.slot)) return;
  if (d.generation != m.card_slots[d.slot].generation) {
    m.card_status = "Save selection changed; select it again";
    return;
  }
  if (guarded([&] { card_service_request(kCardDelete, d.slot, d.index, 0, "", 1, int64_t(d.generation)); }))
    m.card_status = "Save removed from the draft. Use Save Card to write changes.";
}

// May throw; it runs as a dialog completion inside guarded, so the success text is set only after
// the request went through.
void picker_done_card_import(int slot, const std::string& path) {
  card_service_request(kCardImport, slot, 0, 0, path, 0);
  g_manager.card_status = "Save imported into the draft. Use Save Card to write changes.";
}

void card_import_save(int slot) {
  if (!slot_ok(slot) || !editable(g_manager.card_slots[slot])) return;
  guarded([&] {
    card_queue_dialog(kDialogImportSave, folder_of(g_manager.card_slots[slot].path),
                      [slot](const std::string& file) { picker_done_card_import(slot, file); });
  });
}

void picker_done_card_export(int slot, uint64_t index, uint64_t generation, const std::string& path) {
  card_service_request(kCardExport, slot, index, 0, path, 0, int64_t(generation));
  g_manager.card_status = "MCS exported. No card changed and no backup created.";
}

// Index and generation are fixed when the dialog is queued. For a card at "cards/a.mcr" the
// proposed path is "cards/", the save's file name and ".mcs".
void card_export_save(int slot) {
  if (!card_selection_valid(slot)) return;
  CardManager& m = g_manager;
  CardSlotView captured = m.card_slots[slot];
  uint64_t index = uint64_t(captured.selected);
  std::string folder = folder_of(captured.path);
  std::string proposal = (folder.empty() ? "" : folder + "/") + captured.saves[index].ps1_file_name + ".mcs";
  uint64_t generation = captured.generation;
  guarded([&] {
    card_queue_dialog(kDialogExportSave, proposal, [slot, index, generation](const std::string& file) {
      picker_done_card_export(slot, index, generation, file);
    });
  });
}

// Zero selects the primary folder and any other value the secondary.
void card_set_backup_folder(int which, const std::string& folder) {
  guarded([&] { card_service_request(which == 0 ? kCardPrimaryBackup : kCardSecondaryBackup, 0, 0, 0, folder, 0); });
}
