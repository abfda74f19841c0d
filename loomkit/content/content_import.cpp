// The launcher's side of a host's custom content import: start, the per-frame status poll, the details the host
// wants reviewed (validated whole), submit and cancel, and the image a finished import produces.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "loomkit/content/content_util.h"
#include "loomkit/content/game_setup.h"

using namespace content;

namespace {

const ContentImporterOps* importer(const LauncherModel* m) { return m ? m->host.content_importer : nullptr; }

// The callbacks that loading, submitting and cancelling a review depend on. review_option is not
// among them because it matters for choices of kind 1 alone, and loading checks it there.
bool review_ops(const ContentImporterOps* ops) {
  return ops && ops->review_count && ops->review_detail && ops->submit_review && ops->cancel;
}

constexpr char kDetailsFailed[] = "Some import details could not be loaded. Cancel and try again.";

// The importer took a start or a review: mirror it as importing, with no figure yet.
void show_importing(LauncherModel* m, const char* text) {
  ImportStatus& s = m->import_status;
  s.state = 1;
  s.percent = -1;
  s.detail[0] = '\0';
  copy_text(s.status, sizeof s.status, text);
}

}  // namespace

// The importer's own last error wins; text is the fallback when there is none. Although importer()
// accepts a null model, this function writes to m, so m must not be null.
void content_import_message(LauncherModel* m, const char* text) {
  const ContentImporterOps* ops = importer(m);
  const char* error = ops && ops->last_error ? ops->last_error(ops->user) : nullptr;
  copy_text(m->content_message, sizeof m->content_message, !empty(error) ? error : text);
}

// Clearing the pointers after freeing makes repeated calls harmless, and the zero count keeps
// loops over the rows away from the freed arrays.
void content_import_reset_review(LauncherModel* m) {
  std::free(m->review_choices);
  std::free(m->review_rows);
  m->review_choices = nullptr;
  m->review_rows = nullptr;
  m->review_count = 0;
  m->review_loaded = false;
}

bool content_import_start(LauncherModel* m, const char* kind, const char* path, const char* title) {
  const ContentImporterOps* ops = importer(m);
  if (!ops || !ops->installed_count || !ops->installed_info) return false;
  // The busy check below reads the mirrored state, so it is refreshed first; otherwise an import
  // that has just ended would still block a new one.
  content_import_poll(m);
  if (m->import_status.state == 1 || m->import_status.state == 4) {
    copy_text(m->content_message, sizeof m->content_message,
              m->import_status.state == 1 ? "Wait for the current import to finish."
                                          : "Complete or cancel the content review first.");
    return false;
  }
  bool path_optional = false;
  const int kinds = ops->kind_count && ops->kind_entry && kind ? ops->kind_count(ops->user) : 0;
  for (int i = 0; i < kinds; ++i) {
    ImportKind k{};
    if (!ops->kind_entry(ops->user, i, &k)) continue;
    k.name[sizeof k.name - 1] = '\0';
    // The length test refuses a kind too long for the field, which the bounded compare would
    // accept if its leading characters matched.
    if (std::strncmp(k.name, kind, sizeof k.name - 1) == 0 && std::strlen(kind) < sizeof k.name) {
      path_optional = k.path_optional != 0;
      break;
    }
  }
  if (!ops->start || !ops->status || empty(kind) || (empty(path) && !path_optional)) {
    copy_text(m->content_message, sizeof m->content_message, "Choose a supported file or folder to import.");
    return false;
  }
  // From here the earlier review is gone, even if the importer then refuses the start.
  content_import_reset_review(m);
  m->content_message[0] = '\0';
  const char* image = m->selected_image.has_image ? m->selected_image.path : "";
  if (!ops->start(ops->user, kind, path ? path : "", image, title ? title : "")) {
    content_import_message(m, "The importer could not start.");
    return false;
  }
  // Besides showing progress at once, this sets the state to 1. Without it, a second import that
  // is already finished at the next poll would go from 2 to 2, look unchanged, and its image would
  // not be selected.
  show_importing(m, "Importing custom content...");
  return true;
}

