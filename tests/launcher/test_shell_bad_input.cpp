// Bad input to the launcher's readers and choices: a FIFO, a device or an oversized file in place of each file it
// reads; paths too long to hand over or keep; the ROM verdict against the runtime's own acceptance; the user folder
// of the moderation list and the network settings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/content_fixture.h"
#include "launcher/ui_context.h"
#include "loomkit/content/content.h"
#include "loomkit/input/input.h"
#include "loomkit/netplay/netplay.h"
#include "loomkit/shell/shell_private.h"
#include "recompiled/recompiled.h"
#include "support/hang_guard.h"

namespace {

// The things that are not a readable regular file, each made in the test's own folder.
struct Special {
  const char* name;
  std::function<std::string(const TempFolder&, const std::string&)> make;
};
const Special kSpecials[] = {
    {"FIFO without a writer",
     [](const TempFolder&, const std::string& path) {
       ::mkfifo(path.c_str(), 0600);
       return path;
     }},
    {"/dev/zero",
     [](const TempFolder&, const std::string& path) {
       if (::symlink("/dev/zero", path.c_str()) != 0) ADD_FAILURE() << "symlink";
       return path;
     }},
    {"folder",
     [](const TempFolder&, const std::string& path) {
       ::mkdir(path.c_str(), 0700);
       return path;
     }},
    {"2 MiB of zeros",
     [](const TempFolder&, const std::string& path) {
       if (::truncate(path.c_str(), 0) != 0) write_file_text(path, "");
       if (::truncate(path.c_str(), 2 << 20) != 0) ADD_FAILURE() << "truncate";
       return path;
     }},
};

TEST(LauncherFiles, OnlyRegularFilesWithinTheLimitAreRead) {
  HangGuard guard;
  TempFolder dir;
  write_file_text(dir / "small", "line one\r\nline two\nlast");
  struct Case {
    const char* name;
    std::string path;
    size_t limit;
    LauncherFileResult read, head;
    std::string text;
  } cases[] = {
      {"regular", dir / "small", 1 << 20, LauncherFileResult::kOk, LauncherFileResult::kOk, "line one\r\nline two\nlast"},
      {"exactly the limit", dir / "small", 23, LauncherFileResult::kOk, LauncherFileResult::kOk, "line one\r\nline two\nlast"},
      {"one byte over", dir / "small", 22, LauncherFileResult::kTooLarge, LauncherFileResult::kOk, "line one\r\nline two\nlas"},
      {"missing", dir / "none", 1 << 20, LauncherFileResult::kMissing, LauncherFileResult::kMissing, ""},
      {"empty name", "", 1 << 20, LauncherFileResult::kMissing, LauncherFileResult::kMissing, ""},
      {"FIFO", kSpecials[0].make(dir, dir / "fifo"), 1 << 20, LauncherFileResult::kNotRegular,
       LauncherFileResult::kNotRegular, ""},
      {"/dev/zero", kSpecials[1].make(dir, dir / "zero"), 1 << 20, LauncherFileResult::kNotRegular,
       LauncherFileResult::kNotRegular, ""},
      {"folder", dir.path, 1 << 20, LauncherFileResult::kDirectory, LauncherFileResult::kDirectory, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "stale";
    EXPECT_EQ(launcher_read_file(c.path.c_str(), c.limit, &text), c.read);
    EXPECT_EQ(text, c.read == LauncherFileResult::kOk ? c.text : "");
    EXPECT_EQ(launcher_read_head(c.path.c_str(), c.limit, &text), c.head);
    EXPECT_EQ(text, c.head == LauncherFileResult::kOk ? c.text : "");
    EXPECT_EQ(launcher_regular_file_readable(c.path.c_str()), c.head == LauncherFileResult::kOk);
  }
  std::string text;
  ASSERT_EQ(launcher_read_file((dir / "small").c_str(), 100, &text), LauncherFileResult::kOk);
  std::vector<std::string> lines;
  std::string line;
  for (size_t pos = 0; launcher_next_line(text, &pos, &line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"line one", "line two", "last"}));
}

// Each launcher reader, given each special file in place of its file: it answers at once, reads nothing and
// keeps what it had.
TEST(LauncherFiles, EveryReaderRefusesWhatIsNotARegularFile) {
  HangGuard guard;
  const char* const kGenesisButtons[] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};
  for (const Special& special : kSpecials) {
    SCOPED_TRACE(special.name);
    TempFolder dir;
    // A large regular file may well be a ROM: only the readers of small files refuse it.
    const bool big_file = std::strcmp(special.name, "2 MiB of zeros") == 0;
    struct Reader {
      const char* name;
      std::function<bool(const std::string& path)> refused;  // path: where the special file must stand
    } readers[] = {
        {"settings.ini",
         [](const std::string& path) {
           std::vector<std::string> lines;
           return !binding_file_read_lines(path.c_str(), lines) && lines.empty() && *input_write_error();
         }},
        {"keyboard profile",
         [&](const std::string& path) {
           std::string backend_path;
           const KeymapBackend* b = keymap_backend_for_console(
               {"genesis", kGenesisButtons, 12, false, (dir / "settings.ini").c_str()}, &backend_path);
           std::vector<int32_t> keys;
           return b && profile_read(b, 0, path.c_str(), &keys) == 0;
         }},
        {"rom.cfg",
         [](const std::string& path) {
           HostDescription h{};
           h.last_image_cfg_name = path.c_str();
           char out[1024] = "kept";
           return remembered_image_path(&h, nullptr, out, sizeof out) == 0 && std::strcmp(out, "kept") == 0;
         }},
        {"the path rom.cfg names",
         [&](const std::string& path) {
           write_file_text(dir / "named.cfg", path + "\n");
           char out[1024] = "kept";
           return big_file || read_cfg_image_path((dir / "named.cfg").c_str(), out, sizeof out) == 0;
         }},
        {"theme_game.ini", [](const std::string& path) { return theme_read_colors(path.c_str()) == 0; }},
        {"moderation.ini",
         [&](const std::string& path) {
           if (path != dir / "moderation.ini") return false;
           netplay_moderation_read(dir.path.c_str());
           return netplay_moderation_entries().empty();
         }},
        {"network settings",
         [&](const std::string& path) {
           if (path != dir / "saves/netplay/network settings") return false;
           NetworkSettings s;
           s.lobby_url = "kept";
           return !netplay_settings_read(s, dir.path.c_str()) && s.lobby_url == "kept";
         }},
        {"config.ini",
         [](const std::string& path) {
           HostDescription h{};
           h.system_name = "SUPER NINTENDO";
           h.launcher_folder_file = path.c_str();
           LauncherSettings s{};
           s.volume = 77;
           launcher_config_read(&s, &h);
           return s.volume == 77;
         }},
        {"launcher-window.ini",
         [](const std::string& path) {
           int w = 1, h = 1;
           return !launcher_window_ini_read(path.c_str(), &w, &h) && w == 0 && h == 0;
         }},
        {"password text",
         [](const std::string& path) {
           PasswordFiles files{};
           files.text_path = path.c_str();
           char out[128] = "kept";
           read_password_record(files, out);
           return out[0] == '\0';
         }},
        {"netplay launch record",
         [](const std::string& path) {
           setenv("RECOMP_NETPLAY_LAUNCH", path.c_str(), 1);
           int code = -1;
           LauncherSettings s{};
           const int claimed = netplay_launch_handoff(&s, nullptr, nullptr, &code);
           unsetenv("RECOMP_NETPLAY_LAUNCH");
           return claimed != 0 && code == kLauncherRefused;
         }},
    };
    for (const Reader& r : readers) {
      SCOPED_TRACE(r.name);
      std::string where = dir / "file";
      if (std::strcmp(r.name, "moderation.ini") == 0) where = dir / "moderation.ini";
      if (std::strcmp(r.name, "network settings") == 0) {
        ::mkdir((dir / "saves").c_str(), 0700);
        ::mkdir((dir / "saves/netplay").c_str(), 0700);
        where = dir / "saves/netplay/network settings";
      }
      std::error_code ec;
      std::filesystem::remove_all(where, ec);
      special.make(dir, where);
      input_clear_write_error();
      EXPECT_TRUE(r.refused(where));
    }
  }
}

