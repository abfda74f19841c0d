// The Custom Content page over a fixture importer: the name offered for a chosen file or folder, the music and
// path-free kinds that start at once, and under Xvfb the page with its kinds, installed packs and removal, the
// naming window and the review. The desktop picker is a script that logs its arguments and answers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "content_fixture.h"
#include "loomkit/content/game_setup.h"
#include "loomkit/shell/pickers.h"
#include "support/temp_dir.h"
#include "support/gl_leaks.h"
#include "support/launcher_window.h"
#include "support/picture.h"

// These tests drive the Custom Content page and the AUDIO panel with a fake importer whose
// callbacks read and write one global, g_fx. A test first resets g_fx and fills in kinds, packs,
// status or review details. The launcher then reaches them through the HostDescription from
// content_host(), and the callbacks record what it asked for. The plain tests call the content
// functions directly on a model. The window tests run a click script to its end, then check the
// recordings, the picker's logged arguments, values saved by a frame hook and the screenshots.
extern "C" const char* __lsan_default_suppressions() { return kGlLeakSuppressions; }

namespace {

const std::string kShots = test_shots_dir();

// Carries data both ways: tests set kinds, packs, status and details, while the callbacks fill
// starts, removes and submitted. Assigning a fresh Fixture{} at the start of a test drops whatever
// an earlier test recorded.
struct Fixture {
  std::vector<ImportKind> kinds;
  std::vector<InstalledContent> packs;
  ImportStatus status{};
  std::vector<ImportChoice> details;
  std::vector<std::string> starts;  // kind|path|title
  std::string error;
  int removes = 0;
  std::vector<ImportReviewRow> submitted;
};
Fixture g_fx;

// Derives the filter and tooltip from the name, so kind("pack", ...) gives "pack files" and
// "Import a pack". snprintf bounds each copy to its field and terminates it.
ImportKind kind(const char* name, int folder, const char* patterns, int path_optional = 0) {
  ImportKind k{};
  std::snprintf(k.name, sizeof k.name, "%s", name);
  std::snprintf(k.patterns, sizeof k.patterns, "%s", patterns);
  std::snprintf(k.filter, sizeof k.filter, "%s files", name);
  std::snprintf(k.tooltip, sizeof k.tooltip, "Import a %s", name);
  k.folder = folder;
  k.path_optional = path_optional;
  return k;
}

// The callbacks are captureless lambdas, which convert to plain function pointers. They can hold
// no state of their own, so they ignore the context argument and work on g_fx.
ContentImporterOps fixture_ops() {
  ContentImporterOps ops{};
  ops.page_description = "Packs add levels and music.";
  ops.kind_count = [](void*) { return int(g_fx.kinds.size()); };
  // The comma expression copies the entry and then returns 1. The index is not checked, so the
  // caller must stay below kind_count; installed_info and review_detail follow the same pattern.
  ops.kind_entry = [](void*, int i, ImportKind* out) { return *out = g_fx.kinds[size_t(i)], 1; };
  ops.installed_count = [](void*) { return int(g_fx.packs.size()); };
  ops.installed_info = [](void*, int i, InstalledContent* out) { return *out = g_fx.packs[size_t(i)], 1; };
  // Records the request as "kind|path|title" and leaves the state at 1. A test that wants another
  // import on the same model therefore resets the status and polls first.
  ops.start = [](void*, const char* k, const char* path, const char*, const char* title) {
    g_fx.starts.push_back(std::string(k) + "|" + path + "|" + title);
    g_fx.status.state = 1;
    return 1;
  };
  ops.status = [](void*, ImportStatus* out) { return *out = g_fx.status, 1; };
  ops.open_folder = [](void*, const char*) { return 0; };
  // The pointer is into g_fx.error and holds only until that string changes or g_fx is reassigned.
  ops.last_error = [](void*) { return g_fx.error.c_str(); };
  ops.review_count = [](void*) { return int(g_fx.details.size()); };
  ops.review_detail = [](void*, int i, ImportChoice* out) { return *out = g_fx.details[size_t(i)], 1; };
  // One 512-byte buffer carries two strings: the value in the first 256 bytes and the shown text
  // from byte 256. For i = 3 that is "value3" at 0 and "Option 3" at 256. The limit of 256 on each
  // write keeps the halves apart.
  ops.review_option = [](void*, const ImportChoice*, int i, char answer[512]) {
    std::snprintf(answer, 256, "value%d", i);
    std::snprintf(answer + 256, 256, "Option %d", i);
    return 1;
  };
  // Copies the rows during the call, so the test can still compare them after the launcher has
  // closed.
  ops.submit_review = [](void*, const ImportReviewRow* rows, int n) {
    g_fx.submitted.assign(rows, rows + n);
    return 1;
  };
  ops.cancel = [](void*) { return 1; };
  // Counts the request, then returns 0 to report failure. The pack stays in the list, and the page
  // has to show a message.
  ops.remove = [](void*, const InstalledContent*) { return ++g_fx.removes, 0; };
  return ops;
}
// Lives for the whole run because each HostDescription made by content_host() points at it.
const ContentImporterOps kOps = fixture_ops();
const char* const kMusicKinds[] = {"music", "music-folder"};

HostDescription content_host() {
  HostDescription h{};
  h.title = "Pack Game";
  h.system_name = "SUPER NINTENDO";
  h.system_key = "snes";
  h.content_importer = &kOps;
  h.music_content_kinds = kMusicKinds;
  return h;
}


// Only the last extension is dropped, so "hud.pack.zip" becomes "hud.pack", while ".hidden" and
// ".." stay whole. Both kinds of slash separate. A trailing slash is ignored for a folder, but for
// a file it leaves no name and the fallback is used, as it is for a bare root.
TEST(ContentPages, OfferedNames) {
  const struct {
    const char* path;
    bool folder;
    const char* name;
  } cases[] = {
      {"C:\\packs\\Blue Sky\\", true, "Blue Sky"},
      {"/packs/Blue Sky/", true, "Blue Sky"},
      {"C:\\packs\\hud.pack.zip", false, "hud.pack"},
      {"/packs/.hidden", false, ".hidden"},
      {"/packs/..", false, ".."},
      {"/packs/notes.txt:stream", false, "notes"},
      {"/packs/", false, "Custom content"},
      {"/", true, "Custom content"},
  };
  for (const auto& c : cases) {
    char out[128];
    content_default_name(c.path, c.folder, out, sizeof out);
    EXPECT_STREQ(out, c.name) << c.path;
  }
}

// The steps share one model and one starts list, so the expected sizes run 1, 2, 3. Each step has
// to undo the state the previous one left.
TEST(ContentPages, ChosenPathsAndKindsThatStartAtOnce) {
  g_fx = Fixture{};
  auto m = fixture_model(content_host());
  // An overlong path is refused with a message instead of being cut, since a cut path would name
  // some other file.
  content_import_choose_path(m.get(), "pack", false, false, std::string(1024, 'p').c_str());
  EXPECT_STREQ(m->content_message, "The selected path is too long to import.");
  EXPECT_FALSE(m->content_name_modal_open);
  // A pack waits for its name.
  content_import_choose_path(m.get(), "pack", false, false, "/packs/hud.pack.zip");
  EXPECT_TRUE(m->content_name_modal_open);
  EXPECT_STREQ(m->content_import_name, "hud.pack");
  // Accepting a usable path also clears the "too long" message from the step before.
  EXPECT_STREQ(m->content_message, "");
  EXPECT_TRUE(g_fx.starts.empty());
  // Music starts at once, on the Custom Content page.
  m->content_name_modal_open = false;
  content_import_choose_path(m.get(), "music", false, true, "/music/Blue Sky.ogg");
  ASSERT_EQ(g_fx.starts.size(), 1u);
  EXPECT_EQ(g_fx.starts[0], "music|/music/Blue Sky.ogg|Blue Sky");
  EXPECT_EQ(m->page, 10);
  EXPECT_FALSE(m->content_name_modal_open);
  // A kind that needs no path starts without a picker.
  g_fx.status = ImportStatus{};
  // The last start left the state at 1. Polling the zeroed status lets the model see that no
  // import is running before the next begins.
  content_import_poll(m.get());
  // Moves off the page, so that the later check for page 10 proves this import switched to it and
  // not the one before.
  m->page = kPageHome;
  g_fx.kinds = {kind("bundled", 0, "", 1)};
  content_import_begin(m.get(), g_fx.kinds[0]);
  ASSERT_EQ(g_fx.starts.size(), 2u);
  // With no path chosen, both the path and the title reach the importer as empty strings.
  EXPECT_EQ(g_fx.starts[1], "bundled||");
  EXPECT_EQ(m->page, 10);
  // The music-pack kind: its own picker title, then it starts without the name window.
  g_fx.status = ImportStatus{};
  content_import_poll(m.get());
  FakePicker picker;
  picker.answer_with("/music/Night Drive.zip");
  picker_set_native_tool(picker.tool.c_str());
  g_fx.kinds = {kind("music", 0, "*.zip")};
  content_import_begin(m.get(), g_fx.kinds[0]);
  // A plain TEST has no TearDown to do this, and the script belongs to the local picker, which
  // goes away at the end of the test.
  picker_set_native_tool(nullptr);
  // The newline is part of the match, so a longer title that merely begins this way would fail.
  EXPECT_NE(picker.args().find("--title=Import music pack\n"), std::string::npos) << picker.args();
  ASSERT_EQ(g_fx.starts.size(), 3u);
  EXPECT_EQ(g_fx.starts[2], "music|/music/Night Drive.zip|Night Drive");
  EXPECT_FALSE(m->content_name_modal_open);
}

// The display is set up once for the suite and the result kept in a static, since SetUpTestSuite
// has no instance. Each test then skips itself if there is no display.
class ContentPagesWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { has_display_ = launcher_window_suite_setup(kShots); }
  void SetUp() override {
    if (!has_display_) GTEST_SKIP() << "no X display and no Xvfb";
  }
  // Runs even when a failed ASSERT leaves a test early. The hook may point at a test's local
  // variable and the tool at its local script, so neither may stay set for the next test.
  void TearDown() override {
    launcher_set_frame_hook(nullptr, nullptr);
    picker_set_native_tool(nullptr);
  }
  static bool has_display_;
};
bool ContentPagesWindow::has_display_ = false;

