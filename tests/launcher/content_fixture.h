// Shared pieces of the content tests: a temporary folder removed afterwards and small byte builders.
#pragma once
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "loomkit/shell/jobs.h"
#include "loomkit/shell/shell.h"
#include "support/files.h"
#include "support/run_process.h"

// A folder of the test's own (the support TempDir), removed afterwards: d / "name" is a path in it; d.file()
// writes a file there and returns its path.
struct TempFolder : TempDir {
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::string file(const std::string& name, const std::string& bytes) const {
    write_file_text(*this / name, bytes);
    return *this / name;
  }
};

// Waits for a started launch job's thread to end, then takes its end the way the frame loop's poll does.
inline bool launch_job_finish(LaunchJob* job) {
  if (job->thread.joinable()) job->thread.join();
  return launch_job_poll(job);
}

// A long path in a folder of its own: components of up to 201 bytes until the whole path has the given length.
// Each folder's path is 100 bytes past a multiple of 201 long, so a cut to a length a program keeps (255, 511, 599,
// 1023 ...) ends inside a name and never names a folder, whatever the length of the temporary folder.
inline std::string long_path(const TempFolder& dir, size_t length, const std::string& content) {
  std::string path = dir.path;
  size_t part = 201 - (path.size() + 102) % 201;  // 1..201: the first folder's path ends at 100 past a multiple
  while (path.size() + 1 + part + 8 < length) {
    path += "/" + std::string(part, 'd');
    ::mkdir(path.c_str(), 0700);
    part = 200;
  }
  const size_t name = length - path.size() - 1;
  path += "/" + std::string(name - 4, 'r') + ".bin";
  write_file_text(path, content);
  return path;
}

// Deterministic bytes of a given length (distinct per seed).
inline std::vector<uint8_t> pattern_bytes(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 12345;
  for (auto& b : v) {
    x = x * 1103515245u + 12345;
    b = uint8_t(x >> 16);
  }
  return v;
}

// While alive, files written by this process stop at the given size (a disk that fills up mid-write): the write
// fails with a short count instead of a signal.
struct FileSizeCap {
  rlimit old_limit{};
  explicit FileSizeCap(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit cap = {bytes, old_limit.rlim_max};
    setrlimit(RLIMIT_FSIZE, &cap);
  }
  ~FileSizeCap() { setrlimit(RLIMIT_FSIZE, &old_limit); }
};

// A host of the PS1-style profile ("psx": disc system, card files) with nothing else lent.
inline HostDescription psx_fixture_host() {
  HostDescription h{};
  h.title = "Disc Tale";
  h.system_name = "PLAYSTATION";
  h.system_key = "psx";
  h.host_players = 2;
  return h;
}

// A cartridge host of the SNES-style profile ("snes") that writes no media files, with nothing else lent.
inline HostDescription cart_fixture_host() {
  HostDescription h{};
  h.title = "Cart Tale";
  h.system_name = "SUPER NINTENDO";
  h.system_key = "snes";
  h.host_players = 2;
  h.no_media_cfg = 1;
  return h;
}

// A Genesis host: a cartridge, no BIOS, per-player pad types and the rewind row.
inline HostDescription genesis_fixture_host() {
  HostDescription h{};
  h.title = "Zorbelin";
  h.system_name = "SEGA GENESIS";
  h.system_key = "genesis";
  h.host_players = 2;
  h.pad_types_managed = 1;
  h.pad_type_per_player = 1;
  h.rewind_row = 1;
  return h;
}

// A model started for the host with default settings and no image.
inline std::unique_ptr<LauncherModel> fixture_model(const HostDescription& h) {
  auto m = std::make_unique<LauncherModel>();
  LauncherSettings s{};
  launcher_model_init(m.get(), &s, &h, nullptr);
  return m;
}

// A place the launcher keeps a chosen path in: its size, how a path is chosen there, and what it holds.
struct KeptPath {
  const char* what;
  size_t capacity;  // bytes, terminator included
  std::function<void(LauncherModel*, const char*)> choose;
  std::function<std::string(const LauncherModel&)> kept;
};

// A chosen path (a real file) longer than each place: refused whole with one line naming its start and its
// length; the place keeps what it held, never the cut name, and a player's file at the cut keeps its bytes.
inline void expect_refused_not_cut(const HostDescription& h, const std::string& chosen,
                                   const std::vector<KeptPath>& places) {
  for (const KeptPath& c : places) {
    SCOPED_TRACE(c.what);
    const std::string cut = chosen.substr(0, c.capacity - 1);
    write_file_text(cut, "player's file");
    auto m = fixture_model(h);
    const std::string before = c.kept(*m);
    testing::internal::CaptureStderr();
    c.choose(m.get(), chosen.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.kept(*m), before);
    EXPECT_NE(err.find("[launcher] refused a path of " + std::to_string(chosen.size()) + " bytes (at most " +
                       std::to_string(c.capacity - 1) + "): " + chosen.substr(0, 64) + "...\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(read_file_text(cut), "player's file");
    std::remove(cut.c_str());
  }
}

// A desktop picker stand-in (picker_set_native_tool): logs each argument on a line and prints the answer file.
struct FakePicker {
  TempFolder dir;
  std::string tool = dir / "picker.sh", log = dir / "args.log", answer = dir / "answer";
  FakePicker() {
    std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log << "'\ncat '" << answer << "'\n";
    ::chmod(tool.c_str(), 0755);
  }
  void answer_with(const std::string& path) { std::ofstream(answer) << path << "\n"; }
  std::string args() const { return read_file_text(log); }
};
