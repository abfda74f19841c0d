// The launcher's file readers for fuzzing: each takes the bytes as the whole content of its file, written into a
// folder of the harness's own, and reads it the way the launcher does. A fixed seed corpus per reader and a
// deterministic mutator serve the run under ctest; the libFuzzer harnesses call the same entries.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "loomkit/content/content.h"
#include "loomkit/input/input.h"
#include "loomkit/input/stores.h"
#include "loomkit/netplay/netplay.h"
#include "loomkit/shell/shell_private.h"

namespace launcher_fuzz {

// The harness's own folder under the current TMPDIR, made again when TMPDIR changes (each test of the suite
// has its own, removed when the test ends); the last one is removed when the process ends.
inline std::string& harness_dir() {
  // Never destroyed: the exit handler below still reads it after static destructors have run.
  static std::string& dir = *new std::string;
  return dir;
}

// Hands out a reference to the one shared string, so a later call made under another TMPDIR
// changes what earlier callers see through it. A caller that needs the old path must copy it.
inline const std::string& folder() {
  static std::string& made_under = *new std::string;
  const char* base = std::getenv("TMPDIR");
  // An unset and an empty TMPDIR both mean /tmp, so the parent is never empty and switching
  // between those settings keeps the folder.
  const std::string parent = base && *base ? base : "/tmp";
  std::string& dir = harness_dir();
  if (dir.empty() || parent != made_under) {
    std::string tmpl = parent + "/launcher-fuzz-XXXXXX";
    // mkdtemp writes the chosen suffix into its argument, so it gets a writable copy. The copy
    // takes only the characters of the string, hence the terminator added by hand.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // The old folder must go before its name is overwritten below. The error_code form does not
    // throw when the folder has already vanished along with its parent.
    if (!dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
    // Taken before made_under is assigned, since it is empty only until the first creation. This
    // registers the exit handler a single time; the handler looks up the name when it runs, so it
    // removes the latest folder.
    const bool first = made_under.empty();
    // A failed mkdtemp leaves the name empty, which makes the next call try again.
    dir = mkdtemp(buf.data()) ? buf.data() : "";
    made_under = parent;
    if (first)
      std::atexit([] {
        std::error_code ec;
        if (!harness_dir().empty()) std::filesystem::remove_all(harness_dir(), ec);
      });
  }
  return dir;
}

// Stores one input as the full content of a file and returns its path. Mode "wb" truncates, so
// nothing of a longer earlier input stays behind the new bytes.
inline std::string put(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = folder() + "/" + name;
  // The name may itself hold folders, as "saves/netplay/network settings" does, so they are made
  // before the file is opened.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    // An input of size 0 still leaves an empty file, and data is not touched in that case.
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

// One table row. The name is the key that the libFuzzer entry compares, and read is a plain
// function pointer, so the lambdas in the table cannot capture anything.
struct Reader {
  const char* name;
  void (*read)(const uint8_t* data, size_t size);
  // Held as std::string because a seed may contain zero bytes; such seeds are built with an
  // explicit length, as a bare literal would end at the first zero.
  std::vector<std::string> seeds;
};

inline const char* const kGenesisButtons[] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};

// The table is built on the first call and then kept, so a pointer to one of its rows stays valid
// for the whole run.
inline const std::vector<Reader>& readers() {
  static const std::vector<Reader> table = {
      {"settings_ini",
       [](const uint8_t* d, size_t n) { keybind_genesis_read(put("settings.ini", d, n).c_str()); },
       {"[input.p1]\ndevice = 3\npad_type = 1\nkey.up = 82\npad.a = button:0\npad.b = axis:1:-\n\n[input.p2]\nkey.c = 6\n",
        "[input.p7]\nkey.up=1\n[input.p1\nkey.=\n=\n"}},
      {"keyboard_profile",
       [](const uint8_t* d, size_t n) {
         std::string path;
         const KeymapBackend* b = keymap_backend_for_console(
             {"genesis", kGenesisButtons, 12, false, (folder() + "/settings.ini").c_str()}, &path);
         std::vector<int32_t> keys;
         // put runs as an argument of the call, so without a backend the file is not even written.
         if (b) profile_read(b, 0, put("profile.ini", d, n).c_str(), &keys);
       },
       {"[input.p1]\nkey.up = 82\nkey.down = 81\nkey.start = 40\n", "key.up=-5\nkey.mode=99999999999\n"}},
      {"keybinds_ini",
       [](const uint8_t* d, size_t n) {
         TwoKeyStore store{};
         twokey_read_file(put("keybinds.ini", d, n).c_str(), store);
       },
       {"[Player1]\nUp=82,26\nDown=81\n[Player2]\nA=4,\n", "[Player9]\n=,\n,,,\n"}},
      {"runtime_prefs_ini",
       [](const uint8_t* d, size_t n) { keybind_prefs_read(put("runtime_prefs.ini", d, n).c_str()); },
       {"key_up=82\nkey_a=4 5\n", "key_=\n\tkey_b = -1 -1 -1\n"}},
      {"input_cfg",
       [](const uint8_t* d, size_t n) { keybind_input_cfg_read(put("input.cfg", d, n).c_str()); },
       {"[Player1]\nUp=Keyboard:82\nA=Gamepad:0:button:1\n", "[Player0]\nUp=Keyboard:\n"}},
      {"rom_cfg",
       [](const uint8_t* d, size_t n) {
         char out[1024];
         read_cfg_image_path(put("rom.cfg", d, n).c_str(), out, sizeof out);
       },
       {"/roms/game.bin\n", "  \r\n", "rom.cfg\n"}},
      {"theme_game_ini",
       [](const uint8_t* d, size_t n) { theme_read_colors(put("theme_game.ini", d, n).c_str()); },
       {"[colors]\naccent = #ff8800\nbackground = 0.1, 0.2, 0.3, 1\ntext=#12345678\n", "[colors]\nx=#\n=\n[colors"}},
      {"moderation_ini",
       [](const uint8_t* d, size_t n) {
         // The reader is given the folder, not the path, so the name used here is the only link
         // between the written bytes and the read.
         put("moderation.ini", d, n);
         netplay_moderation_read(folder().c_str());
       },
       {"[ignored]\nabc = Someone\n[blocked]\nxyz=Other\n", "[blocked]\n;=\n=x\n"}},
      {"network_settings",
       [](const uint8_t* d, size_t n) {
         put("saves/netplay/network settings", d, n);
         NetworkSettings s;
         netplay_settings_read(s, folder().c_str());
       },
       {"lobby_url=http://127.0.0.1:1\npreferred_ip=127.0.0.1\npreferred_port=7777\n", "=\nlobby_url=\n"}},
      {"config_ini",
       [](const uint8_t* d, size_t n) {
         // Kept in a local so that the pointer taken from it stays valid until the read is over.
         const std::string path = put("config.ini", d, n);
         HostDescription h{};
         h.system_name = "SUPER NINTENDO";
         h.launcher_folder_file = path.c_str();
         LauncherSettings s{};
         launcher_config_read(&s, &h);
       },
       {"[Graphics]\nWindowScale=3\nShader=/x.glslp\n[Sound]\nVolume=80 ; loud\n[Controller]\nGuidP1=abc\n",
        "[]\n[Graphics\nWindowScale=99999999999999\n"}},
      {"launcher_window_ini",
       [](const uint8_t* d, size_t n) {
         int w, h;
         launcher_window_ini_read(put("launcher-window.ini", d, n).c_str(), &w, &h);
       },
       {"logical_width=1200\nlogical_height=900\n", "logical_width=1200x\nlogical_height=-1\n"}},
      {"launch_record",
       [](const uint8_t* d, size_t n) {
         // The path travels through the environment. setenv copies the string, so the temporary
         // may die, and the last argument lets each run replace the previous value.
         setenv("RECOMP_NETPLAY_LAUNCH", put("launch.json", d, n).c_str(), 1);
         int code = 0;
         LauncherSettings s{};
         netplay_launch_handoff(&s, nullptr, nullptr, &code);
       },
       {"{\"match\":1}", ""}},
      {"password_record",
       [](const uint8_t* d, size_t n) {
         PasswordFiles files{};
         // The same bytes serve as the save and as the text file. The first read has only
         // save_path set and the second only text_path, so one input drives both forms. The offset
         // of 16 matches the 16 zero bytes that open the first seed.
         const std::string save = put("game.srm", d, n), text = put("password.txt", d, n);
         char out[128];
         files.save_path = save.c_str();
         files.record_offset = 16;
         read_password_record(files, out);
         files.save_path = nullptr;
         files.text_path = text.c_str();
         read_password_record(files, out);
       },
       {std::string(16, '\0') + std::string("QVRPASS\0\x01\x01\x02\x03\x04\x05\x06\x07\x08\x01\x02\x03\x04\x00", 22),
        "1234-5678-1234\n"}},
      {"ips_patch",
       [](const uint8_t* d, size_t n) {
         // Needs no file, because the input is the patch itself. The source is the same on every
         // run, so the outcome depends on the patch alone.
         const std::vector<uint8_t> source(64, 0x11);
         std::vector<uint8_t> out;
         patch_apply_ips(source.data(), source.size(), d, n, &out, 1 << 20);
       },
       {std::string("PATCH\0\0\x04\0\x02\xAA\xBB\0\0\x10\0\0\0\x05\x5A" "EOF", 22),
        std::string("IPS32\0\0\0\x04\0\x01\x01" "EEOF", 16)}},
      {"bps_patch",
       [](const uint8_t* d, size_t n) {
         const std::vector<uint8_t> source(64, 0x11);
         std::vector<uint8_t> out;
         patch_apply_bps(source.data(), source.size(), d, n, &out, 1 << 20);
       },
       {std::string("BPS1\xC0\xC0\x80\x8F\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 20)}},
      {"game_image",
       [](const uint8_t* d, size_t n) {
         ExpectedIdentity e{};
         e.has_expected_crc32 = 1;
         e.expected_crc32 = 0x12345678;
         ImageContext ctx;
         // The context holds only a pointer, so the expected identity has to live until the
         // selection returns.
         ctx.expected = &e;
         ImageIdentity id;
         image_identity_select(&id, ctx, put("game.bin", d, n).c_str());
       },
       {std::string("PK\x03\x04rest", 8), std::string("NES\x1A", 4) + std::string(40, 'x'),
        std::string(512 + 1024, 'g'), "SEGA GENESIS    "}},
  };
  return table;
}

// The reader's seeds, then a fixed sequence of mutations of them: bit flips, cuts, duplicated and inserted runs
// and bytes from a fixed-seed generator; the same list on every run.
inline std::vector<std::string> corpus(const Reader& r, size_t per_seed) {
  // Holds each seed followed directly by its mutants: two seeds with per_seed 10 give 22 entries.
  std::vector<std::string> out;
  // The generator must start from a nonzero value, as xorshift never leaves zero. It runs on
  // across the seeds, so changing per_seed or an early seed alters the later mutants.
  uint32_t x = 2463534242u;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (const std::string& seed : r.seeds) {
    out.push_back(seed);
    for (size_t i = 0; i < per_seed; ++i) {
      // Each mutant starts from the untouched seed, so changes do not pile up.
      std::string m = seed;
      const uint32_t kind = next() % 5;
      // An empty seed has no valid position, and the test avoids a modulo by zero.
      const size_t at = m.empty() ? 0 : next() % m.size();
      // With an empty string, kind 0 falls through to the last branch, whose loop then does
      // nothing. Otherwise a cut keeps the first at bytes, a duplication repeats up to 63 bytes in
      // place, and an inserted run is 1 to 300 copies of one byte.
      if (kind == 0 && !m.empty()) m[at] = static_cast<char>(m[at] ^ (1u << (next() % 8)));
      else if (kind == 1) m.resize(at);
      else if (kind == 2) m.insert(at, m.substr(at, next() % 64));
      else if (kind == 3) m.insert(at, std::string(1 + next() % 300, static_cast<char>(next())));
      else
        for (int k = 0; k < 8 && !m.empty(); ++k) m[next() % m.size()] = static_cast<char>(next());
      out.push_back(std::move(m));
    }
  }
  return out;
}

}  // namespace launcher_fuzz