HostDescription genesis_host(uint32_t crc) {
  HostDescription h{};
  h.title = "Zorbelin";
  h.expected_crc32 = crc;
  h.has_expected_crc32 = 1;
  h.system_name = "SEGA GENESIS";
  h.system_key = "genesis";
  h.media_noun = "ROM";
  return h;
}

// A ROM path that cannot be handed back whole is refused where it is chosen: unreadable with the reason on the
// game panel, PLAY dark. One byte shorter is verified and playable.
TEST(LongPaths, RomPathThatCannotBeHandedOverIsRefusedWhenChosen) {
  TempFolder dir;
  const std::string rom = read_file_text(TRELVANE_CART);
  const HostDescription h = genesis_host(hash_crc32(rom.data(), rom.size()));
  const size_t limit = launcher_result_path_capacity();
  ASSERT_EQ(limit, 600u);
  for (size_t length : {limit - 1, limit, limit + 100}) {
    SCOPED_TRACE(length);
    const std::string path = long_path(dir, length, rom);
    ASSERT_EQ(path.size(), length);
    auto m = fixture_model(h);
    select_game_image(m.get(), path.c_str());
    const bool fits = length < limit;
    EXPECT_EQ(m->selected_image.verdict, fits ? kVerdictVerified : kVerdictUnreadable);
    EXPECT_EQ(ready_to_play(m.get()), fits);
    if (!fits) {
      EXPECT_EQ(std::string(m->selected_image.detail),
                "The path of this file is too long (" + std::to_string(length) + " bytes; at most 599). Move the "
                "file to a shorter path.");
    }
  }
}

