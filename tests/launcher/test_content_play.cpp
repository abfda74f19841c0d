// PLAY beyond the image check: the patched image it hands back, the host's mod preparation and commit (at once or
// on the preparation job), the BIOS prompt, and the preparation ahead of PLAY while the launcher idles.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "content_fixture.h"
#include "loomkit/content/content.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/content/play_commit.h"
#include "loomkit/shell/mod_host.h"

namespace fs = std::filesystem;

namespace {

// A mod host whose preparation entries answer as a case says; every call is logged with the media it got.
struct PlayMods {
  int commit_answer = 1;
  std::vector<int> prepare_answers;  // one per call; the last repeats
  int identity_answer = 1;
  uint64_t identity = 7;
  int progress_answer = 1;
  bool commit_throws = false;
  std::string error = "The host said no.";
  std::vector<std::string> log;
  ModHostOps ops{};

  int next_prepare() {
    const int a = prepare_answers.empty() ? 1 : prepare_answers.front();
    if (prepare_answers.size() > 1) prepare_answers.erase(prepare_answers.begin());
    return a;
  }
  static PlayMods* self(void* u) { return static_cast<PlayMods*>(u); }
  // Which entries the host offers: 'c' commit, 'p' prepare, 'i' identity, 'w' prepare with progress, 'n' pending.
  void offer(const std::string& entries) {
    ops = ModHostOps{};
    ops.user = this;
    ops.last_error = [](void* u) { return self(u)->error.c_str(); };
    if (entries.find('c') != std::string::npos)
      ops.commit = [](void* u, const char* path) {
        self(u)->log.push_back(std::string("commit ") + path);
        if (self(u)->commit_throws) throw std::runtime_error("disk full");
        return self(u)->commit_answer;
      };
    if (entries.find('p') != std::string::npos)
      ops.prepare = [](void* u, const char* path) {
        self(u)->log.push_back(std::string("prepare ") + path);
        return self(u)->next_prepare();
      };
    if (entries.find('i') != std::string::npos)
      ops.media_identity = [](void* u, const char* path, uint64_t* id) {
        self(u)->log.push_back(std::string("identity ") + path);
        *id = self(u)->identity;
        return self(u)->identity_answer;
      };
    if (entries.find('w') != std::string::npos)
      ops.prepare_with_progress = [](void* u, const char* path, ModProgressFn progress, void* context) {
        self(u)->log.push_back(std::string("build ") + path);
        progress(context, 0.5f, "half");
        return self(u)->progress_answer;
      };
    ops.pending_changes = entries.find('n') != std::string::npos;
  }
  std::string calls() const {
    std::string all;
    for (const std::string& line : log) all += (all.empty() ? "" : "; ") + line.substr(0, line.find(' '));
    return all;
  }
};

// A Genesis-like host whose verified image may be patched; the model's two launch jobs are published as the frame
// loop publishes them.
struct PlayFixture {
  TempFolder dir;
  HostDescription host{};
  std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
  LaunchJob prepare, save;
  std::string rom, cache;