std::string g_message;
bool g_modal_open = false;
std::string g_name;
// Saves model values for checks made after the launcher has closed. A message is copied only when
// it is not empty, so the last one shown survives being cleared. The other two are overwritten on
// each phase 0 call and end up with the values from the last one.
void watch_hook(void*, LauncherModel* m, LauncherPlatform*, int phase) {
  if (phase != 0) return;
  if (m->content_message[0]) g_message = m->content_message;
  g_modal_open = m->content_name_modal_open;
  g_name = m->content_import_name;
}

// The detail text is filled only together with a warning, so a pack given "" has neither.
InstalledContent pack(const char* id, const char* name, int removable, const char* warning) {
  InstalledContent p{};
  std::snprintf(p.id, sizeof p.id, "%s", id);
  std::snprintf(p.display_name, sizeof p.display_name, "%s", name);
  std::snprintf(p.subtitle, sizeof p.subtitle, "v1.2");
  std::snprintf(p.description, sizeof p.description, "New levels for the second world.");
  std::snprintf(p.status, sizeof p.status, "Installed");
  std::snprintf(p.warning, sizeof p.warning, "%s", warning);
  std::snprintf(p.warning_detail, sizeof p.warning_detail, "%s", *warning ? "Made for an older release." : "");
  p.removable = removable;
  return p;
}

