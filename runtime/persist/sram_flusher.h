// Background writer of the battery-RAM file: one write in flight, collected on the emulation thread.
#pragma once
#include <cstddef>
#include <cstdint>

// At most one asynchronous task (std::async, its own thread) and its result state.
struct AsyncJob;

using AsyncJobFn = void (*)(void* user);

// A new handle, or nullptr when it cannot be allocated.
AsyncJob* async_job_create();
// Waits for and releases an earlier task, then runs fn(user) on another thread. With a null handle, or when
// no thread can be started, fn runs at once on the caller's thread.
void async_job_start(AsyncJob* job, AsyncJobFn fn, void* user);
// True when the handle has no task or its task has finished.
bool async_job_ready(AsyncJob* job);
// Blocks until the task has finished and releases it; nothing when there is none.
void async_job_wait(AsyncJob* job);
// Waits, then frees the handle; nullptr does nothing.
void async_job_free(AsyncJob* job);

// Writes the whole image to path; true on success. Runs on the job's thread.
using SramWriteFn = bool (*)(const char* path, const void* image, size_t length);
// Called on the emulation thread, inside a poll, after a write succeeded.
using SramDoneFn = void (*)(const char* path, const uint8_t* image, size_t length, void* user);

// One heap block: this header, then the committed image, then the pending image (length bytes each).
struct SramFlusher {
  AsyncJob* job;  // created on the first submission (may stay null: writes then run inline)
  SramWriteFn write;
  SramDoneFn done;
  void* done_user;
  char* path;          // own copy
  size_t length;       // > 0
  uint8_t* committed;  // contents last known to be in the file
  uint8_t* pending;    // contents being written; the job's alone while running is set
  bool running;
  bool result;  // written by the job, read after it is collected
  bool failed;  // sticky: a flusher that once failed refuses every further submission
  bool job_created;
};

// nullptr for an empty or missing path, a missing image, length 0, a missing write function, or no memory.
SramFlusher* sram_flusher_create(const char* path, const uint8_t* image, size_t length, SramWriteFn write);
void sram_flusher_set_done(SramFlusher* f, SramDoneFn done, void* user);
// -1: null flusher or image, or the flusher has failed; 0: a write is running (image not taken);
// 1: started (or, without force, nothing to do because the image equals the committed one).
int sram_flusher_submit(SramFlusher* f, const uint8_t* image, bool force);
int sram_flusher_submit_forced(SramFlusher* f, const uint8_t* image);
// Collects a finished write (calls done on success). False for a null flusher or once a write has failed.
bool sram_flusher_poll(SramFlusher* f);
// Blocks until a running write has finished, then polls.
bool sram_flusher_wait(SramFlusher* f);
// Waits, polls (its result is returned; null gives true) and frees everything.
bool sram_flusher_free(SramFlusher* f);