// Paths kept in fixed buffers are refused whole instead of cut to another file's name.
TEST(LongPaths, KeptPathsAreRefusedNotCut) {
  TempFolder dir;
  // Remembered image (1,024 bytes): a longer line in rom.cfg is no remembered image at all.
  const std::string image = long_path(dir, 1100, "rom");
  write_file_text(dir / "rom.cfg", image + "\n");
  char remembered[1024] = "";
  EXPECT_EQ(read_cfg_image_path((dir / "rom.cfg").c_str(), remembered, sizeof remembered), 0);
  EXPECT_STREQ(remembered, "");
}

// A chosen path that does not fit where the shell keeps it is refused whole, with one line naming its start and
// its length: the setting keeps what it held and never names the file at the cut (a player's file there is left).
TEST(LongPaths, ChosenPathsThatDoNotFitAreRefusedNotCut) {
  TempFolder dir;
  const DiscSetEntry discs[] = {{"/g/Quest (Disc 1).cue", nullptr, nullptr, 0},
                                {"/g/Quest (Disc 2).cue", nullptr, nullptr, 0}};
  HostDescription h = genesis_host(0);
  h.shader_row = 1;
  h.disc_set = discs;
  h.disc_set_count = 2;
  expect_refused_not_cut(
      h, long_path(dir, 1100, "chosen"),
      {{"HD texture folder", 512, picker_done_display_path, [](auto& m) { return m.settings.hd_pack_dir; }},
       {"MSU-1 folder", 512, picker_done_audio_path, [](auto& m) { return m.settings.msu1_dir; }},
       {"shader preset", 512, picker_done_shader_preset, [](auto& m) { return m.settings.shader; }},
       {"disc of a set", 1024, [](LauncherModel* m, const char* p) { disc_set_set_path(m, 0, p); },
        [](auto& m) { return m.disc_path[0]; }},
       {"starting image", 1024,
        [&h](LauncherModel* m, const char* p) {
          HostDescription locked = h;
          locked.image_locked = 1;
          launcher_model_init(m, nullptr, &locked, p);
        },
        [](auto& m) { return m.selected_image.path; }}});
}

