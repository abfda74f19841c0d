// Launch jobs: one background thread per job with its progress under a lock. The frame loop owns two, the
// preparation job (the mods PLAY prepares) and the save-import job, and shows a job dialog while either runs.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "loomkit/shell/shell.h"

struct LaunchJob {
  std::thread thread;
  std::atomic<bool> done{false};
  std::atomic<bool> cancel{false};
  std::mutex lock;
  float progress = -1;
  char progress_text[1024] = {};
  bool running = false;
  bool start_pending = false;
  bool succeeded = false;
  std::function<bool(void* user, const char* argument)> run;
  std::function<bool(void* user, const char* argument, LaunchJob* job)> run_with_progress;
  std::function<const char*(void* user)> error_text_of;
  void* user_data = nullptr;
  std::string argument;
  char error_text[1024] = {};
  bool close_requested = false;
  // The preparation job's mod state: what was last prepared and what the completion still has to do.
  struct Mods {
    const ModHostOps* prepared_for = nullptr;
    std::string media_path;  // prepared for
    uint64_t media_identity = 0;
    bool prepared = false;
    bool commit_after = false;  // started by PLAY: commit and play when done
    bool failed = false;
    bool has_progress = false;  // run by the host's prepare_with_progress
    const ModHostOps* ops = nullptr;  // the entries the completion calls
    std::string job_media_path;
    char error_text[1024] = {};
  } mods;
};
void launch_job_init(LaunchJob* job);
bool launch_job_begin(LaunchJob* job, std::function<bool(void*, const char*)> run,
                      std::function<const char*(void*)> error_text_of, void* user, const char* argument,
                      std::function<bool(void*, const char*, LaunchJob*)> run_with_progress);
void launch_job_start(LaunchJob* job);
bool launch_job_poll(LaunchJob* job);
int launch_job_progress(LaunchJob* job, float fraction, const char* text);
void launch_job_destroy(LaunchJob* job);
// Whether either launch job of the running frame loop is busy.
bool launch_jobs_running();
LaunchJob* launcher_prepare_job();
// Makes the two jobs the ones PLAY and the pages see (the frame loop's own; null when it ends).
void launch_jobs_publish(LaunchJob* prepare, LaunchJob* save);
