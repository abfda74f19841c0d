// Every binding store against the same hard file: a long comment that turns into a binding line when read in
// pieces of 511 characters, a key given twice, a value the reader does not know and a section it needs that is
// missing. One change rewrites the file; the result is compared byte for byte with a golden file (nothing is bound
// from the comment's tail, stores that keep the file's other lines keep the long line whole, the missing section
// is added once).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "launcher/input_golden.h"
#include "loomkit/input/input.h"
#include "loomkit/input/stores.h"

namespace {

// A comment of 511 characters followed by text that reads as a binding line when the comment is cut into pieces
// of 511: a reader that splits long lines binds it.
std::string long_comment(char mark, const std::string& tail) { return std::string(1, mark) + " " + std::string(509, 'q') + tail; }

struct EdgeCase {
  const char* golden;
  const char* file;
  std::string text;
  std::function<bool(const std::string& path)> change;
  std::string long_line;  // the long line when the store keeps the file's other lines, else empty
};

TEST(StoreEdges, LongLinesDuplicatesUnknownValuesAndMissingSections) {
  const std::string guid = "03000000de280000ff11000001000000";
  const EdgeCase kCases[] = {
      {"edge_ini_set_value.ini", "config.ini",
       "[KeyMap]\n" + long_comment(';', "Volume = 3") + "\nReset = Ctrl+R\nreset = Ctrl+T\nPause = ???\n",
       [](const std::string& p) {
         return ini_set_value(p.c_str(), "KeyMap", "Reset", "F2") && ini_set_value(p.c_str(), "KeyMap", "Volume", "7") &&
                ini_set_value(p.c_str(), "Audio", "Volume", "7");
       },
       long_comment(';', "Volume = 3")},
      {"edge_twokey.ini", "keybinds.ini",
       "[player1]\n" + long_comment(';', "circle = F5") + "\ncross = Q\ncross = W\nsquare = Bogus, F1\n",
       [](const std::string& p) {
         keybind_store_load(p.c_str());
         return twokey_set(p.c_str(), 0, 4, 0, 14);
       }},
      {"edge_input_cfg.cfg", "input.cfg",
       long_comment('#', "kb.L.0=key:62") + "\nkb.A.0=key:4\nkb.A.0=key:5\npad.Z.0=wobble:3\n",
       [](const std::string& p) {
         input_cfg_ensure_loaded(p.c_str());
         return input_cfg_set(p.c_str(), 0, 1, 0, 1, 14);
       },
       long_comment('#', "kb.L.0=key:62")},
      {"edge_nes.ini", "keybinds.ini",
       "[player1]\n" + long_comment(';', "start = F5") + "\na = K\na = L\nb = NotAKey\n",
       [](const std::string& p) {
         keybind_nes_load(p.c_str());
         return nes_set_key(p.c_str(), 0, 0, 14);
       },
       long_comment(';', "start = F5")},
      {"edge_gb_prefs.ini", "runtime_prefs.ini",
       long_comment('#', "keyboard.start.0=key:62") + "\nkeyboard.a.0=key:4\nkeyboard.a.0=key:5\nkeyboard.b.0=key:zz\n",
       [](const std::string& p) {
         gb_keys_ensure_loaded(p.c_str());
         return gb_set_key(p.c_str(), 4, 1, 14);
       },
       long_comment('#', "keyboard.start.0=key:62")},
      {"edge_controller_keybinds.ini", "keybinds.ini",
       "[player1]\n" + long_comment(';', "start = F5") + "\na = Q\na = W\nb = Nope\n",
       [](const std::string& p) {
         ControllerKeybinds& t = controller_keybinds();
         t = ControllerKeybinds{};
         for (int pl = 0; pl < 2; ++pl)
           for (int c = 0; c < 16; ++c) t.keys[pl][c] = controller_keybinds_default(pl, c);
         t.path = p;
         keybind_controller_load();
         t.keys[0][1] = 14;
         return controller_keybinds_save();
       }},
      {"edge_pad_binds_psx.ini", "input.ini",
       "[mapping]\n" + long_comment(';', "circle = rightx+") + "\nup = dpup\nup = dpdown\ncross = wobble\n[mapping." + guid +
           "]\ncross = a\ncross = b\n",
       [guid](const std::string& p) {
         return pad_binds_load(&psx_pad_spec, p.c_str()) &&
                pad_binds_set_captured(&psx_pad_spec, p.c_str(), guid.c_str(), 5, 1, 3, 0);
       }},
      {"edge_pad_binds_n64.ini", "input.ini",
       "; kept\n" + long_comment(';', "[mapping.x]") + "\n[mapping." + guid + "]\nA = a\nA = b\nB = wobble\n",
       [guid](const std::string& p) {
         return pad_binds_load(&n64_pad_spec, p.c_str()) &&
                pad_binds_set_captured(&n64_pad_spec, p.c_str(), guid.c_str(), 2, 1, 0, 0);
       },
       long_comment(';', "[mapping.x]")},
  };
  for (const EdgeCase& c : kCases) {
    SCOPED_TRACE(c.golden);
    twokey_store() = TwoKeyStore{};
    input_cfg_table() = InputCfgTable{};
    nes_keybinds() = NesKeybinds{};
    gb_key_table() = GbKeyTable{};
    pad_binds_release_all();
    InputTempDir dir;
    const std::string path = dir.file(c.file);
    write_file_text(path, c.text);
    ASSERT_TRUE(c.change(path));
    const std::string written = read_file_text(path);
    expect_golden(c.golden, written);
    if (!c.long_line.empty()) {
      EXPECT_NE(written.find(c.long_line + "\n"), std::string::npos) << "the long line comes back whole";
    }
  }
  pad_binds_release_all();
}

// Memory running out while a store reads its file fails the change: the file is neither wiped nor rewritten, and
// the failure is reported. Each change runs in a child whose address space is capped well below the file's size.
TEST(StoreEdges, MemoryRunningOutFailsTheChange) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STORE_EDGES_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(STORE_EDGES_ASAN)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the cap allows";
#else
  static const struct {
    const char* name;
    bool (*change)(const char* path);
  } kCases[] = {
      {"genesis key", [](const char* p) { return keybind_genesis_set_key(p, 0, 4, 20); }},
      {"genesis pad", [](const char* p) { return keybind_genesis_set_pad(p, 0, 4, 1, 3, 0); }},
      {"ini value", [](const char* p) { return ini_set_value(p, "KeyMap", "Reset", "F2"); }},
  };
  constexpr off_t kSize = off_t(1) << 30;  // sparse: no disk is used
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    InputTempDir dir;
    const std::string path = dir.file("settings.ini");
    write_file_text(path, "[input.p1]\nkey.A = 29\n");
    ASSERT_EQ(::truncate(path.c_str(), kSize), 0);
    genesis_bindings() = GenesisBindings{};
    genesis_bindings().loaded = 1;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Room for what the process holds now and 32 MiB more.
      long pages = 0;
      if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
      }
      const rlim_t cap = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (rlim_t(32) << 20);
      const rlimit limit{cap, cap};
      if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
      const bool changed = c.change(path.c_str());
      // A settings file this large is refused before it is read (no memory is asked for); either way the
      // failure is said.
      const std::string error = input_write_error();
      const bool reported = error.find("Cannot allocate memory") != std::string::npos ||
                            error.find("File too large") != std::string::npos;
      ::_exit(changed ? 1 : reported ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the change claimed success; 2: the failure was not reported";
    EXPECT_EQ(std::filesystem::file_size(path), static_cast<uintmax_t>(kSize)) << "the file is left as it was";
    std::string head(22, '\0');
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
    EXPECT_EQ(head, "[input.p1]\nkey.A = 29\n");
  }
#endif
}

// A mapping file whose name does not fit the store (1,024 bytes) is not taken: a capture writes no file at the name
// it would have been cut to, and the refusal names the path's start and its length.
TEST(PadBindStores, AFileNameThatDoesNotFitIsNotTaken) {
  InputTempDir dir;
  std::string file = dir.path;
  while (file.size() < 900) file += "/" + std::string(200, 'd');
  std::filesystem::create_directories(file);
  file += "/" + std::string(199, 'i');  // 1,100 or more bytes in all
  const std::string cut = file.substr(0, 1023);
  write_file_text(cut, "player's file");
  pad_binds_release_all();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(pad_binds_set_captured(&psx_pad_spec, file.c_str(), "03000000de280000ff11000001000000", 6, 2, 4, 1));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[launcher] refused a path of " + std::to_string(file.size()) +
                                                        " bytes (at most 1023): " + file.substr(0, 64) + "...\n"),
            std::string::npos);
  EXPECT_EQ(read_file_text(cut), "player's file");
  EXPECT_NE(access(file.c_str(), F_OK), 0);
  pad_binds_release_all();
}

}  // namespace
