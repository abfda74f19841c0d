// Battery-RAM background writer and the one-task asynchronous job it runs on.
#include "persist/sram_flusher.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <new>
#include <system_error>

// Keeps a save image on disk by writing changed copies on a second thread while the caller's
// thread goes on. A submission copies the image into the pending buffer, marks the flusher as
// running and starts the job; a later submission, poll or wait collects the result. Success copies
// pending over committed and calls the done callback, and failure sets a flag that refuses further
// submissions. The running flag is set before the job starts and cleared after it is joined, and
// while it is set no new image can overwrite the one being written.
struct AsyncJob {
  std::future<void> task;
};

AsyncJob* async_job_create() { return new (std::nothrow) AsyncJob; }

void async_job_start(AsyncJob* job, AsyncJobFn fn, void* user) {
  if (!job) {
    fn(user);
    return;
  }
  async_job_wait(job);
  try {
    job->task = std::async(std::launch::async, fn, user);
  } catch (const std::system_error&) {
    // no thread could be made: do the work here
    fn(user);
  }
}

bool async_job_ready(AsyncJob* job) {
  return !job || !job->task.valid() || job->task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void async_job_wait(AsyncJob* job) {
  // get() also leaves the future invalid, so a second wait returns at once.
  if (job && job->task.valid()) job->task.get();
}

void async_job_free(AsyncJob* job) {
  async_job_wait(job);
  delete job;
}

namespace {

void flusher_job(void* user) {
  SramFlusher* f = static_cast<SramFlusher*>(user);
  bool ok = false;
  try {
    ok = f->write(f->path, f->pending, f->length);
  } catch (...) {
    ok = false;  // a throwing writer counts as a failed write
  }
  f->result = ok;
}

// The job has finished: take its result.
void flusher_collect(SramFlusher* f) {
  async_job_wait(f->job);
  f->running = false;
  if (!f->result) {
    f->failed = true;
    return;
  }
  std::memcpy(f->committed, f->pending, f->length);
  if (f->done) f->done(f->path, f->committed, f->length, f->done_user);
}

}  // namespace

SramFlusher* sram_flusher_create(const char* path, const uint8_t* image, size_t length, SramWriteFn write) {
  if (!path || !*path || !image || length == 0 || !write) return nullptr;
  // Keeps sizeof(SramFlusher) + 2 * length from wrapping in the allocation below.
  if (length > (SIZE_MAX - sizeof(SramFlusher)) / 2) return nullptr;
  void* block = std::malloc(sizeof(SramFlusher) + 2 * length);
  if (!block) return nullptr;
  char* path_copy = static_cast<char*>(std::malloc(std::strlen(path) + 1));
  if (!path_copy) {
    std::free(block);
    return nullptr;
  }
  std::strcpy(path_copy, path);
  SramFlusher* f = new (block) SramFlusher{};
  f->write = write;
  f->path = path_copy;
  f->length = length;
  f->committed = reinterpret_cast<uint8_t*>(f + 1);
  f->pending = f->committed + length;
  std::memcpy(f->committed, image, length);
  return f;
}

void sram_flusher_set_done(SramFlusher* f, SramDoneFn done, void* user) {
  if (!f) return;
  f->done = done;
  f->done_user = user;
}

int sram_flusher_submit(SramFlusher* f, const uint8_t* image, bool force) {
  if (!f || !image) return -1;
  // A finished write is collected first, so the pending buffer is free and a failure is known
  // before this image is considered.
  if (!sram_flusher_poll(f)) return -1;
  if (f->running) return 0;
  if (!force && std::memcmp(image, f->committed, f->length) == 0) return 1;
  if (!f->job_created) {
    f->job = async_job_create();
    f->job_created = true;
  }
  std::memcpy(f->pending, image, f->length);
  f->running = true;
  f->result = false;
  async_job_start(f->job, flusher_job, f);
  // Without a thread the job has already run inline, so its result is collected at once and a
  // failure shows in this return value.
  if (async_job_ready(f->job)) flusher_collect(f);
  return f->failed ? -1 : 1;
}

int sram_flusher_submit_forced(SramFlusher* f, const uint8_t* image) { return sram_flusher_submit(f, image, true); }

bool sram_flusher_poll(SramFlusher* f) {
  if (!f) return false;
  if (f->running && async_job_ready(f->job)) flusher_collect(f);
  return !f->failed;
}

bool sram_flusher_wait(SramFlusher* f) {
  if (!f) return false;
  async_job_wait(f->job);
  return sram_flusher_poll(f);
}

bool sram_flusher_free(SramFlusher* f) {
  if (!f) return true;
  bool ok = sram_flusher_wait(f);
  async_job_free(f->job);
  std::free(f->path);
  // The header was built by placement new in malloc memory, so its destructor is called by hand.
  f->~SramFlusher();
  std::free(f);
  return ok;
}