// The launcher's "ROM verified" is the runtime's own acceptance: the host hands its test over and the verdict
// follows it for every image, a copier header in front included.
TEST(RomVerdict, VerifiedExactlyWhenTheRuntimeAcceptsTheImage) {
  TempFolder dir;
  const std::string rom = read_file_text(TRELVANE_CART);
  HostDescription h = genesis_host(hash_crc32(rom.data(), rom.size()));
  h.image_accepted = [](void*, const uint8_t* data, size_t size) {
    std::string message;
    return size <= kRomMaxSize && rom_identity_check(data, static_cast<uint32_t>(size), kRomExpectedSize,
                                                     kRomExpectedCrc32, nullptr, &message) == ROM_LOAD_OK
               ? 1
               : 0;
  };
  ASSERT_EQ(rom.size(), kRomExpectedSize) << "the test cartridge is the bound image";
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"the image", rom},
      {"copier header in front", std::string(512, '\0') + rom},
      {"one byte short", rom.substr(0, rom.size() - 1)},
      {"one byte more", rom + "x"},
      {"first byte changed", std::string(1, static_cast<char>(rom[0] ^ 1)) + rom.substr(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file_text(dir / "game.bin", c.bytes);
    auto m = fixture_model(h);
    select_game_image(m.get(), (dir / "game.bin").c_str());
    std::string message;
    const bool runtime_accepts =
        rom_identity_check(reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<uint32_t>(c.bytes.size()),
                           kRomExpectedSize, kRomExpectedCrc32, nullptr, &message) == ROM_LOAD_OK;
    EXPECT_EQ(m->selected_image.verdict == kVerdictVerified, runtime_accepts);
    EXPECT_EQ(ready_to_play(m.get()), runtime_accepts);
    if (std::strcmp(c.name, "copier header in front") == 0) {
      EXPECT_NE(std::string(m->selected_image.detail).find("512-byte copier header"), std::string::npos)
          << m->selected_image.detail;
    }
  }
}

// The moderation list and the network settings live in the user's folder (the host's settings file's), not in
// the install folder or the current one.
TEST(UserFolder, ModerationAndNetworkSettingsFollowTheSettingsFile) {
  TempFolder dir;
  const std::string settings = dir / "settings.ini";
  HostDescription h = genesis_host(0);
  h.settings_path = settings.c_str();
  auto m = fixture_model(h);
  EXPECT_EQ(std::string(launcher_user_folder()), dir.path);
  NetworkSettings s;
  s.lobby_url = "http://127.0.0.1:1";
  ASSERT_TRUE(netplay_settings_write(s));
  EXPECT_EQ(read_file_text(dir / "saves/netplay/network settings").rfind("lobby_url=http://127.0.0.1:1\n", 0), 0u);
  NetworkSettings back;
  ASSERT_TRUE(netplay_settings_read(back));
  EXPECT_EQ(back.lobby_url, "http://127.0.0.1:1");
  // A settings file in a folder longer than any buffer: that folder whole, never the current folder in its place.
  const std::string deep = long_path(dir, 1100, "") + ".d";
  ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  const std::string deep_settings = deep + "/settings.ini";
  h.settings_path = deep_settings.c_str();
  auto deep_model = fixture_model(h);
  EXPECT_EQ(std::string(launcher_user_folder()), deep);
  // Without a host the current folder stands in, as before.
  auto bare = std::make_unique<LauncherModel>();
  launcher_model_init(bare.get(), nullptr, nullptr, nullptr);
  EXPECT_STREQ(launcher_user_folder(), "");
}

// One UI frame with a window of the given width to draw into, without a display.
class Frame {
 public:
  // Draws once into a window `width` wide; true when nothing drawn reaches past its right edge.
  template <typename Draw>
  bool fits(float width, Draw draw) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, 900));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    draw();
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    const bool inside = w->DC.CursorMaxPos.x <= w->Pos.x + w->Size.x;
    ImGui::End();
    ImGui::EndFrame();
    return inside;
  }

 private:
  UiContext ui_;
};

PickerRequest browser_request(int mode, const std::string& folder) {
  PickerRequest r;
  r.mode = mode;
  r.title = mode == 1 ? "Save Card As" : "Select ROM";
  r.patterns = {"*.bin", "*.md", "*.gen", "*.smd", "*.68k"};
  r.description = "Sega Genesis ROM (.bin/.md/.gen/.smd/.68k)";
  r.start_folder = folder;
  return r;
}

