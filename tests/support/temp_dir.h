// A test's own folder under TMPDIR (or /tmp).
#pragma once
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// A fresh directory "<TMPDIR>/<stem>-XXXXXX", removed by the caller if wanted; empty when it cannot be made.
inline std::string make_temp_dir(const char* stem = "trelvane-test") {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + stem + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) return {};
  return tmpl;
}

// The folder for a test program's window pictures, kept for a person to look at: TRELVANE_WINDOW_SHOTS when it names
// one, else a folder of the program's own under TMPDIR, removed as the program ends.
inline const std::string& test_shots_dir() {
  struct Shots {
    std::string path;
    bool own = false;
    Shots() {
      const char* keep = std::getenv("TRELVANE_WINDOW_SHOTS");
      if (keep && *keep) {
        path = keep;
        std::filesystem::create_directories(path);
      } else {
        path = make_temp_dir("trelvane-shots");
        own = !path.empty();
      }
    }
    ~Shots() {
      std::error_code ec;
      if (own) std::filesystem::remove_all(path, ec);
    }
  };
  static const Shots shots;
  return shots.path;
}