  PlayFixture() {
    rom = dir.file("game.bin", "123456789");
    cache = dir / "cache";
    fs::create_directories(cache);
    host.title = "Zorbelin";
    host.system_name = "SEGA GENESIS";
    host.system_key = "genesis";
    host.expected_crc32 = 0xCBF43926u;  // CRC-32 of "123456789"
    host.has_expected_crc32 = 1;
    host.rom_patch_row = 1;
    host.rom_patch_cache_dir = cache.c_str();
    launch_job_init(&prepare);
    launch_job_init(&save);
    launch_jobs_publish(&prepare, &save);
  }
  ~PlayFixture() {
    launch_job_destroy(&prepare);
    launch_jobs_publish(nullptr, nullptr);
  }
  void start(const LauncherSettings* settings = nullptr) {
    launcher_model_init(m.get(), settings, &host, rom.c_str());
    ASSERT_EQ(m->selected_image.verdict, kVerdictVerified);
  }
  // Waits for the preparation job and completes it the way the frame loop does; true when PLAY may go on.
  bool finish_job() {
    launch_job_start(&prepare);
    if (!launch_job_finish(&prepare)) return false;
    const bool ok = mod_job_complete(&prepare);
    prepare.mods.commit_after = false;
    return ok;
  }
};

TEST(PlayCommit, ThePatchedImageIsWhatPlayAndTheModsGet) {
  PlayFixture f;
  LauncherSettings s{};
  s.rom_patch_enabled = 1;
  std::snprintf(s.rom_patch_path, sizeof s.rom_patch_path, "%s", f.dir.file("fix.ips", std::string("PATCH\0\0\0\0\1ZEOF", 14)).c_str());
  f.start(&s);
  PlayMods mods;
  mods.offer("c");
  f.m->mods = &mods.ops;
  ASSERT_TRUE(launcher_commit_play(f.m.get())) << f.m->rom_patch_status;
  EXPECT_EQ(f.m->outcome, 1);
  const std::string patched = f.m->patched_image;
  ASSERT_EQ(patched.rfind(f.cache + "/", 0), 0u) << patched;
  std::ifstream in(patched, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Z23456789");
  EXPECT_EQ(mods.log, std::vector<std::string>{"commit " + patched});
  EXPECT_STREQ(f.m->settings.rom_patch_cache, f.rom.c_str()) << "the source the patch started from";
  EXPECT_EQ(std::strlen(f.m->settings.rom_patch_extension), 8u) << "the patched image's CRC-32";

  // A patch the image refuses stops PLAY on the Mods page; the mods are not asked.
  f.dir.file("fix.ips", "not a patch");
  f.m->outcome = kOutcomeNone;
  f.m->page = kPageHome;
  mods.log.clear();
  EXPECT_FALSE(launcher_commit_play(f.m.get()));
  EXPECT_EQ(f.m->outcome, 0);
  EXPECT_EQ(f.m->page, 4);
  EXPECT_STREQ(f.m->rom_patch_status, "Patch rejected: it is not an IPS patch.");
  EXPECT_TRUE(mods.log.empty());

  // Switched off, the patched image is forgotten and the selected one is played.
  f.m->settings.rom_patch_enabled = 0;
  ASSERT_TRUE(launcher_commit_play(f.m.get()));
  EXPECT_STREQ(f.m->patched_image, "");
  EXPECT_EQ(mods.log, std::vector<std::string>{"commit " + f.rom});
}

TEST(PlayCommit, TheModStepFollowsWhatTheHostOffers) {
  struct Case {
    const char* name;
    const char* entries;
    bool in_game;
    std::vector<int> prepare;   // the host's prepare answers
    int commit;                 // the host's commit answer
    int identity;               // the identity query's answer
    int progress;               // the background preparation's answer
    int result;                 // of mod_apply_for_play
    bool played;                // after the job, when one ran
    const char* calls;          // host entries called, in order
    const char* error;          // the mod error text at the end
  };
  const Case cases[] = {
      {"commit only", "c", false, {}, 1, 1, 1, 1, true, "commit", ""},
      {"commit refused", "c", false, {}, 0, 1, 1, 3, false, "commit", "The host said no."},
      {"prepared already: commit at once", "cpiw", false, {1}, 1, 1, 1, 1, true, "identity; prepare; commit", ""},
      {"prepared on the job, then checked and committed", "cpiw", false, {0, 1}, 1, 1, 1, 2, true,
       "identity; prepare; build; prepare; commit", ""},
      {"media changed while the job ran", "cpiw", false, {0, 0}, 1, 1, 1, 2, false,
       "identity; prepare; build; prepare", "Selected media changed. Choose Play to prepare it again."},
      {"background preparation refused", "cpiw", false, {0}, 1, 1, 0, 2, false, "identity; prepare; build",
       "The host said no."},
      {"prepare refuses", "cpiw", false, {5}, 1, 1, 1, 3, false, "identity; prepare", "The host said no."},
      {"identity query refused", "cpiw", false, {1}, 1, 0, 1, 3, false, "identity", "The host said no."},
      {"no prepare entry: the job prepares", "cw", false, {}, 1, 1, 1, 2, true, "build; commit", ""},
      {"pending changes applied on the job", "cn", false, {}, 1, 1, 1, 2, true, "commit", ""},
      {"pending changes, prepared already", "cpin", false, {1}, 1, 1, 1, 1, true, "identity; prepare", ""},
      {"over a running game the commit runs at once", "cpiw", true, {0}, 1, 1, 1, 1, true, "commit", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayFixture f;
    f.start();
    PlayMods mods;
    mods.offer(c.entries);
    mods.prepare_answers = c.prepare;
    mods.commit_answer = c.commit;
    mods.identity_answer = c.identity;
    mods.progress_answer = c.progress;
    const int result = mod_apply_for_play(&f.prepare, &mods.ops, c.in_game, f.rom.c_str());
    EXPECT_EQ(result, c.result);
    bool played = result == 1;
    if (result == 2) {
      EXPECT_EQ(mod_apply_for_play(&f.prepare, &mods.ops, c.in_game, f.rom.c_str()), 2) << "busy while it runs";
      played = f.finish_job();
    }
    EXPECT_EQ(played, c.played);
    EXPECT_EQ(mods.calls(), c.calls);
    // What the status line shows: the mod error text, else the job's own.
    EXPECT_STREQ(f.prepare.mods.error_text[0] ? f.prepare.mods.error_text : f.prepare.error_text, c.error);
    for (const std::string& line : mods.log) EXPECT_EQ(line.substr(line.find(' ') + 1), f.rom);
  }
}

TEST(PlayCommit, HostFailuresReachTheStatusLineAndTheModsPage) {
  PlayFixture f;
  f.start();
  PlayMods mods;
  mods.offer("c");
  f.m->mods = &mods.ops;
  struct Case {
    int answer;
    bool throws;
    const char* host_error;
    const char* status;
  } cases[] = {
      {0, false, "Mod pack is missing.", "Mod pack is missing."},
      {0, false, "", "The mod operation failed."},
      {1, true, "", "disk full"},
  };
  for (const Case& c : cases) {
    mods.commit_answer = c.answer;
    mods.commit_throws = c.throws;
    mods.error = c.host_error;
    f.m->page = kPageHome;
    f.m->outcome = kOutcomeNone;
    EXPECT_FALSE(launcher_commit_play(f.m.get()));
    EXPECT_STREQ(f.m->status_line, c.status);
    EXPECT_STREQ(f.m->mod_status, c.status);
    EXPECT_EQ(f.m->page, 4);
    EXPECT_EQ(f.m->outcome, 0);
  }
  // A job started by PLAY counts as taken; the next commit waits for it.
  mods.commit_throws = false;
  mods.offer("cn");
  EXPECT_TRUE(launcher_commit_play(f.m.get()));
  EXPECT_EQ(f.m->outcome, 0);
  EXPECT_TRUE(f.prepare.running);
  EXPECT_EQ(launcher_request_play(f.m.get()), 0) << "no second PLAY while it runs";
  EXPECT_TRUE(f.finish_job());
}

// A BIOS check that answers for any path as the test says.
BiosCheckResult g_bios_answer{};
int bios_check(void*, const char*, const char*, BiosCheckResult* r) {
  *r = g_bios_answer;
  return 1;
}

TEST(PlayRequest, AChosenBiosThatIsNotUsableRaisesTheBiosPrompt) {
  struct Case {
    const char* name;
    BiosCheckResult answer;  // usable, warning, text, needs rebuild, prepared
    bool bios_chosen;
    const char* required_text;
    bool prompt;
    int taken;
  } cases[] = {
      {"usable", {1, 0, "", 0, 0}, true, nullptr, false, 1},
      {"must be compiled in", {0, 0, "", 1, 0}, true, nullptr, true, 0},
      {"must be compiled in, named by the host", {0, 0, "", 1, 0}, true, "BIOS required", true, 0},
      {"not usable", {0, 0, "", 0, 0}, true, nullptr, true, 0},
      {"not usable, named by the host: the footer says why", {0, 0, "", 0, 0}, true, "BIOS required", false, 0},
      {"prepared", {0, 0, "", 1, 1}, true, nullptr, false, 1},
      {"the open BIOS is not prompted for", {0, 0, "", 1, 0}, false, nullptr, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayFixture f;
    TempFolder d;
    f.host.bios_needed = 1;
    f.host.bios_check = &bios_check;
    f.host.bios_required_text = c.required_text;
    g_bios_answer = c.answer;
    LauncherSettings s{};
    if (c.bios_chosen) std::snprintf(s.bios_path, sizeof s.bios_path, "%s", d.file("bios.bin", "b").c_str());
    f.start(&s);
    EXPECT_EQ(launcher_request_play(f.m.get()), c.taken);
    EXPECT_EQ(f.m->bios_prompt, c.prompt);
  }
}

TEST(ModPlan, ClosingOverARunningGameAppliesTheModsAndRechecksTheBios) {
  PlayFixture f;
  TempFolder d;
  f.host.bios_needed = 1;
  f.host.bios_check = &bios_check;
  g_bios_answer = BiosCheckResult{1, 0, "", 0, 0};
  LauncherSettings s{};
  std::snprintf(s.bios_path, sizeof s.bios_path, "%s", d.file("bios.bin", "b").c_str());
  f.start(&s);
  PlayMods mods;
  mods.offer("c");
  f.m->mods = &mods.ops;
  EXPECT_TRUE(launcher_apply_mod_plan(f.m.get()));
  EXPECT_EQ(mods.log, std::vector<std::string>{"commit " + f.rom});
  mods.commit_answer = 0;
  EXPECT_FALSE(launcher_apply_mod_plan(f.m.get()));
  EXPECT_STREQ(f.m->status_line, "The host said no.");
  mods.commit_answer = 1;
  g_bios_answer = BiosCheckResult{0, 0, "Wrong region.", 0, 0};  // the BIOS went bad since the launcher opened
  EXPECT_FALSE(launcher_apply_mod_plan(f.m.get()));
  EXPECT_STREQ(f.m->status_line, "Wrong region.");
}

TEST(BackgroundPreparation, TheSameMediaIsPreparedOnce) {
  PlayFixture f;
  f.start();
  PlayMods mods;
  mods.offer("cpiw");
  mods.prepare_answers = {0, 1};
  f.m->mods = &mods.ops;
  mod_prepare_in_background(f.m.get(), &f.prepare);
  EXPECT_EQ(mods.calls(), "identity; prepare");
  ASSERT_TRUE(f.prepare.running);
  EXPECT_TRUE(f.finish_job());
  EXPECT_EQ(mods.calls(), "identity; prepare; build") << "nothing is committed ahead of PLAY";
  mods.log.clear();
  mod_prepare_in_background(f.m.get(), &f.prepare);
  EXPECT_EQ(mods.calls(), "identity") << "same mods, media and identity";
  mods.identity = 8;  // the file changed
  mod_prepare_in_background(f.m.get(), &f.prepare);
  EXPECT_EQ(mods.calls(), "identity; identity; prepare");

  // Not over a running game, on a lobby page or without a chosen image.
  mods.log.clear();
  mods.identity = 9;
  f.m->page = kPageLobbies;
  mod_prepare_in_background(f.m.get(), &f.prepare);
  f.m->page = kPageHome;
  f.m->host.in_game = 1;
  mod_prepare_in_background(f.m.get(), &f.prepare);
  f.m->host.in_game = 0;
  select_game_image(f.m.get(), "");
  mod_prepare_in_background(f.m.get(), &f.prepare);
  EXPECT_TRUE(mods.log.empty());

  // A query that fails is reported once on the Mods page, not on every frame.
  f.start();
  f.m->mods = &mods.ops;
  mods.identity_answer = 0;
  mods.error = "Cannot read the image.";
  mod_prepare_in_background(f.m.get(), &f.prepare);
  EXPECT_STREQ(f.m->status_line, "Cannot read the image.");
  EXPECT_EQ(f.m->page, 4);
  f.m->page = kPageHome;
  mod_prepare_in_background(f.m.get(), &f.prepare);
  EXPECT_EQ(f.m->page, 0);
}

TEST(PlayCommit, WithoutModsOrPatchPlayIsUnchanged) {
  PlayFixture f;
  f.host.rom_patch_row = 0;
  f.start();
  EXPECT_EQ(launcher_request_play(f.m.get()), 1);
  EXPECT_TRUE(launcher_commit_play(f.m.get()));
  EXPECT_EQ(f.m->outcome, 1);
  EXPECT_FALSE(f.prepare.running);
  EXPECT_STREQ(f.m->patched_image, "");
  EXPECT_TRUE(launcher_apply_mod_plan(f.m.get()));
  mod_prepare_in_background(f.m.get(), &f.prepare);
  EXPECT_FALSE(f.prepare.running);
}

}  // namespace
