// Single-job worker threads ("Genesis engine work") that keep slow work off the frame loop.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <cstdint>

using EngineJobFn = void (*)(void* arg);

// One worker thread with one job slot. The slot, stop and completed are guarded by mutex; a job's own data
// belongs to the worker from the post until a wait returns.
struct EngineWork {
  pthread_t thread;
  pthread_mutex_t mutex;
  pthread_cond_t condition;  // signalled on post and stop, broadcast when a job finishes
  EngineJobFn job_fn;        // nullptr: the slot is free
  void* job_arg;
  uint32_t stop;
  uint64_t completed;  // jobs finished
};

// Thread name as Linux keeps it (15 characters of "Genesis engine work").
inline constexpr char kEngineWorkThreadName[] = "Genesis engine work";

// A new worker, or nullptr on a one-processor machine or when the mutex, condition or thread cannot be made.
EngineWork* engine_work_start();
// Waits for the slot to be free, stops and joins the thread and frees the worker; nullptr does nothing.
void engine_work_stop(EngineWork* w);
// Waits for the slot to be free, then hands the job to the worker. One submitting thread per worker.
void engine_work_post(EngineWork* w, EngineJobFn fn, void* arg);
// Waits until the slot is free (the last posted job has finished).
void engine_work_wait(EngineWork* w);
// Whether a job is posted and not yet finished.
bool engine_work_busy(EngineWork* w);
// Jobs finished so far.
uint64_t engine_work_completed(EngineWork* w);
// Runs b on the worker while a runs on the caller, then waits for b. Without b: runs a, then waits for the
// worker to be idle. Without a worker: b then a on the caller.
void engine_work_split(EngineJobFn a, void* arg_a, EngineJobFn b, void* arg_b, EngineWork* w);

// Processor count used by engine_work_start; 0 asks the system (tests force the inline path with 1).
void engine_work_set_processor_count(int count);

// The FM shadow's worker and split function; both nullptr means the shadow runs inline.
using EngineSplitFn = void (*)(EngineJobFn a, void* arg_a, EngineJobFn b, void* arg_b, EngineWork* w);
struct EngineShadowLink {
  EngineWork* worker;
  EngineSplitFn split;
};
extern EngineShadowLink g_engine_shadow;
// Makes w the start-up worker and the FM shadow's worker (split = engine_work_split) and registers
// engine_work_shadow_report at process exit. nullptr leaves the shadow inline.
void engine_work_shadow_install(EngineWork* w);
// Detaches the shadow, prints "[Engine work] mode=shadow completed=%llu" and stops the start-up worker; a
// second call finds nothing to report.
void engine_work_shadow_report();

// The battery-RAM writer's file function: the whole image through write_file_atomic (replace mode).
bool sram_write_file_cb(const char* path, const void* data, size_t length);