TEST_F(ContentPagesWindow, PageNamingAndRemoval) {
  g_fx = Fixture{};
  // The nameless kind comes first and must be passed over, and "other" must not be taken in place
  // of "pack". The blanks, the tab and the empty entries in the pattern list must leave just *.zip
  // and *.pack.
  g_fx.kinds = {kind("", 0, "*.x"), kind("pack", 0, " *.zip ,\t*.pack,, "), kind("other", 0, "*.o"),
                kind("folder", 1, "")};
  // One pack has everything; the other has no display name, no warning and cannot be removed.
  g_fx.packs = {pack("levels", "Extra Levels", 1, "Outdated"), pack("skins", "", 0, "")};
  FakePicker picker;
  picker_set_native_tool(picker.tool.c_str());
  picker.answer_with("/packs/hud.pack.zip");
  launcher_set_frame_hook(watch_hook, nullptr);
  const HostDescription h = content_host();
  LauncherSettings s{};
  const std::string page = kShots + "/content_page.png", naming = kShots + "/content_name.png";
  const std::string removal = kShots + "/content_remove.png";
  // The clicks are window pixels that depend on the layout and on the two packs above. The first
  // two carry out the removal, with a shot taken between them; the third starts the import. If the
  // page's layout changes, they have to be read off the shots again.
  ASSERT_EQ(launcher_run_script("view:custom_content;wait:3;shot:" + page + ";click:78,441;wait:3;shot:" + removal +
                                    ";click:474,482;wait:3;click:93,207;wait:3;shot:" + naming + ";quit",
                                h, &s),
            kLauncherClosed);
  const Picture p(page);
  ASSERT_EQ(p.w, 1100);
  // Asks only for enough pixels close to the accent colour in the title's strip, so small
  // differences in how glyphs are drawn do not fail the test.
  EXPECT_GT(p.count(20, 120, 400, 150, theme_palette("snes").accent2, 24), 40) << "the page title";
  EXPECT_EQ(g_fx.removes, 1);
  EXPECT_EQ(g_message, "Could not remove this pack.") << "a failed removal without the importer's error";
  // The first file kind with a name, its patterns trimmed; the name window offers the file's stem.
  const std::string args = picker.args();
  EXPECT_NE(args.find("--title=Import custom content"), std::string::npos) << args;
  // Each pattern appears again in upper case, so a case-sensitive file dialog also shows a name
  // such as HUD.ZIP. The surrounding "| " and " \n" prove that the empty entries added nothing.
  EXPECT_NE(args.find("| *.zip *.zip *.ZIP *.pack *.pack *.PACK \n"), std::string::npos) << args;
  EXPECT_TRUE(g_modal_open);
  EXPECT_EQ(g_name, "hud.pack");
  const Picture r(removal), n(naming);
  // The 520-pixel naming window, centred: a run of its background below its last line.
  int left = 550, right = 550;
  const int y = 545;
  (void)r;
  // The background is sampled from the shot at the window's middle column, so the check measures
  // width without depending on the theme's colour.
  const uint8_t* ref = n.at(550, y);
  // ThemeColor channels run from 0 to 1, so the bytes are divided by 255: 51 becomes 0.2.
  const ThemeColor bg{ref[0] / 255.0f, ref[1] / 255.0f, ref[2] / 255.0f, 1};
  while (left > 0 && n.near(left - 1, y, bg, 2)) --left;
  while (right < n.w - 1 && n.near(right + 1, y, bg, 2)) ++right;
  // Both ends are included, hence the + 1. A centred 520-pixel window in 1100 pixels covers
  // columns 290 to 809, and 809 - 290 + 1 = 520. The tolerance of 8 leaves room for the edges.
  EXPECT_NEAR(right - left + 1, 520, 8) << left << ".." << right;
}