void content_import_poll(LauncherModel* m) {
  const ContentImporterOps* ops = importer(m);
  if (!ops || !ops->status) return;
  ImportStatus s{};
  // Preset so that an importer that leaves percent alone is shown as having no figure, not as 0%.
  s.percent = -1;
  if (!ops->status(ops->user, &s)) {
    content_import_message(m, "Could not read import status.");
    return;
  }
  s.status[sizeof s.status - 1] = s.detail[sizeof s.detail - 1] = '\0';
  if (s.percent < -1) s.percent = -1;
  if (s.percent > 100) s.percent = 100;
  if (s.state < 0 || s.state > 4) {
    content_import_message(m, "The importer returned an unknown status.");
    return;
  }
  const int before = m->import_status.state;
  m->import_status = s;
  // The work below runs on a change of state alone. Reloading the details on each poll in state 4
  // would overwrite what the user has typed into the review rows.
  if (s.state == before) return;
  content_import_reset_review(m);
  if (s.state == 4) content_import_load_details(m);
  if (s.state == 2 && ops->resulting_image) {
    char path[1024] = {};
    // The comma expression terminates the buffer before its first character is tested, so an empty
    // path selects nothing.
    if (ops->resulting_image(ops->user, path, sizeof path) && (path[sizeof path - 1] = '\0', path[0])) {
      // The lock is lifted for this one selection and then put back to its earlier value.
      const bool locked = m->image_locked;
      m->image_locked = false;
      select_game_image(m, path);
      m->image_locked = locked;
    }
  }
}

// Loads the review as a whole or not at all. The old arrays must already be released, as the poll
// does just before calling, because the pointers are overwritten here.
void content_import_load_details(LauncherModel* m) {
  const ContentImporterOps* ops = importer(m);
  if (!review_ops(ops)) return;
  const int count = ops->review_count(ops->user);
  if (count < 0 || count > 256) {
    copy_text(m->content_message, sizeof m->content_message,
              "Too many import details to review. Cancel and try again.");
    return;
  }
  // calloc may return null for zero elements, which would look like a memory failure. Asking for
  // one keeps a review with no details valid: it loads with a count of 0 and can be submitted.
  const size_t n = count > 0 ? size_t(count) : 1;
  m->review_choices = static_cast<ImportChoice*>(std::calloc(n, sizeof(ImportChoice)));
  m->review_rows = static_cast<ImportReviewRow*>(std::calloc(n, sizeof(ImportReviewRow)));
  bool ok = m->review_choices && m->review_rows;
  for (int i = 0; ok && i < count; ++i) {
    ImportChoice& c = m->review_choices[i];
    ok = ops->review_detail(ops->user, i, &c) != 0;
    if (!ok) break;
    c.name[sizeof c.name - 1] = c.text1[sizeof c.text1 - 1] = c.text2[sizeof c.text2 - 1] = '\0';
    c.description[sizeof c.description - 1] = c.default_path[sizeof c.default_path - 1] = '\0';
    c.text3[sizeof c.text3 - 1] = c.text4[sizeof c.text4 - 1] = '\0';
    ok = c.name[0] && (c.kind == 0 || c.kind == 2 || (c.kind == 1 && c.option_count >= 1 && ops->review_option));
    // Names must differ because a picked path finds its row by name and the page uses the name as
    // the widget ID.
    for (int j = 0; ok && j < i; ++j) ok = std::strcmp(m->review_choices[j].name, c.name) != 0;
    if (!ok) break;
    ImportReviewRow& r = m->review_rows[i];
    copy_text(r.name, sizeof r.name, c.name);
    copy_text(r.text, sizeof r.text, c.description);
    copy_text(r.path, sizeof r.path, c.default_path);
  }
  if (!ok) {
    content_import_reset_review(m);
    copy_text(m->content_message, sizeof m->content_message, kDetailsFailed);
    return;
  }
  m->review_count = count;
  m->review_loaded = true;
}

bool content_import_submit_review(LauncherModel* m) {
  const ContentImporterOps* ops = importer(m);
  if (!review_ops(ops) || m->import_status.state != 4 || !m->review_loaded) return false;
  // A refusal leaves the rows in place, so the user can correct them and submit again.
  if (!ops->submit_review(ops->user, m->review_rows, m->review_count)) {
    copy_text(m->content_message, sizeof m->content_message, "Check the details below and try again.");
    return false;
  }
  m->content_message[0] = '\0';
  content_import_reset_review(m);
  show_importing(m, "Importing...");
  return true;
}

bool content_import_cancel(LauncherModel* m) {
  const ContentImporterOps* ops = importer(m);
  if (!review_ops(ops) || m->import_status.state != 4) return false;
  if (!ops->cancel(ops->user)) {
    copy_text(m->content_message, sizeof m->content_message, "This import could not be cancelled. Please try again.");
    return false;
  }
  content_import_reset_review(m);
  m->content_message[0] = '\0';
  // Leaves state 4 at once instead of at the next poll, so the page drops the review immediately.
  m->import_status = ImportStatus{};
  m->import_status.percent = -1;
  return true;
}
