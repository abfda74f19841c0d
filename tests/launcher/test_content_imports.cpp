// Hosts' native saves and custom content import as the launcher keeps them: the host's records validated whole,
// the save-import request, the importer's status, its review and the image a finished import produces; and the
// preparation job starters' refusals and the first-run setup's continuation.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "content_fixture.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/content/game_sources.h"

namespace {

std::unique_ptr<LauncherModel> model_for(const HostDescription& h) {
  auto m = std::make_unique<LauncherModel>();
  LauncherSettings s{};
  launcher_model_init(m.get(), &s, &h, nullptr);
  return m;
}

// Two game-source slots (the first primary) and a native-save source per slot that the test sets.
struct SaveHost {
  NativeSaveSource source{};
  std::vector<NativeSaveEntry> entries;
};
SaveHost g_saves;
int src_count(void*) { return 2; }
int src_info(void*, int slot, GameSource* out) {
  std::snprintf(out->name, sizeof out->name, "Game %d", slot + 1);
  out->primary = slot == 0;
  out->state = 1;
  return 1;
}
int src_accept(void*, int, const char*) { return 1; }
int save_describe(void*, int, NativeSaveSource* out) {
  *out = g_saves.source;
  out->entry_count = static_cast<int32_t>(g_saves.entries.size());
  out->entries = g_saves.entries.data();
  return 1;
}
int save_preview(void*, int, const char*) { return 1; }
int save_import(void*, int, int) { return 1; }

const GameSourceOps kSources{nullptr, &src_count, &src_info, &src_accept, nullptr};
const NativeSaveOps kSaves{nullptr, &save_describe, &save_preview, &save_import, nullptr};

NativeSaveEntry entry(int id, int available) {
  NativeSaveEntry e{};
  e.id = id;
  e.available = available;
  std::snprintf(e.name, sizeof e.name, "Save %d", id);
  return e;
}

TEST(NativeSaves, SourceRulesAndTheRequest) {
  HostDescription h = psx_fixture_host();
  h.game_source_ops = &kSources;
  h.native_save_ops = &kSaves;
  auto m = model_for(h);
  g_saves.source = NativeSaveSource{};
  g_saves.source.present = 1;
  g_saves.source.kind = 2;
  std::snprintf(g_saves.source.path, sizeof g_saves.source.path, "/saves/memcard.mcd");
  g_saves.entries = {entry(1, 1), entry(2, 0), entry(3, 1)};
  NativeSaveSource s;
  EXPECT_TRUE(native_save_source_info(m.get(), 1, &s));
  EXPECT_FALSE(native_save_source_info(m.get(), 2, &s)) << "beyond the host's slots";
  // Invalid records are refused whole.
  const struct {
    const char* what;
    std::vector<NativeSaveEntry> entries;
    const char* path;
  } invalid[] = {
      {"two entries with one id", {entry(1, 1), entry(1, 1)}, "/saves/memcard.mcd"},
      {"an id below 1", {entry(0, 1)}, "/saves/memcard.mcd"},
      {"a kind-2 source without a path", {entry(1, 1)}, ""},
  };
  for (const auto& c : invalid) {
    g_saves.entries = c.entries;
    std::snprintf(g_saves.source.path, sizeof g_saves.source.path, "%s", c.path);
    EXPECT_FALSE(native_save_source_info(m.get(), 1, &s)) << c.what;
  }
  g_saves.entries = {entry(1, 1), entry(2, 0), entry(3, 1)};
  std::snprintf(g_saves.source.path, sizeof g_saves.source.path, "/saves/memcard.mcd");
  // An unavailable entry cannot be chosen; a current-source request waits for its confirmation.
  EXPECT_FALSE(native_save_choose_entry(m.get(), 1, 2));
  EXPECT_TRUE(native_save_choose_entry(m.get(), 1, 3));
  EXPECT_TRUE(native_save_use_current(m.get(), 1));
  EXPECT_EQ(m->save_import_state, 0);
  EXPECT_TRUE(native_save_confirm(m.get(), 1));
  EXPECT_EQ(m->save_import_state, 2);
  EXPECT_EQ(m->save_import_entry, 3);
  // A confirmation after the host moved its source fails.
  m->save_import_state = 0;
  EXPECT_TRUE(native_save_use_current(m.get(), 1));
  std::snprintf(g_saves.source.path, sizeof g_saves.source.path, "/saves/other.mcd");
  EXPECT_FALSE(native_save_confirm(m.get(), 1));
  // A chosen file asks for a preview; an over-long path only says so.
  native_save_choose_file(m.get(), 1, std::string(1024, 'p').c_str());
  EXPECT_STREQ(m->save_import_message, "The save path is too long.");
  EXPECT_EQ(m->save_import_state, 0);
  native_save_choose_file(m.get(), 1, "/saves/backup.mcd");
  EXPECT_EQ(m->save_import_state, 1);
  EXPECT_TRUE(m->save_path_given);
  EXPECT_STREQ(m->save_import_path, "/saves/backup.mcd");
  native_save_choose_file(m.get(), 1, "/saves/third.mcd");  // one request at a time
  EXPECT_STREQ(m->save_import_path, "/saves/backup.mcd");
}

// The save job reaches the host's preview or import entry by its request, and names a failure even when the host
// gives no text of its own.
std::string g_job_calls;
int job_preview(void*, int slot, const char* path) {
  g_job_calls += "preview " + std::to_string(slot) + " " + path + ";";
  return 0;
}
int job_import(void*, int slot, int entry) {
  g_job_calls += "import " + std::to_string(slot) + " " + std::to_string(entry) + ";";
  return 1;
}
const char* job_error_text(void*) { return "card full"; }
const char* job_error_empty(void*) { return ""; }

TEST(NativeSaves, SaveJobStepsAndFailureText) {
  NativeSaveOps ops{nullptr, &save_describe, &job_preview, &job_import, nullptr};
  g_job_calls.clear();
  EXPECT_FALSE(save_job_run(&ops, 1, 2, 7, nullptr, "/saves/a.mcd"));
  EXPECT_TRUE(save_job_run(&ops, 2, 2, 7, nullptr, "/saves/a.mcd"));
  EXPECT_EQ(g_job_calls, "preview 2 /saves/a.mcd;import 2 7;");
  const struct {
    const char* (*last_error)(void*);
    const char* text;
  } cases[] = {
      {nullptr, "The save operation failed."},
      {&job_error_empty, "The save operation failed."},
      {&job_error_text, "card full"},
  };
  for (const auto& c : cases) {
    ops.last_error = c.last_error;
    EXPECT_STREQ(save_job_error(&ops, nullptr), c.text);
  }
}

// An importer whose status and review details the test sets.
struct Importer {
  ImportStatus status{};
  int status_ok = 1;
  std::vector<ImportChoice> details;
  std::string image;
  int starts = 0, submits = 0;
  int start_ok = 1;
  std::string error;
};
Importer g_imp;
int imp_kinds(void*) { return 1; }
int imp_kind(void*, int, ImportKind* k) {
  std::snprintf(k->name, sizeof k->name, "music");
  return 1;
}
int imp_start(void*, const char*, const char*, const char*, const char*) { return ++g_imp.starts, g_imp.start_ok; }
int imp_status(void*, ImportStatus* s) {
  *s = g_imp.status;
  return g_imp.status_ok;
}
const char* imp_error(void*) { return g_imp.error.c_str(); }
int imp_review_count(void*) { return static_cast<int>(g_imp.details.size()); }
int imp_review_detail(void*, int i, ImportChoice* c) {
  *c = g_imp.details[i];
  return 1;
}
int imp_submit(void*, const ImportReviewRow*, int) { return ++g_imp.submits, 1; }
int imp_cancel(void*) { return 1; }
int imp_image(void*, char* path, size_t size) {
  std::snprintf(path, size, "%s", g_imp.image.c_str());
  return 1;
}
int imp_installed_count(void*) { return 0; }
int imp_installed_info(void*, int, InstalledContent*) { return 0; }

ImportChoice choice(const char* name, int kind) {
  ImportChoice c{};
  std::snprintf(c.name, sizeof c.name, "%s", name);
  std::snprintf(c.description, sizeof c.description, "about %s", name);
  std::snprintf(c.default_path, sizeof c.default_path, "/music/%s", name);
  c.kind = kind;
  return c;
}

ContentImporterOps full_importer() {
  ContentImporterOps ops{};
  ops.installed_count = &imp_installed_count;
  ops.installed_info = &imp_installed_info;
  ops.kind_count = &imp_kinds;
  ops.kind_entry = &imp_kind;
  ops.start = &imp_start;
  ops.status = &imp_status;
  ops.last_error = &imp_error;
  ops.review_count = &imp_review_count;
  ops.review_detail = &imp_review_detail;
  ops.submit_review = &imp_submit;
  ops.cancel = &imp_cancel;
  ops.resulting_image = &imp_image;
  return ops;
}

TEST(ContentImport, StartPollReviewAndTheResultingImage) {
  TempFolder dir;
  const std::string made = dir / "made.cue";
  std::ofstream(made) << "FILE";
  ContentImporterOps ops = full_importer();
  HostDescription h = psx_fixture_host();
  h.content_importer = &ops;
  g_imp = Importer{};
  auto m = model_for(h);
  EXPECT_FALSE(content_import_start(m.get(), "music", "", "Tale"));
  EXPECT_STREQ(m->content_message, "Choose a supported file or folder to import.");
  ASSERT_TRUE(content_import_start(m.get(), "music", "/music/pack.zip", "Tale"));
  EXPECT_STREQ(m->import_status.status, "Importing custom content...");
  // While it runs another start is refused, and so is PLAY.
  g_imp.status.state = 1;
  g_imp.status.percent = 150;
  EXPECT_FALSE(content_import_start(m.get(), "music", "/music/pack.zip", "Tale"));
  EXPECT_STREQ(m->content_message, "Wait for the current import to finish.");
  EXPECT_EQ(m->import_status.percent, 100);
  g_imp.status.percent = -5;
  content_import_poll(m.get());
  EXPECT_EQ(m->import_status.percent, -1);
  g_imp.status.state = 7;
  content_import_poll(m.get());
  EXPECT_STREQ(m->content_message, "The importer returned an unknown status.");
  EXPECT_EQ(m->import_status.state, 1) << "an unknown state is not stored";
  // A review whose details repeat a name fails to load whole.
  g_imp.status.state = 4;
  g_imp.details = {choice("Track 1", 0), choice("Track 1", 2)};
  content_import_poll(m.get());
  EXPECT_FALSE(m->review_loaded);
  EXPECT_STREQ(m->content_message, "Some import details could not be loaded. Cancel and try again.");
  // A good review loads; its rows start from the details; submitting goes back to importing.
  g_imp.status.state = 1;
  content_import_poll(m.get());
  g_imp.details = {choice("Track 1", 0), choice("Track 2", 2)};
  g_imp.status.state = 4;
  content_import_poll(m.get());
  ASSERT_TRUE(m->review_loaded);
  ASSERT_EQ(m->review_count, 2);
  EXPECT_STREQ(m->review_rows[1].path, "/music/Track 2");
  // A browsed path replaces the row's path only when it fits whole.
  picker_done_content_item(m.get(), "Track 2", std::string(1024, 'p').c_str());
  EXPECT_STREQ(m->review_rows[1].path, "/music/Track 2");
  EXPECT_STREQ(m->content_message, "The selected path is too long.");
  picker_done_content_item(m.get(), "Track 2", "/music/Other 2");
  EXPECT_STREQ(m->review_rows[1].path, "/music/Other 2");
  picker_done_content_item(m.get(), "Track 2", "/music/Track 2");
  EXPECT_FALSE(ready_to_play(m.get()));
  EXPECT_TRUE(content_import_submit_review(m.get()));
  EXPECT_EQ(m->import_status.state, 1);
  EXPECT_STREQ(m->import_status.status, "Importing...");
  EXPECT_EQ(g_imp.submits, 1);
  // Done without an image: the selection stays; done with one: it is selected.
  g_imp.status.state = 2;
  content_import_poll(m.get());
  EXPECT_FALSE(m->selected_image.has_image);
  g_imp.status.state = 1;
  content_import_poll(m.get());
  g_imp.image = made;
  g_imp.status.state = 2;
  m->image_locked = true;  // the imported image replaces even a locked choice, and the lock stays
  content_import_poll(m.get());
  EXPECT_EQ(std::string(m->selected_image.path), made);
  EXPECT_TRUE(m->image_locked);
  content_import_reset_review(m.get());
}

int imp_option(void*, const ImportChoice*, int, char answer[512]) {
  std::snprintf(answer, 256, "v");
  return 1;
}

// A start the importer turns down names its error, or a fallback; a malformed review detail refuses the whole
// review; cancelling leaves the import idle.
TEST(ContentImport, RefusedStartsMalformedDetailsAndCancel) {
  ContentImporterOps ops = full_importer();
  HostDescription h = psx_fixture_host();
  h.content_importer = &ops;
  g_imp = Importer{};
  auto m = model_for(h);
  g_imp.start_ok = 0;
  EXPECT_FALSE(content_import_start(m.get(), "music", "/music/pack.zip", "Tale"));
  EXPECT_STREQ(m->content_message, "The importer could not start.");
  g_imp.error = "The pack is damaged.";
  EXPECT_FALSE(content_import_start(m.get(), "music", "/music/pack.zip", "Tale"));
  EXPECT_STREQ(m->content_message, "The pack is damaged.");
  EXPECT_EQ(m->import_status.state, 0);
  g_imp.error.clear();

  ImportChoice no_name = choice("", 0), many = choice("Pick", 1), unknown = choice("Odd", 3);
  many.option_count = 2;
  const struct {
    std::vector<ImportChoice> details;
    bool option_support;
    bool loaded;
  } cases[] = {
      {{choice("Track", 0), choice("Folder", 2)}, false, true},
      {{no_name}, false, false},
      {{unknown}, false, false},
      {{many}, false, false},  // a choice needs the host's options
      {{many}, true, true},
      {{choice("Pick", 1)}, true, false},  // a choice without options
      {std::vector<ImportChoice>(257, choice("x", 0)), false, false},
  };
  for (const auto& c : cases) {
    ops.review_option = c.option_support ? &imp_option : nullptr;
    g_imp.details = c.details;
    g_imp.status.state = 1;
    content_import_poll(m.get());
    g_imp.status.state = 4;
    content_import_poll(m.get());
    EXPECT_EQ(m->review_loaded, c.loaded) << c.details.size() << " " << c.details[0].name;
    if (c.loaded) continue;
    EXPECT_EQ(m->review_count, 0);
    EXPECT_STREQ(m->content_message, c.details.size() > 256
                                         ? "Too many import details to review. Cancel and try again."
                                         : "Some import details could not be loaded. Cancel and try again.");
    EXPECT_FALSE(content_import_submit_review(m.get())) << "nothing loaded to send";
  }
  // Cancelling the review: idle, no figure, no review left.
  ASSERT_TRUE(content_import_cancel(m.get()));
  EXPECT_EQ(m->import_status.state, 0);
  EXPECT_EQ(m->import_status.percent, -1);
  EXPECT_FALSE(m->review_loaded);
  EXPECT_STREQ(m->content_message, "");
  EXPECT_FALSE(content_import_cancel(m.get())) << "only a review can be cancelled";
  EXPECT_EQ(g_imp.submits, 0);
}

TEST(JobStarters, RefusalsAndTheSetupContinuation) {
  HostDescription h = psx_fixture_host();
  h.no_media_cfg = 1;
  h.toolchain_needed = 1;
  auto m = model_for(h);
  // Build tools: missing installer, missing zip, then tools that are already there.
  start_toolchain_job(m.get());
  EXPECT_STREQ(m->job_message, "Toolchain install is not available in this build.");
  m->host.toolchain = [](int, const char*, char*, size_t, PrepareProgressFn, PrepareJob*) { return 0; };
  start_toolchain_job(m.get());
  EXPECT_STREQ(m->job_message, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
  m->setup.toolchain_ready = true;
  start_toolchain_job(m.get());
  EXPECT_STREQ(m->job_text, "Using existing portable toolchain.");
  EXPECT_EQ(m->setup.setup_step, 1);
  EXPECT_FALSE(m->job_running);
  // Outside the first-run setup the continuation only undoes a pending BIOS switch.
  std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "/bios/retail.bin");
  std::snprintf(m->bios.bios_previous_path, sizeof m->bios.bios_previous_path, "/bios/open.bin");
  m->bios.bios_switching = true;
  m->setup.setup_started_job = true;
  bios_prepare_start(m.get());
  EXPECT_STREQ(m->settings.bios_path, "/bios/open.bin");
  EXPECT_FALSE(m->setup.setup_started_job || m->job_running);
  // Inside it, with nothing to prepare, the wizard comes back at the media step.
  m->host.first_run_setup = 1;
  m->setup.setup_step = 0;
  bios_prepare_start(m.get());
  EXPECT_TRUE(m->first_run_setup_request);
  EXPECT_EQ(m->setup.setup_step, 1);
  // Disc preparation refuses an over-long path; Generate needs an image.
  m->host.prepare_disc = [](const char*, char*, size_t, char*, size_t, PrepareProgressFn, PrepareJob*) { return 0; };
  start_disc_prepare_job(m.get(), std::string(512, 'd').c_str());
  EXPECT_STREQ(m->status_line, "The system source path is too long.");
  EXPECT_FALSE(can_generate(m.get()));
  // The reason applies to a BIOS that needs a rebuild in the setup.
  m->bios.bios_needs_rebuild = true;
  m->host.bios_needed = 1;
  EXPECT_STREQ(generate_unavailable_reason(m.get()), "Select a disc image first");
  m->host.prepare_disc = nullptr;
  EXPECT_STREQ(generate_unavailable_reason(m.get()), "Generate is unavailable (project/SDK not found)");
}

}  // namespace
