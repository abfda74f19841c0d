// Other hosts' game setup around the image: the BIOS check and choice, the disc probe with its re-check flag and
// notice, the gates of PLAY beyond the image, the remembered media files, the DLC import start, the battery save's
// Clear and the first-run setup's texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "content_fixture.h"
#include "loomkit/content/content.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/content/game_sources.h"
#include "loomkit/shell/host_tables.h"
#include "support/job_gate.h"

namespace {

// The host's BIOS check, answering from what the test sets: the built-in BIOS ("") and chosen files by name. A
// usable file reads "Retail BIOS found.", one that is neither usable nor to rebuild "Not a BIOS: <file name>" (the
// host's text has a fixed room; a path under a long TMPDIR would not fit it).
struct FakeBios {
  int calls = 0;
  std::string asked;  // "|"-joined paths, "" for the built-in BIOS
  int builtin_ran = 1;
  BiosCheckResult builtin{};
  std::string usable_name, rebuild_name, refused_name;
};
int answer_bios(FakeBios* f, const char* bios, BiosCheckResult* r) {
  ++f->calls;
  f->asked += std::string(bios) + "|";
  const std::string path = bios, name = path.substr(path.rfind('/') + 1);
  if (!*bios) {
    *r = f->builtin;
    return f->builtin_ran;
  }
  if (name == f->refused_name) return 0;
  r->usable = name == f->usable_name;
  r->needs_rebuild = name == f->rebuild_name;
  if (r->usable) std::snprintf(r->status_text, sizeof r->status_text, "Retail BIOS found.");
  if (!r->usable && !r->needs_rebuild)
    std::snprintf(r->status_text, sizeof r->status_text, "Not a BIOS: %s", name.c_str());
  return 1;
}
int fake_bios_check(void* user, const char* bios, const char*, BiosCheckResult* r) {
  return answer_bios(static_cast<FakeBios*>(user), bios, r);
}
// The simple check takes no user data: it answers from g_simple.
FakeBios g_simple;
int fake_simple_check(const char* bios, BiosCheckResult* r) { return answer_bios(&g_simple, bios, r); }

std::unique_ptr<LauncherModel> model_for(const HostDescription& h, const char* image = nullptr) {
  auto m = std::make_unique<LauncherModel>();
  LauncherSettings s{};
  launcher_model_init(m.get(), &s, &h, image);
  return m;
}

// Runs the model's preparation job to its end as the frame loop would: each round waits for the worker and takes
// its end with a poll; a job chained from an end runs in the next round.
void finish_job(LauncherModel* m) {
  for (int i = 0; i < 4 && m->job_running; ++i) {
    prepare_job_wait();
    poll_prepare_job(m);
  }
}

HostDescription bios_host(FakeBios* answers) {
  HostDescription h = psx_fixture_host();
  h.bios_needed = 1;
  h.no_media_cfg = 1;
  if (answers) {
    h.bios_check = &fake_bios_check;
    h.bios_check_user = answers;
  }
  return h;
}

TEST(BiosStatus, RefreshWithoutACheckAndWithIt) {
  TempFolder dir;
  std::ofstream(dir / "scph.bin") << "bios";
  // Without any check: the open BIOS is ready; a stored file counts while it exists.
  auto m = model_for(bios_host(nullptr));
  EXPECT_TRUE(m->bios.bios_ready);
  EXPECT_STREQ(m->bios.bios_status, "Using OpenBIOS.");
  std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", (dir / "gone.bin").c_str());
  bios_refresh_status(m.get());
  EXPECT_FALSE(m->bios.bios_ready);
  EXPECT_STREQ(m->bios.bios_status, "BIOS file not found.");
  EXPECT_TRUE(bios_blocks_play(m.get()));
  // No BIOS needed: always ready, nothing asked.
  FakeBios a;
  HostDescription none = bios_host(&a);
  none.bios_needed = 0;
  auto n = model_for(none);
  EXPECT_TRUE(n->bios.bios_ready);
  EXPECT_EQ(a.calls, 0);
  // The host refuses to judge its built-in BIOS: the open BIOS stays allowed, the status says it failed.
  a.builtin_ran = 0;
  auto r = model_for(bios_host(&a));
  EXPECT_TRUE(r->bios.open_bios_usable);
  EXPECT_FALSE(r->bios.bios_ready);
  EXPECT_STREQ(r->bios.bios_status, "BIOS verification failed.");
  // A built-in BIOS that is prepared counts as ready and is the open BIOS in use.
  a.builtin_ran = 1;
  a.builtin.prepared = 1;
  auto p = model_for(bios_host(&a));
  EXPECT_TRUE(p->bios.bios_ready && p->bios.bios_prepared && p->bios.openbios);
  EXPECT_FALSE(bios_blocks_play(p.get()));
  // A chosen file the check refuses to judge is not ready, whatever the built-in BIOS.
  a.refused_name = "scph.bin";
  std::snprintf(p->settings.bios_path, sizeof p->settings.bios_path, "%s", (dir / "scph.bin").c_str());
  bios_refresh_status(p.get());
  EXPECT_FALSE(p->bios.bios_ready);
  EXPECT_STREQ(p->bios.bios_status, "BIOS verification failed.");
  EXPECT_TRUE(bios_blocks_play(p.get()));
}

TEST(BiosStatus, ChoosingAFile) {
  TempFolder dir;
  for (const char* f : {"good.bin", "retail.bin", "junk.bin", "odd.bin", "game.cue"}) std::ofstream(dir / f) << f;
  FakeBios a;
  a.builtin.usable = 1;
  a.usable_name = "good.bin";
  a.rebuild_name = "retail.bin";
  a.refused_name = "odd.bin";
  auto m = model_for(bios_host(&a), (dir / "game.cue").c_str());
  bios_select_file(m.get(), (dir / "good.bin").c_str());
  EXPECT_EQ(std::string(m->settings.bios_path), dir / "good.bin");
  EXPECT_TRUE(m->bios.bios_ready);
  EXPECT_TRUE(ready_to_play(m.get()) && can_generate(m.get()));
  // The same file again in other letter case changes nothing and asks nobody.
  const int calls = a.calls;
  bios_select_file(m.get(), (dir.path + "/GOOD.BIN").c_str());
  EXPECT_EQ(a.calls, calls);
  // Not a BIOS: the host's text, the old choice kept.
  bios_select_file(m.get(), (dir / "junk.bin").c_str());
  EXPECT_TRUE(m->bios.bios_rejected);
  EXPECT_EQ(std::string(m->bios.bios_status), "Not a BIOS: junk.bin");
  EXPECT_EQ(std::string(m->settings.bios_path), dir / "good.bin");
  // A retail BIOS that needs a rebuild: outside the wizard the "Switch BIOS?" dialog asks.
  bios_select_file(m.get(), (dir / "retail.bin").c_str());
  EXPECT_TRUE(m->bios_switch_prompt);
  EXPECT_EQ(std::string(m->bios.bios_pending_path), dir / "retail.bin");
  EXPECT_EQ(std::string(m->settings.bios_path), dir / "good.bin");
  // Inside the wizard it switches at once and PLAY and Generate wait for the rebuild; a failed rebuild puts the
  // previous BIOS back.
  m->bios_switch_prompt = false;
  m->first_run_setup_request = true;
  bios_select_file(m.get(), (dir / "retail.bin").c_str());
  EXPECT_TRUE(m->bios.bios_switching);
  EXPECT_TRUE(m->bios.bios_needs_rebuild);
  EXPECT_EQ(std::string(m->settings.bios_path), dir / "retail.bin");
  EXPECT_FALSE(ready_to_play(m.get()));
  EXPECT_FALSE(can_generate(m.get()));
  bios_switch_undo(m.get());
  EXPECT_FALSE(m->bios.bios_switching);
  EXPECT_EQ(std::string(m->settings.bios_path), dir / "good.bin");
  EXPECT_TRUE(ready_to_play(m.get()));
  bios_switch_undo(m.get());  // nothing pending: nothing changes
  EXPECT_EQ(std::string(m->settings.bios_path), dir / "good.bin");
  // A check that refuses to run counts as a BIOS needing a rebuild; the empty choice returns to the open BIOS.
  m->first_run_setup_request = false;
  bios_select_file(m.get(), (dir / "odd.bin").c_str());
  EXPECT_STREQ(m->bios.bios_status, "BIOS verification failed.");
  EXPECT_TRUE(m->bios_switch_prompt);
  bios_select_file(m.get(), "");
  EXPECT_STREQ(m->settings.bios_path, "");
  EXPECT_TRUE(m->bios.bios_ready && m->bios.openbios);
  // A path too long to keep whole is refused rather than cut to another file's name.
  const std::string long_path = dir.path + "/" + std::string(600, 'b') + ".bin";
  bios_select_file(m.get(), long_path.c_str());
  EXPECT_TRUE(m->bios.bios_rejected);
  EXPECT_STREQ(m->settings.bios_path, "");
}

TEST(BiosStatus, SimpleCheckStandsInForTheFullOne) {
  TempFolder dir;
  const std::string retail = dir / "retail.bin", good = dir / "good.bin", image = dir / "game.cue";
  for (const std::string& f : {retail, good, image}) std::ofstream(f) << "x";
  g_simple = FakeBios{};
  g_simple.builtin.usable = 1;
  g_simple.usable_name = "good.bin";
  g_simple.rebuild_name = "retail.bin";
  HostDescription h = bios_host(nullptr);
  h.bios_check_simple = &fake_simple_check;
  auto m = model_for(h);
  EXPECT_EQ(g_simple.asked, "|") << "the built-in BIOS is asked about at start";
  EXPECT_TRUE(m->bios.bios_ready && m->bios.open_bios_usable);
  EXPECT_STREQ(m->bios.bios_status, "Using OpenBIOS.");
  // A retail BIOS that needs a rebuild waits for the "Switch BIOS?" dialog; a usable one is adopted and re-checked.
  bios_select_file(m.get(), retail.c_str());
  EXPECT_TRUE(m->bios_switch_prompt);
  EXPECT_STREQ(m->settings.bios_path, "");
  g_simple.asked.clear();
  bios_select_file(m.get(), good.c_str());
  EXPECT_EQ(std::string(m->settings.bios_path), good);
  EXPECT_EQ(g_simple.asked, good + "||" + good + "|") << "the choice, then the refresh: built-in and chosen";
  EXPECT_TRUE(m->bios.bios_ready);
  EXPECT_STREQ(m->bios.bios_status, "Retail BIOS found.");
  // Choosing an image re-checks the BIOS with only the simple check too.
  g_simple.asked.clear();
  select_game_image(m.get(), image.c_str());
  EXPECT_EQ(g_simple.asked, "|" + good + "|");
  // Beside the full check the simple one is never asked.
  FakeBios full;
  HostDescription both = bios_host(&full);
  both.bios_check_simple = h.bios_check_simple;
  g_simple.asked.clear();
  auto b = model_for(both);
  EXPECT_EQ(full.calls, 1);
  EXPECT_EQ(g_simple.asked, "");
}

TEST(BiosStatus, TheHostsBiosNameAndTheGamePanelReminder) {
  g_simple = FakeBios{};
  HostDescription h = bios_host(nullptr);
  h.bios_check_simple = &fake_simple_check;
  // With a name the ready open BIOS has no status of its own; the name is cut to the model's field.
  h.bios_required_text = "Console BIOS";
  g_simple.builtin.usable = 1;
  auto named = model_for(h);
  EXPECT_STREQ(named->bios.name, "Console BIOS");
  EXPECT_STREQ(named->bios.bios_status, "");
  const std::string long_name(100, 'n');
  h.bios_required_text = long_name.c_str();
  EXPECT_EQ(std::string(model_for(h)->bios.name), long_name.substr(0, sizeof named->bios.name - 1));
  // The reminder (110 px above the picture) shows only for a needed, named BIOS that is neither ready nor prepared.
  const struct {
    const char* what;
    int needed;
    const char* name;
    int usable, prepared;
    float height;
  } cases[] = {
      {"named, not ready", 1, "Console BIOS", 0, 0, 110},
      {"unnamed, not ready", 1, nullptr, 0, 0, 0},
      {"empty name", 1, "", 0, 0, 0},
      {"named, ready", 1, "Console BIOS", 1, 0, 0},
      {"named, prepared", 1, "Console BIOS", 0, 1, 0},
      {"not needed", 0, "Console BIOS", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h.bios_needed = c.needed;
    h.bios_required_text = c.name;
    g_simple.builtin = BiosCheckResult{};
    g_simple.builtin.usable = c.usable;
    g_simple.builtin.prepared = c.prepared;
    auto m = model_for(h);
    EXPECT_EQ(game_blocks_height(m.get(), 400), c.height);
  }
}

// A disc probe answering from a record the test sets.
DiscProbeResult g_probe;
int g_probe_answer = 1;
int fake_probe(const char*, DiscProbeResult* out) {
  *out = g_probe;
  return g_probe_answer;
}

TEST(DiscIdentity, ProbeRecheckAndNotice) {
  TempFolder dir;
  const std::string disc = dir / "game.cue", other = dir / "other.cue";
  std::ofstream(disc) << "FILE";
  std::ofstream(other) << "FILE2";
  // Without a probe: the default serial, the host's region and a verified check for any chosen disc.
  HostDescription h = psx_fixture_host();
  h.region = "PAL";
  auto m = model_for(h, disc.c_str());
  EXPECT_STREQ(m->disc.serial, "SLUS-00000");
  EXPECT_STREQ(m->disc.region, "PAL");
  EXPECT_EQ(m->disc.check_state, 1);
  EXPECT_TRUE(ready_to_play(m.get()));
  select_game_image(m.get(), nullptr);
  EXPECT_EQ(m->disc.check_state, 0);
  EXPECT_STREQ(m->disc.serial, "");
  // The host's answer is taken whole; a failed check keeps PLAY closed.
  g_probe = DiscProbeResult{};
  std::memcpy(g_probe.serial, "SLES-01234XXXXXX", 16);  // no terminator: cut to 15 characters
  std::snprintf(g_probe.expected_disc, sizeof g_probe.expected_disc, "SLUS-00594");
  g_probe.check_state = 3;
  g_probe.serial_state = 2;
  h.disc_probe = &fake_probe;
  m = model_for(h, disc.c_str());
  EXPECT_STREQ(m->disc.serial, "SLES-01234XXXXX");
  EXPECT_FALSE(ready_to_play(m.get()));
  char notice[256];
  disc_serial_notice(m.get(), notice, sizeof notice);
  EXPECT_STREQ(notice, "This disc is SLES-01234XXXXX. This build needs SLUS-00594.");
  // The re-check flag survives only the same failing disc chosen again.
  m->disc_recheck_failed = true;
  select_game_image(m.get(), disc.c_str());
  EXPECT_TRUE(m->disc_recheck_failed);
  select_game_image(m.get(), other.c_str());
  EXPECT_FALSE(m->disc_recheck_failed);
  // Notice texts without an expected disc and without a serial.
  const struct {
    const char* serial;
    const char* expected;
    const char* want;
  } notices[] = {
      {"SLES-01234", "", "This disc is SLES-01234. This build is made for another disc."},
      {"", "SLUS-00594", "No serial was found on this disc. This build needs SLUS-00594."},
      {"", "", ""},
  };
  for (const auto& c : notices) {
    std::snprintf(m->disc.serial, sizeof m->disc.serial, "%s", c.serial);
    std::snprintf(m->disc.expected_disc, sizeof m->disc.expected_disc, "%s", c.expected);
    disc_serial_notice(m.get(), notice, sizeof notice);
    EXPECT_STREQ(notice, c.want);
  }
  // A probe that asks the launcher to close ends it with the quit outcome.
  g_probe.close_request = 1;
  select_game_image(m.get(), disc.c_str());
  EXPECT_EQ(m->outcome, 2);
  EXPECT_TRUE(m->launcher_closing);
  g_probe = DiscProbeResult{};
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where the media files go: the current folder and the program's folder, or the folder the host names in their
// place; and beside the last job's result. Adopting a BIOS writes them, the next start reads the image back from
// there, and going back to the open BIOS deletes every bios.cfg.
TEST(MediaCfgs, WrittenWhereTheHostSaysBesideTheJobResultAndDeletedWhenEmpty) {
  TempFolder here, job, mine;
  char old_cwd[4096];
  ASSERT_TRUE(getcwd(old_cwd, sizeof old_cwd));
  ASSERT_EQ(chdir(here.path.c_str()), 0);
  const std::string image = here / "game.cue", bios = here / "scph.bin";
  std::ofstream(image) << "FILE";
  std::ofstream(bios) << "bios";
  const std::string exe = std::string(old_cwd) + "/";  // the test's own folder stands for the program's
  const struct {
    const char* folder;
    std::vector<std::string> written, untouched;
  } cases[] = {{nullptr, {here.path, exe, job.path}, {mine.path}},
               {mine.path.c_str(), {mine.path, job.path}, {here.path, exe}}};
  for (const auto& c : cases) {
    const std::string which = c.folder ? "host's folder" : "default folders";
    HostDescription h = bios_host(nullptr);
    h.no_media_cfg = 0;
    h.media_cfg_folder = c.folder;
    auto m = model_for(h, image.c_str());
    std::snprintf(m->job_result_path, sizeof m->job_result_path, "%s", (job / "build.bin").c_str());
    bios_set_path(m.get(), bios.c_str());  // adopting a BIOS rewrites the files
    for (const std::string& folder : c.written) {
      EXPECT_EQ(slurp(folder + "/rom.cfg"), image + "\n") << which << ": " << folder;
      EXPECT_EQ(slurp(folder + "/disc.cfg"), image + "\n") << which << ": " << folder;
      EXPECT_EQ(slurp(folder + "/bios.cfg"), bios + "\n") << which << ": " << folder;
    }
    for (const std::string& folder : c.untouched)
      EXPECT_NE(access((folder + "/rom.cfg").c_str(), F_OK), 0) << which << ": " << folder;
    char remembered[1024] = {};
    for (const char* f : {"rom.cfg", "disc.cfg"}) unlink((job / f).c_str());  // only the chosen folders count
    EXPECT_EQ(remembered_image_path(&h, nullptr, remembered, sizeof remembered), 1) << which;
    EXPECT_EQ(std::string(remembered), image) << which;
    // Back to the open BIOS: every bios.cfg goes.
    bios_set_path(m.get(), "");
    for (const std::string& folder : c.written)
      EXPECT_NE(access((folder + "/bios.cfg").c_str(), F_OK), 0) << which << ": " << folder;
    for (const std::string& folder : c.written)
      for (const char* f : {"/rom.cfg", "/disc.cfg"}) unlink((folder + f).c_str());
  }
  HostDescription h = bios_host(nullptr);
  h.no_media_cfg = 0;
  auto m = model_for(h, image.c_str());
  // A host that remembers its media itself gets no files; an over-long path is not written.
  unlink((here / "rom.cfg").c_str());
  m->host.no_media_cfg = 1;
  write_media_cfgs(m.get());
  EXPECT_NE(access((here / "rom.cfg").c_str(), F_OK), 0);
  write_cfg_line(std::string(1100, 'd').c_str(), "rom.cfg", "x");
  write_cfg_line(here.path.c_str(), nullptr, "x");
  ASSERT_EQ(chdir(old_cwd), 0);
}

// What the host was told of the remembered media.
struct Remembered {
  int media_calls = 0, set_calls = 0;
  std::string image, bios, paths;  // paths: "|"-joined
  int count = -1;
};
void remember_media(void* user, const char* image, const char* bios, int32_t count) {
  auto* r = static_cast<Remembered*>(user);
  ++r->media_calls;
  r->image = image;
  r->bios = bios;
  r->count = count;
}
void remember_disc_set(void* user, const char* const* paths, int32_t count, const char* bios) {
  auto* r = static_cast<Remembered*>(user);
  ++r->set_calls;
  for (int i = 0; i < count; ++i) r->paths += std::string(paths[i]) + "|";
  r->bios = bios;
  r->count = count;
}

TEST(MediaCfgs, TheHostIsToldEvenWhenItKeepsNoFiles) {
  TempFolder dir;
  const std::string d1 = dir / "disc1.cue", d2 = dir / "disc2.cue", bios = dir / "scph.bin";
  for (const std::string& f : {d1, d2, bios}) std::ofstream(f) << "x";
  const std::string d3 = dir / "disc3.cue";  // not there: its expected path is still handed over
  const DiscSetEntry set[] = {{d1.c_str(), nullptr, nullptr, 0}, {d2.c_str(), nullptr, nullptr, 0},
                              {d3.c_str(), nullptr, nullptr, 0}};
  const struct {
    const char* what;
    int discs;
    bool media_fn, set_fn;
    int media_calls, set_calls, count;
  } cases[] = {
      {"one image", 0, true, true, 1, 0, 0},
      {"a set, told whole", 3, true, true, 0, 1, 3},
      {"a set, only the image taker", 3, true, false, 1, 0, 3},
      {"nobody to tell", 3, false, false, 0, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Remembered r;
    HostDescription h = bios_host(nullptr);  // writes no files
    h.disc_set = c.discs ? set : nullptr;
    h.disc_set_count = c.discs;
    h.remember_media = c.media_fn ? &remember_media : nullptr;
    h.remember_disc_set = c.set_fn ? &remember_disc_set : nullptr;
    h.remember_user = &r;
    auto m = model_for(h, d1.c_str());
    bios_set_path(m.get(), bios.c_str());  // adopting a BIOS rewrites the media
    EXPECT_EQ(r.media_calls, c.media_calls);
    EXPECT_EQ(r.set_calls, c.set_calls);
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(r.paths, c.set_calls ? d1 + "|" + d2 + "|" + d3 + "|" : "");
    if (c.media_calls) {
      EXPECT_EQ(r.image, d1);
    }
    if (c.media_calls || c.set_calls) {
      EXPECT_EQ(r.bios, bios);
    }
  }
  // Back to the open BIOS: the host is told an empty BIOS.
  Remembered r;
  HostDescription h = bios_host(nullptr);
  h.remember_media = &remember_media;
  h.remember_user = &r;
  auto m = model_for(h, d1.c_str());
  bios_set_path(m.get(), bios.c_str());
  bios_set_path(m.get(), "");
  EXPECT_EQ(r.media_calls, 2);
  EXPECT_EQ(r.bios, "");
}

struct DlcFake {
  int calls = 0;
};
int fake_dlc_import(void* user, const char*, char* message, size_t size) {
  ++static_cast<DlcFake*>(user)->calls;
  std::snprintf(message, size, "unused");
  return 1;
}

TEST(DlcImport, PathLimitAndTheJobsResult) {
  DlcFake fake;
  const DlcSupport dlc{&fake, &fake_dlc_import};
  HostDescription h = psx_fixture_host();
  h.dlc = &dlc;
  auto m = model_for(h);
  dlc_import_start(m.get(), std::string(512, 'p').c_str());
  EXPECT_TRUE(m->dlc_import_error);
  EXPECT_STREQ(m->dlc_status, "DLC path is too long.");
  EXPECT_FALSE(m->job_running);
  const std::string path(511, 'p');
  dlc_import_start(m.get(), path.c_str());
  EXPECT_TRUE(m->job_running && m->dlc_import_running);
  finish_job(m.get());
  EXPECT_EQ(fake.calls, 1);
  EXPECT_FALSE(m->dlc_import_running || m->dlc_import_error);
  EXPECT_STREQ(m->dlc_status, "DLC installed.");
  EXPECT_EQ(std::string(m->dlc_pack_path), path);
  // Without DLC support nothing starts.
  auto plain = model_for(psx_fixture_host());
  dlc_import_start(plain.get(), "/x/pack.dlc");
  EXPECT_FALSE(plain->job_running);
}

// Host job operations answering from globals the test sets.
struct JobAnswers {
  int ok = 1;
  std::string result, message;
  int rebuilds = 0;
  std::string rebuild_result;  // the rebuild's own result when set
} g_job;
int answer(char* result, size_t result_size, char* message, size_t message_size) {
  std::snprintf(result, result_size, "%s", g_job.result.c_str());
  std::snprintf(message, message_size, "%s", g_job.message.c_str());
  return g_job.ok;
}
int fake_disc(const char*, char* r, size_t rs, char* msg, size_t ms, PrepareProgressFn, PrepareJob*) {
  return answer(r, rs, msg, ms);
}
int fake_rebuild(const char*, char* r, size_t rs, char* msg, size_t ms, PrepareProgressFn, PrepareJob*) {
  ++g_job.rebuilds;
  if (!g_job.rebuild_result.empty()) g_job.result = g_job.rebuild_result;
  return answer(r, rs, msg, ms);
}


TEST(PrepareJob, EachKindsEnd) {
  TempFolder dir;
  const std::string disc = dir / "game.cue", built = dir / "built";
  std::ofstream(disc) << "FILE";
  HostDescription h = psx_fixture_host();
  h.no_media_cfg = 1;
  h.prepare_disc = &fake_disc;
  h.rebuild = &fake_rebuild;
  struct Case {
    const char* what;
    bool rebuild, auto_build, from_wizard;
    int ok;
    const char* result;
    const char* message;
    const char* status;      // job text afterwards
    const char* failure;     // message afterwards
    bool build_done, reopened;
  };
  const std::string b = built;
  const Case cases[] = {
      {"build with a result", true, false, false, 1, b.c_str(), "", "Build complete.", "", true, false},
      {"build without a result", true, false, true, 1, "", "", "", "Rebuild failed.", false, true},
      {"failed build, host text", true, false, false, 0, "", "no SDK", "", "no SDK", false, false},
      {"disc ready", false, false, true, 1, disc.c_str(), "", "Disc ready.", "", true, true},
      {"failed disc", false, false, false, 0, "", "", "", "Disc prepare failed.", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = model_for(h);
    g_job = JobAnswers{c.ok, c.result, c.message};
    if (c.rebuild) {
      ASSERT_TRUE(start_rebuild_job(m.get()));
    } else {
      start_disc_prepare_job(m.get(), disc.c_str());
    }
    ASSERT_TRUE(m->job_running);
    m->setup.setup_started_job = c.from_wizard;
    finish_job(m.get());
    EXPECT_FALSE(m->job_running);
    EXPECT_STREQ(m->job_text, c.status);
    EXPECT_STREQ(m->job_message, c.failure);
    EXPECT_EQ(m->setup.build_done, c.build_done);
    EXPECT_EQ(m->first_run_setup_request, c.reopened);
    EXPECT_FALSE(m->setup.setup_started_job);
    if (c.rebuild && c.build_done) {
      EXPECT_EQ(std::string(m->job_result_path), b);
    }
  }
  // A host that builds after its disc chains the rebuild from the same poll.
  h.auto_build = 1;
  auto m = model_for(h);
  g_job = JobAnswers{1, disc, ""};
  g_job.rebuild_result = b;
  start_disc_prepare_job(m.get(), disc.c_str());
  prepare_job_wait();
  poll_prepare_job(m.get());
  EXPECT_TRUE(m->job_running) << "the rebuild started without an idle frame";
  finish_job(m.get());
  EXPECT_EQ(g_job.rebuilds, 1);
  EXPECT_STREQ(m->job_text, "Build complete.");
}

// Without a reported fraction the bar follows the spinner: it moves on every poll and wraps past the end.
JobGate g_disc_release;
int held_disc(const char*, char* r, size_t rs, char* msg, size_t ms, PrepareProgressFn, PrepareJob*) {
  g_disc_release.wait();
  return answer(r, rs, msg, ms);
}

TEST(PrepareJob, TheSpinnerTurnsWhileTheJobRuns) {
  HostDescription h = psx_fixture_host();
  h.no_media_cfg = 1;
  h.prepare_disc = &held_disc;
  auto m = model_for(h);
  g_disc_release.reset();
  g_job = JobAnswers{0, "", "held"};
  start_disc_prepare_job(m.get(), "/discs/held.cue");
  ASSERT_TRUE(m->job_running);
  EXPECT_EQ(m->job_spinner, 0.0f);
  EXPECT_EQ(m->job_progress, -1.0f);
  for (int i = 0; i < 10; ++i) poll_prepare_job(m.get());
  EXPECT_NEAR(m->job_spinner, 0.2f, 1e-4);
  for (int i = 0; i < 45; ++i) poll_prepare_job(m.get());
  EXPECT_LT(m->job_spinner, 0.2f) << "wrapped past 1";
  g_disc_release.open();
  finish_job(m.get());
  EXPECT_STREQ(m->job_message, "held");
}

int fake_bios_job(const char*, char*, size_t, PrepareProgressFn, PrepareJob*) { return 1; }

TEST(PrepareJob, TheHostsJobTexts) {
  TempFolder dir;
  const std::string disc = dir / "game.cue", bios = dir / "scph.bin";
  std::ofstream(disc) << "FILE";
  std::ofstream(bios) << "bios";
  HostDescription h = psx_fixture_host();
  h.no_media_cfg = 1;
  h.prepare_disc = &fake_disc;
  h.rebuild = &fake_rebuild;
  h.optimize_fmv = h.fmv_timing = h.rebuild;
  h.prepare_bios = &fake_bios_job;
  h.first_run_setup = 1;
  enum Starter { kRebuild, kDisc, kBios, kOptimize, kTiming };
  const struct {
    const char* what;
    Starter starter;
    const char* title;  // job title while it runs
    const char* text;   // job text while it runs
    const char* done;   // job text afterwards
  } cases[] = {
      {"rebuild", kRebuild, "", "Compiling the game", "The game is built."},
      {"disc", kDisc, "", "Reading the disc", "The disc is ready."},
      {"BIOS", kBios, "Preparing the console BIOS", "Compiling the BIOS", "The BIOS is ready."},
      {"FMV optimize", kOptimize, "", "", "The videos are optimised."},
      {"FMV timing", kTiming, "", "", "The video timing is applied."},
  };
  h.build_text = cases[0].text;
  h.build_done_text = cases[0].done;
  h.disc_prepare_text = cases[1].text;
  h.disc_done_text = cases[1].done;
  h.bios_prepare_title = cases[2].title;
  h.bios_prepare_text = cases[2].text;
  h.bios_done_text = cases[2].done;
  h.optimize_fmv_done_text = cases[3].done;
  h.fmv_timing_done_text = cases[4].done;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = model_for(h, disc.c_str());
    g_job = JobAnswers{1, dir / "built", ""};
    switch (c.starter) {
      case kRebuild: start_rebuild_job(m.get()); break;
      case kDisc: start_disc_prepare_job(m.get(), disc.c_str()); break;
      case kBios:
        std::snprintf(m->settings.bios_path, sizeof m->settings.bios_path, "%s", bios.c_str());
        bios_prepare_start(m.get());
        break;
      case kOptimize:
      case kTiming:
        launcher_start_prepare_job(m.get(), c.starter == kOptimize ? kJobFmvOptimize : kJobFmvTiming, disc.c_str(),
                                   "", "");
        break;
    }
    ASSERT_TRUE(m->job_running);
    EXPECT_STREQ(m->job_title, c.title);
    EXPECT_STREQ(m->job_text, c.text);
    finish_job(m.get());
    EXPECT_STREQ(m->job_text, c.done);
  }
  // A restart after the build says so whatever the host's done text.
  h.restart_after_build = 1;
  auto m = model_for(h, disc.c_str());
  ASSERT_TRUE(start_rebuild_job(m.get()));
  finish_job(m.get());
  EXPECT_STREQ(m->job_text, "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6");
}

// A battery save the host names that does not fit is no path at all, never a cut one.
TEST(BatterySave, AHostPathTooLongIsNone) {
  auto m = std::make_unique<LauncherModel>();
  std::memset(static_cast<void*>(m.get()), 0, sizeof *m);
  const std::string save = std::string(1100, 's');
  m->host.battery_save_path = save.c_str();
  char out[1024] = "x";
  EXPECT_FALSE(battery_save_path(m.get(), out, sizeof out));
  EXPECT_STREQ(out, "");
  m->host.battery_save_path = "/saves/game.srm";
  EXPECT_TRUE(battery_save_path(m.get(), out, sizeof out));
  EXPECT_STREQ(out, "/saves/game.srm");
}

TEST(BatterySave, ClearKeepsACopyFirst) {
  TempFolder dir;
  const std::string save = dir / "game.srm";
  std::ofstream(save) << "SRAMDATA";
  EXPECT_TRUE(battery_save_clear(save.c_str()));
  EXPECT_NE(access(save.c_str(), F_OK), 0);
  EXPECT_EQ(slurp(save + ".bak"), "SRAMDATA");
  EXPECT_FALSE(battery_save_clear(save.c_str())) << "no save: nothing to clear";
  EXPECT_EQ(slurp(save + ".bak"), "SRAMDATA");
  // The panel shows for a password file or a save path, and never beside native-save operations.
  HostDescription h = psx_fixture_host();
  EXPECT_FALSE(battery_save_panel_shown(model_for(h).get()));
  h.battery_save_path = save.c_str();
  EXPECT_TRUE(battery_save_panel_shown(model_for(h).get()));
  h.native_save_ops = reinterpret_cast<const NativeSaveOps*>(&h);
  EXPECT_FALSE(battery_save_panel_shown(model_for(h).get()));
}

// Gates of PLAY beyond the image: a chosen patch file, a disc the host's probe accepts, attached peripherals.

TEST(GameImage, PlayWaitsForThePatchTheDiscCheckAndThePeripherals) {
  TempFolder d;
  const std::string rom = d / "game.bin", disc = d / "game.cue";
  write_file_text(rom, "123456789");
  write_file_text(disc, "FILE");
  HostDescription h = genesis_fixture_host();
  h.rom_patch_row = 1;
  LauncherSettings s{};
  s.rom_patch_enabled = 1;
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), &s, &h, rom.c_str());
  EXPECT_TRUE(ready_to_play(m.get())) << "model set-up turns off a patch without a file";
  m->settings.rom_patch_enabled = 1;
  EXPECT_FALSE(ready_to_play(m.get())) << "a patch is switched on but none is chosen";
  std::snprintf(m->settings.rom_patch_path, sizeof m->settings.rom_patch_path, "%s", "/p/fix.ips");
  EXPECT_TRUE(ready_to_play(m.get()));
  Peripheral rows[2] = {};
  rows[0].attached = 1;
  m->host.peripherals = rows;
  m->host.peripheral_count = 2;
  EXPECT_FALSE(ready_to_play(m.get())) << "the second peripheral is not attached";
  rows[1].attached = 1;
  EXPECT_TRUE(ready_to_play(m.get()));
  // A disc console: only check states 1 and 2 let the disc play, whatever the image verdict says.
  HostDescription p{};
  p.system_name = "PLAYSTATION";
  p.system_key = "psx";
  p.disc_probe = &fake_probe;
  for (const int state : {0, 1, 2, 3}) {
    g_probe = DiscProbeResult{};
    g_probe.check_state = state;
    launcher_model_init(m.get(), nullptr, &p, disc.c_str());
    EXPECT_EQ(ready_to_play(m.get()), state == 1 || state == 2) << "check state " << state;
    EXPECT_EQ(can_generate(m.get()), state == 1 || state == 2) << "check state " << state;
  }
  g_probe = DiscProbeResult{};
}

TEST(SetupDialogs, FamiliesAndTheTwoLineStatusCut) {
  EXPECT_EQ(console_family_name("Sony PlayStation"), 1);
  EXPECT_EQ(console_family_name("snes mini"), 3);
  EXPECT_EQ(console_family_name("GAME BOY ADVANCE"), 2);
  EXPECT_EQ(console_family_name("SEGA GENESIS"), 0);
  EXPECT_EQ(console_family_name(nullptr), 0);
  // Ten pixels per byte, lines of 100 pixels, 12 pixels per line: two lines hold 20 bytes.
  auto height = [](const char*, size_t n, float wrap) { return 12.0f * std::ceil(n * 10.0f / wrap); };
  std::string text;
  for (int i = 0; i < 200; ++i) text += "\xC3\xA9";  // 400 bytes of two-byte characters
  const size_t keep = setup_status_fit(text.c_str(), text.size(), 25, 100, height);
  EXPECT_LE(keep + 3, 20u);  // with the three-byte ellipsis
  EXPECT_EQ(keep % 2, 0u) << "never inside a character";
  EXPECT_EQ(setup_status_fit("short", 5, 25, 100, height), 5u);
}

// The first-run media screen's heading by case; a BIOS to prepare takes the host's own job title.
TEST(SetupDialogs, MediaScreenHeadingByCase) {
  struct Case {
    const char* what;
    bool bios_chosen, needs_rebuild, prepare_path, build_done;
    const char* host_title;
    const char* heading;
  } const cases[] = {
      {"prepare, host title", true, true, true, false, "Compile your BIOS", "Compile your BIOS"},
      {"prepare, empty host title", true, true, true, false, "", "Prepare this BIOS"},
      {"prepare, no host title", true, true, true, false, nullptr, "Prepare this BIOS"},
      {"rebuild", true, true, false, false, "Compile your BIOS", "Rebuild required for this BIOS"},
      {"confirm", false, false, true, true, "Compile your BIOS", "Confirm BIOS and disc image"},
      {"setup", true, false, true, false, "Compile your BIOS", "Setup required"},
  };
  for (const Case& c : cases) {
    HostDescription h = bios_host(nullptr);
    h.media_noun = "disc image";
    h.bios_prepare_title = c.host_title;
    auto m = std::make_unique<LauncherModel>();
    LauncherSettings s{};
    if (c.bios_chosen) std::snprintf(s.bios_path, sizeof s.bios_path, "/bios/scph1001.bin");
    launcher_model_init(m.get(), &s, &h, nullptr);
    m->bios.bios_needs_rebuild = c.needs_rebuild;
    m->bios.prepare_path = c.prepare_path;
    m->setup.build_done = c.build_done;
    char heading[128], text[512];
    setup_media_heading(m.get(), 1, heading, sizeof heading, text, sizeof text);
    EXPECT_STREQ(heading, c.heading) << c.what;
    EXPECT_NE(text[0], '\0') << c.what;
  }
}

// The Generate row takes the host's title and button label; an absent or empty text keeps the built-in one.
TEST(SetupDialogs, GenerateRowTextsFromTheHost) {
  struct Case {
    int family, step;
    const char *host_title, *host_label;
    bool rebuild;
    const char *title, *label;
  } const cases[] = {
      {1, 3, nullptr, nullptr, false, "3. Generate from disc", "Prepare disc\xE2\x80\xA6"},
      {0, 2, "", "", true, "2. Convert raw dump (optional)", "Generate & rebuild\xE2\x80\xA6"},
      {0, 1, nullptr, nullptr, false, "1. Convert raw dump (optional)", "Convert raw dump\xE2\x80\xA6"},
      {1, 2, "Build from your disc", "Build now", true, "2. Build from your disc", "Build now"},
  };
  for (const Case& c : cases) {
    HostDescription h{};
    h.system_name = "PLAYSTATION";
    h.generate_step_title = c.host_title;
    h.generate_button_text = c.host_label;
    h.generate_sources = c.rebuild ? [] {} : HostCallback{};
    h.rebuild = c.rebuild ? [](const char*, char*, size_t, char*, size_t, PrepareProgressFn, PrepareJob*) { return 1; }
                          : PrepareFn{};
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &h, nullptr);
    char title[160];
    EXPECT_STREQ(setup_generate_texts(m.get(), c.family, c.step, title, sizeof title), c.label) << c.title;
    EXPECT_STREQ(title, c.title);
  }
}

}  // namespace