// The AUDIO panel lists the host's music kinds (a file kind by the pack name, a folder kind by the folder name);
// its "Import music pack..." asks for the pack and starts at once on the Custom Content page.
TEST_F(ContentPagesWindow, MusicImportButtonsOnTheAudioPanel) {
  const char* const pack_xy = "676,273";  // read off the shot
  g_fx = Fixture{};
  // Both music kinds come in a file and a folder form, and "pack" is not a music kind. The click
  // must reach the file form of "music", which the picker title and the recorded start confirm.
  g_fx.kinds = {kind("pack", 0, "*.zip"), kind("music", 1, ""), kind("music", 0, "*.zip"),
                kind("music-folder", 1, ""), kind("music-folder", 0, "*.ogg")};
  FakePicker picker;
  picker_set_native_tool(picker.tool.c_str());
  picker.answer_with("/music/Night Drive.zip");
  int page = -1;
  // The lambda captures nothing so that it can be a plain function pointer; the address of page
  // travels as the user pointer instead. The value from the last frame remains after the launcher
  // closes.
  launcher_set_frame_hook([](void* out, LauncherModel* m, LauncherPlatform*, int phase) {
    if (phase == 0) *static_cast<int*>(out) = m->page;
  }, &page);
  const HostDescription h = content_host();
  LauncherSettings s{};
  const std::string audio = kShots + "/content_music_buttons.png";
  ASSERT_EQ(launcher_run_script("view:settings;wait:3;shot:" + audio + ";click:" + pack_xy + ";wait:3;quit", h, &s),
            kLauncherClosed);
  const std::string args = picker.args();
  EXPECT_NE(args.find("--title=Import music pack\n"), std::string::npos) << args;
  ASSERT_EQ(g_fx.starts.size(), 1u) << "a music pack needs no name window";
  EXPECT_EQ(g_fx.starts[0], "music|/music/Night Drive.zip|Night Drive");
  EXPECT_EQ(page, 10);
}