// Saving onto an existing file needs a second press; choosing anything else first disarms it.
TEST(BuiltinBrowser, OverwriteIsDisarmedByAnotherChoice) {
  TempFolder dir;
  write_file_text(dir / "a.bin", "a");
  write_file_text(dir / "b.bin", "b");
  ::mkdir((dir / "sub").c_str(), 0700);
  std::string chosen = "none";
  PickerRequest r = browser_request(1, dir.path);
  r.completion = [&](const char* path) { chosen = path ? path : "(cancelled)"; };
  picker_builtin_open(nullptr, std::move(r));
  const std::string exists = "That file already exists. Press Overwrite to replace it.";
  struct Step {
    const char* what;
    std::function<void()> act;
    bool armed;
  } steps[] = {
      {"an existing file, pressed once", [&] { picker_builtin_choose((dir / "a.bin").c_str()); picker_builtin_confirm(); }, true},
      {"another file chosen", [&] { picker_builtin_choose((dir / "b.bin").c_str()); }, false},
      {"pressed once again", [&] { picker_builtin_confirm(); }, true},
      {"a folder opened", [&] { picker_builtin_choose((dir / "sub").c_str()); }, false},
      {"back, chosen and pressed", [&] { picker_builtin_type_folder(dir.path.c_str()); picker_builtin_choose((dir / "a.bin").c_str()); picker_builtin_confirm(); }, true},
      {"the folder typed again", [&] { picker_builtin_type_folder(dir.path.c_str()); }, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(picker_builtin_overwrite_armed(), step.armed);
    EXPECT_EQ(picker_builtin_status(), step.armed ? exists : "");
  }
  EXPECT_EQ(chosen, "none") << "nothing was overwritten without its second press";
  picker_builtin_choose((dir / "b.bin").c_str());
  EXPECT_FALSE(picker_builtin_confirm());
  EXPECT_TRUE(picker_builtin_confirm());
  EXPECT_EQ(chosen, dir / "b.bin");
}

// A refusal of the browser wraps inside it at any width; a folder typed right clears the complaint at once.
TEST(BuiltinBrowser, ErrorsWrapAndDoNotOutliveTheirCause) {
  TempFolder dir;
  Frame frame;
  const Theme theme = theme_palette("genesis");
  picker_builtin_open(nullptr, browser_request(0, dir.path));
  ASSERT_FALSE(picker_builtin_confirm());
  const std::string matching = picker_builtin_status();
  EXPECT_EQ(matching.rfind("Select an existing file matching: Sega Genesis ROM (.bin/.md/.gen/.smd/.68k)", 0), 0u)
      << matching;
  for (float width : {720.0f, 476.0f, 320.0f}) {
    SCOPED_TRACE(width);
    EXPECT_TRUE(frame.fits(width, [&] { picker_builtin_draw(nullptr, &theme, false); }));
  }
  EXPECT_EQ(picker_builtin_status(), matching) << "drawing keeps the refusal";
  // A folder that does not open, then the right one typed (no Enter): no refusal is left from the first.
  picker_builtin_type_folder((dir / "missing").c_str());
  frame.fits(720, [&] { picker_builtin_draw(nullptr, &theme, false); });
  picker_builtin_type_folder(dir.path.c_str());
  frame.fits(720, [&] { picker_builtin_draw(nullptr, &theme, false); });
  EXPECT_STREQ(picker_builtin_status(), "");
  picker_builtin_finish(nullptr);
}

// A relative name typed in the browser, in the File field or the Folder field, is inside the folder on screen in
// every mode, though the working folder holds the same names; one that is not there, file or folder, is said with
// the path looked at. A folder typed as the file's name opens, and the name typed next is inside it.
TEST(BuiltinBrowser, TypedNamesAreInsideTheFolderOnScreen) {
  TempFolder shown, working;
  for (const TempFolder* d : {&shown, &working}) {
    ::mkdir((*d / "sub").c_str(), 0700);
    write_file_text(*d / "cart.bin", d->path);
    write_file_text(*d / "sub/deep.bin", d->path);
  }
  write_file_text(working / "gone.bin", "only in the working folder");
  const struct {
    const char* what;
    int mode;
    const char* folder;  // typed in the Folder field, when not null
    const char* file;    // typed in the File field, when not null
    std::string chosen;  // empty: refused
    std::string status;
    const char* then = nullptr;  // typed in the File field after the first confirmation, and confirmed
  } cases[] = {
      {"open, a name", 0, nullptr, "cart.bin", shown / "cart.bin", ""},
      {"open, a name in a folder", 0, nullptr, "./sub/deep.bin", shown / "sub/deep.bin", ""},
      {"open, a folder, then a name", 0, "sub", "deep.bin", shown / "sub/deep.bin", ""},
      {"open, a name that is not there", 0, nullptr, "gone.bin", "",
       "No such file: " + shown / "gone.bin" + "\nSelect an existing file matching: "},
      {"save, a folder, then a name", 1, "sub", "new.bin", shown / "sub/new.bin", ""},
      {"folder, a folder", 2, "sub", nullptr, shown / "sub", ""},
      {"open, a folder as the name", 0, nullptr, "./sub/", shown / "sub/deep.bin", "", "deep.bin"},
      {"save, a folder as the name", 1, nullptr, "sub", shown / "sub/new.bin", "", "new.bin"},
      {"folder, a folder that is not there", 2, "gone", nullptr, "",
       "No such folder: " + shown / "gone" + "\nOpen an existing folder first."},
      {"save, into a folder that is not there", 1, nullptr, "gone/new.bin", "",
       "No such folder: " + shown / "gone" + "\nThat folder does not exist."},
  };
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(working.path.c_str()), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string chosen = "none";
    PickerRequest r = browser_request(c.mode, shown.path);
    r.completion = [&](const char* path) { chosen = path ? path : "(cancelled)"; };
    picker_builtin_open(nullptr, std::move(r));
    if (c.folder) picker_builtin_type_folder(c.folder);
    if (c.file) picker_builtin_type_file(c.file);
    EXPECT_EQ(picker_builtin_confirm(), !c.chosen.empty() && !c.then);
    if (c.status.empty()) EXPECT_STREQ(picker_builtin_status(), "");
    else EXPECT_EQ(std::string(picker_builtin_status()).rfind(c.status, 0), 0u) << picker_builtin_status();
    if (c.then) {
      picker_builtin_type_file(c.then);
      EXPECT_TRUE(picker_builtin_confirm()) << picker_builtin_status();
    }
    EXPECT_EQ(chosen, c.chosen.empty() ? "none" : c.chosen);
    if (builtin_browser_open()) picker_builtin_finish(nullptr);
  }
  ASSERT_EQ(chdir(cwd), 0);
}

// The left ellipsis cuts between characters, never inside one, and what it returns fits the buffer.
TEST(Ellipsis, LeftCutKeepsWholeCharacters) {
  Frame frame;
  std::string text = "/home/";
  for (int i = 0; i < 60; ++i) text += i % 3 ? "\xC3\xA9" : "\xE2\x82\xAC";  // e-acute, euro sign
  text += "/game.bin";
  auto valid_utf8 = [](const std::string& s) {
    for (size_t i = 0; i < s.size();) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
      if (!n || i + n > s.size()) return false;
      for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
      i += n;
    }
    return true;
  };
  frame.fits(800, [&] {
    for (size_t out_size : {size_t{40}, size_t{320}, size_t{1024}}) {
      for (float width = 10; width < 700; width += 3) {
        std::vector<char> out(out_size);
        const std::string shown = ui_ellipsize_left(text.c_str(), width, out.data(), out.size());
        ASSERT_TRUE(valid_utf8(shown)) << width << " " << out_size;
        ASSERT_LT(shown.size(), out_size);
        if (shown != text) {
          ASSERT_EQ(shown.rfind("\xE2\x80\xA6", 0), 0u);
        }
      }
    }
  });
}

}  // namespace
