// Launch jobs: one background thread per job with its progress under a lock.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "loomkit/shell/jobs.h"

namespace {

// Null or empty text falls back to a general message; longer text is cut to the buffer.
void set_error(LaunchJob* job, const char* text) {
  std::snprintf(job->error_text, sizeof job->error_text, "%s", text && *text ? text : "The mod operation failed.");
}

// Catches everything, since an exception leaving a std::thread function ends the process; ok then
// stays false.
void launch_job_thread(LaunchJob* job) {
  bool ok = false;
  try {
    // The progress variant wins when set and also gets the job, which launch_job_progress needs.
    ok = job->run_with_progress ? job->run_with_progress(job->user_data, job->argument.c_str(), job)
                                : job->run(job->user_data, job->argument.c_str());
    if (!ok) set_error(job, job->error_text_of ? job->error_text_of(job->user_data) : nullptr);
  } catch (const std::exception& e) {
    set_error(job, e.what());
  } catch (...) {
    set_error(job, "The mod operation raised an exception.");
  }
  job->succeeded = ok;
  // Stored last with release, so a poll that sees done also sees succeeded and error_text.
  job->done.store(true, std::memory_order_release);
}

}  // namespace

void launch_job_init(LaunchJob* job) {
  job->done = false;
  job->cancel = false;
  job->progress = -1;
  job->progress_text[0] = '\0';
  job->running = job->start_pending = job->succeeded = false;
  job->run = nullptr;
  job->run_with_progress = nullptr;
  job->error_text_of = nullptr;
  job->user_data = nullptr;
  job->argument.clear();
  job->error_text[0] = '\0';
  job->close_requested = false;
}

bool launch_job_begin(LaunchJob* job, std::function<bool(void*, const char*)> run,
                      std::function<const char*(void*)> error_text_of, void* user, const char* argument,
                      std::function<bool(void*, const char*, LaunchJob*)> run_with_progress) {
  // A finished job still counts as running until launch_job_poll collects it.
  if (job->running || !run) return false;
  try {
    // Copied because the worker reads it after this call returns.
    job->argument = argument ? argument : "";
  } catch (const std::exception& e) {
    set_error(job, e.what());
    return false;
  }
  job->run = std::move(run);
  job->error_text_of = std::move(error_text_of);
  job->run_with_progress = std::move(run_with_progress);
  job->user_data = user;
  job->cancel = false;
  {
    std::lock_guard<std::mutex> g(job->lock);
    job->progress = -1;
    job->progress_text[0] = '\0';
  }
  job->error_text[0] = '\0';
  job->succeeded = false;
  job->done = false;
  // This arms the job; launch_job_start creates the thread.
  job->running = job->start_pending = true;
  return true;
}

void launch_job_start(LaunchJob* job) {
  if (!job->start_pending) return;
  job->start_pending = false;
  try {
    job->thread = std::thread(launch_job_thread, job);
  } catch (const std::exception& e) {
    set_error(job, e.what());
    // With no thread to set done, this lets the next poll report the failure.
    job->done = true;
  }
}

// Answers true once per job, then clears running; before launch_job_start it answers false.
bool launch_job_poll(LaunchJob* job) {
  if (!job->running || !job->done.load(std::memory_order_acquire)) return false;
  // Not joinable when the thread could not be created.
  if (job->thread.joinable()) job->thread.join();
  job->running = false;
  return true;
}

int launch_job_progress(LaunchJob* job, float fraction, const char* text) {
  if (job->cancel.load()) return 0;
  {
    std::lock_guard<std::mutex> g(job->lock);
    // 0.4 is kept, while 1.2, -0.5 and NaN become -1, unknown.
    job->progress = (std::isnan(fraction) || fraction < 0 || fraction > 1) ? -1 : fraction;
    std::snprintf(job->progress_text, sizeof job->progress_text, "%s", text ? text : "");
  }
  // Read again, as cancel may have been set meanwhile.
  return job->cancel.load() ? 0 : 1;
}

void launch_job_destroy(LaunchJob* job) {
  // Set before the join, which waits for the work to return; a plain run is given no job to see
  // cancel through.
  if (job->run_with_progress) job->cancel = true;
  if (job->thread.joinable()) job->thread.join();
  job->running = job->start_pending = false;
  job->argument.clear();
}