// A soundtrack manager over a list of (id, name); set_id records what the audio page chose.
struct Soundtracks {
  std::vector<std::pair<std::string, std::string>> list;
  std::string current;
  std::vector<std::string> chosen;
  std::string note;
};
Soundtracks g_tracks;

Msu1SoundtrackOps soundtrack_ops(const char* import_kind) {
  Msu1SoundtrackOps ops{};
  ops.count = [](void*) { return int(g_tracks.list.size()); };
  // Array parameters are really pointers, so sizeof would give the wrong size and the limits 96
  // and 128 are written out.
  ops.entry = [](void*, int i, char id[96], char name[128]) {
    std::snprintf(id, 96, "%s", g_tracks.list[size_t(i)].first.c_str());
    std::snprintf(name, 128, "%s", g_tracks.list[size_t(i)].second.c_str());
    return 1;
  };
  ops.current_id = [](void*) { return g_tracks.current.c_str(); };
  // Records the choice and also makes it current, so the next current_id call reports it.
  ops.set_id = [](void*, const char* id) { g_tracks.chosen.push_back(id), g_tracks.current = id; };
  ops.text = [](void*) { return g_tracks.note.c_str(); };
  ops.import_kind = import_kind;
  return ops;
}

// With MSU-1 offered, a soundtrack manager puts its "Soundtrack" choice and the imports of its own kind on the
// AUDIO panel (the other music kind is not listed); choosing an entry hands its id to the manager, and the
// manager's "Import music pack..." starts that import.
TEST_F(ContentPagesWindow, SoundtrackManagerOnTheAudioPanel) {
  const char* const combo_xy = "800,341";  // read off the shots
  const char* const entry_xy = "800,418";
  const char* const pack_xy = "676,451";
  g_fx = Fixture{};
  g_fx.kinds = {kind("music", 1, ""), kind("music", 0, "*.zip"), kind("music-folder", 1, "")};
  g_tracks = Soundtracks{};
  g_tracks.list = {{"orchestral", "Orchestral Remaster"}, {"chiptune", "Chiptune"}};
  // This id matches no entry in the list, so the panel has to cope with a selection that no longer
  // exists.
  g_tracks.current = "gone";
  g_tracks.note = "Soundtracks live in the packs folder.";
  // The host description keeps only a pointer to this local, which must therefore outlive the
  // launcher run.
  const Msu1SoundtrackOps manager = soundtrack_ops("music");
  FakePicker picker;
  picker_set_native_tool(picker.tool.c_str());
  picker.answer_with("/music/Night Drive.zip");
  HostDescription h = content_host();
  h.msu1_offered = 1;
  h.msu1_hide_rows = 1;
  h.msu1_soundtrack_ops = &manager;
  LauncherSettings s{};
  const std::string panel = kShots + "/content_soundtrack_manager.png";
  const std::string open = kShots + "/content_soundtrack_manager_open.png";
  ASSERT_EQ(launcher_run_script("view:settings;wait:3;shot:" + panel + ";click:" + combo_xy + ";wait:3;shot:" + open +
                                    ";click:" + entry_xy + ";wait:3;click:" + pack_xy + ";wait:3;quit",
                                h, &s),
            kLauncherClosed);
  // Comparing the whole list proves that set_id was called exactly once: showing the panel with
  // the unknown id "gone" did not pick a replacement by itself.
  EXPECT_EQ(g_tracks.chosen, std::vector<std::string>{"orchestral"});
  EXPECT_NE(picker.args().find("--title=Import music pack\n"), std::string::npos) << picker.args();
  ASSERT_EQ(g_fx.starts.size(), 1u);
  EXPECT_EQ(g_fx.starts[0], "music|/music/Night Drive.zip|Night Drive");
}

