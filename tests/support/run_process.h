// Runs the trelvane executable as a child process with a clean environment and captures its output.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

extern char** environ;

struct ProcessResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// A fresh directory (make_temp_dir) removed with all it holds when the object goes, also when a test stops early.
struct TempDir {
  std::string path = make_temp_dir();
  TempDir() = default;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// Runs exe with args. The child's environment is the parent's without GENESIS_*, TRELVANE_*, LNG_* and SDL_*
// switches, plus the given assignments ("NAME=value"); SDL runs headless. cwd: working directory ("" keeps).
inline ProcessResult run_process(const std::string& exe, const std::vector<std::string>& args,
                                 const std::vector<std::string>& env_set, const std::string& cwd = "") {
  ProcessResult r;
  std::string dir = make_temp_dir();
  std::string out_path = dir + "/stdout", err_path = dir + "/stderr";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const char* v = *e;
    if (!std::strncmp(v, "GENESIS_", 8) || !std::strncmp(v, "TRELVANE_", 9) || !std::strncmp(v, "LNG_", 4) ||
        !std::strncmp(v, "SDL_", 4))
      continue;
    bool overridden = false;
    for (const auto& s : env_set) {
      size_t eq = s.find('=');
      if (!std::strncmp(v, s.c_str(), eq + 1)) overridden = true;
    }
    if (!overridden) env.push_back(v);
  }
  for (const char* d : {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}) {
    bool overridden = false;
    for (const auto& s : env_set) overridden |= !std::strncmp(d, s.c_str(), std::strchr(d, '=') - d + 1);
    if (!overridden) env.push_back(d);
  }
  for (const auto& s : env_set) env.push_back(s);
  std::vector<char*> envp, argv;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = {exe};
  all.insert(all.end(), args.begin(), args.end());
  for (auto& s : all) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc == 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {}
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  }
  r.out = read_file_text(out_path);
  r.err = read_file_text(err_path);
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  rmdir(dir.c_str());
  return r;
}