// The label goes to text1, which a path detail also uses as its picker title, and the note goes to
// text2. A path detail needs its patterns and filter name added in text3 and text4 by the caller.
ImportChoice detail(const char* name, int kind, const char* label, const char* note, const char* description) {
  ImportChoice c{};
  std::snprintf(c.name, sizeof c.name, "%s", name);
  std::snprintf(c.text1, sizeof c.text1, "%s", label);
  std::snprintf(c.text2, sizeof c.text2, "%s", note);
  std::snprintf(c.description, sizeof c.description, "%s", description);
  c.kind = kind;
  return c;
}

// The review of a path detail (its "Browse..." fills the row from the picker) and a free-text detail (typed
// into), then "Import" sends both rows back.
TEST_F(ContentPagesWindow, ReviewOfAPathAndATextDetail) {
  // Places in a 1100 x 880 window, read off the shot: "Browse...", the text field, "Import".
  const char* const browse_xy = "612,351";
  const char* const text_xy = "333,453";
  const char* const import_xy = "113,504";
  g_fx = Fixture{};
  g_fx.kinds = {kind("pack", 0, "*.zip")};
  // Set before the launcher starts, so the page opens straight into the review without an import
  // being started.
  g_fx.status.state = 4;
  std::snprintf(g_fx.status.status, sizeof g_fx.status.status, "Check the pack");
  ImportChoice path = detail("patch", 2, "Patch file", "The patch is applied to a copy.", "");
  std::snprintf(path.text3, sizeof path.text3, "*.ips,*.bps");
  std::snprintf(path.text4, sizeof path.text4, "Patch files");
  // For the text detail the description is the field's starting text: "Blue" with " Sky" typed
  // after it is sent back as "Blue Sky".
  g_fx.details = {path, detail("title", 0, "", "", "Blue")};
  FakePicker picker;
  picker_set_native_tool(picker.tool.c_str());
  picker.answer_with("/patches/fix.ips");
  const HostDescription h = content_host();
  LauncherSettings s{};
  const std::string review = kShots + "/content_review.png", filled = kShots + "/content_review_filled.png";
  // The End key puts the caret after the existing text wherever the click landed; without it "
  // Sky" could go into the middle of "Blue".
  ASSERT_EQ(launcher_run_script("view:custom_content;wait:3;shot:" + review + ";click:" + browse_xy +
                                    ";wait:3;click:" + text_xy + ";wait:1;key:End;text: Sky;wait:2;shot:" + filled +
                                    ";click:" + import_xy + ";wait:2;quit",
                                h, &s),
            kLauncherClosed);
  const std::string args = picker.args();
  EXPECT_NE(args.find("--title=Patch file\n"), std::string::npos) << args;
  EXPECT_NE(args.find("*.ips *.ips *.IPS *.bps *.bps *.BPS"), std::string::npos) << args;
  // The rows come back in the order of g_fx.details, the chosen file in path and the typed words
  // in text. The size is asserted first because the checks below index both rows.
  ASSERT_EQ(g_fx.submitted.size(), 2u) << "Import sends the review";
  EXPECT_STREQ(g_fx.submitted[0].name, "patch");
  EXPECT_STREQ(g_fx.submitted[0].path, "/patches/fix.ips");
  EXPECT_STREQ(g_fx.submitted[1].name, "title");
  EXPECT_STREQ(g_fx.submitted[1].text, "Blue Sky");
  const Picture p(review);
  ASSERT_EQ(p.w, 1100);
  const Theme t = theme_palette("snes");
  EXPECT_GT(p.count(20, 255, 300, 278, t.accent2, 24), 30) << "the review heading";
}

}  // namespace
