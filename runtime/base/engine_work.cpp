// Engine work: the one-slot worker thread, the split helper and the FM shadow's start-up worker.
#include "base/engine_work.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform.h"

// Runs slow jobs one at a time on a thread that sleeps until its single slot is filled. Posting,
// waiting and stopping all wait for that slot to empty, under the worker's one mutex and
// condition. The split helper pairs such a job with work on the calling thread. A worker installed
// for the shadow is published through the global link and is detached and stopped by the exit
// report.
EngineShadowLink g_engine_shadow = {nullptr, nullptr};

namespace {

int g_processor_override = 0;
EngineWork* g_startup_worker = nullptr;

int engine_work_processors() {
  if (g_processor_override > 0) return g_processor_override;
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? int(n) : 1;
}

void* engine_work_thread_main(void* p) {
  EngineWork* w = static_cast<EngineWork*>(p);
  // Named from the thread itself (one call), not by the starting thread (a file of /proc written).
  char name[16] = {};  // Linux keeps 15 characters
  // Copies 15 of the 16 bytes, so the last zero stays as the terminator; pthread_setname_np
  // rejects longer names.
  std::memcpy(name, kEngineWorkThreadName, sizeof name - 1);
  pthread_setname_np(pthread_self(), name);
  pthread_mutex_lock(&w->mutex);
  for (;;) {
    while (!w->job_fn && !w->stop) pthread_cond_wait(&w->condition, &w->mutex);
    // stop is set only once the slot is free, so no posted job is ever dropped here
    if (w->stop && !w->job_fn) break;
    EngineJobFn fn = w->job_fn;
    void* arg = w->job_arg;
    // The job runs without the mutex, so busy and completed queries need not wait for it to end.
    pthread_mutex_unlock(&w->mutex);
    fn(arg);
    pthread_mutex_lock(&w->mutex);
    // The slot is cleared only after fn has returned, so an empty slot also means that the worker
    // is done with the job's data.
    w->completed += 1;
    w->job_fn = nullptr;
    w->job_arg = nullptr;
    pthread_cond_broadcast(&w->condition);
  }
  pthread_mutex_unlock(&w->mutex);
  return nullptr;
}

// The caller holds the mutex. The wait releases it while sleeping, and the loop checks the slot
// again after each wake-up because posts and stops use the same condition.
void wait_free_locked(EngineWork* w) {
  while (w->job_fn) pthread_cond_wait(&w->condition, &w->mutex);
}

}  // namespace

void engine_work_set_processor_count(int count) { g_processor_override = count; }

EngineWork* engine_work_start() {
  if (engine_work_processors() < 2) return nullptr;
  EngineWork* w = new (std::nothrow) EngineWork{};
  if (!w) return nullptr;
  if (pthread_mutex_init(&w->mutex, nullptr) != 0) {
    delete w;
    return nullptr;
  }
  if (pthread_cond_init(&w->condition, nullptr) != 0) {
    pthread_mutex_destroy(&w->mutex);
    delete w;
    return nullptr;
  }
  if (pthread_create(&w->thread, nullptr, engine_work_thread_main, w) != 0) {
    pthread_cond_destroy(&w->condition);
    pthread_mutex_destroy(&w->mutex);
    delete w;
    return nullptr;
  }
  return w;
}

void engine_work_stop(EngineWork* w) {
  if (!w) return;
  pthread_mutex_lock(&w->mutex);
  wait_free_locked(w);
  w->stop = 1;
  pthread_cond_broadcast(&w->condition);
  pthread_mutex_unlock(&w->mutex);
  // The thread still takes the mutex on its way out, so it is joined before anything is destroyed.
  pthread_join(w->thread, nullptr);
  pthread_cond_destroy(&w->condition);
  pthread_mutex_destroy(&w->mutex);
  delete w;
}

void engine_work_post(EngineWork* w, EngineJobFn fn, void* arg) {
  pthread_mutex_lock(&w->mutex);
  wait_free_locked(w);
  w->job_arg = arg;
  w->job_fn = fn;
  pthread_cond_signal(&w->condition);
  pthread_mutex_unlock(&w->mutex);
}

void engine_work_wait(EngineWork* w) {
  pthread_mutex_lock(&w->mutex);
  wait_free_locked(w);
  pthread_mutex_unlock(&w->mutex);
}

bool engine_work_busy(EngineWork* w) {
  pthread_mutex_lock(&w->mutex);
  bool busy = w->job_fn != nullptr;
  pthread_mutex_unlock(&w->mutex);
  return busy;
}

uint64_t engine_work_completed(EngineWork* w) {
  pthread_mutex_lock(&w->mutex);
  uint64_t n = w->completed;
  pthread_mutex_unlock(&w->mutex);
  return n;
}

void engine_work_split(EngineJobFn a, void* arg_a, EngineJobFn b, void* arg_b, EngineWork* w) {
  if (!w) {
    if (b) b(arg_b);
    if (a) a(arg_a);
    return;
  }
  if (b) engine_work_post(w, b, arg_b);
  if (a) a(arg_a);
  // b may use arg_b until this returns, so the caller can keep that data on its own stack.
  engine_work_wait(w);
}

void engine_work_shadow_install(EngineWork* w) {
  if (!w) return;
  g_startup_worker = w;
  g_engine_shadow.worker = w;
  g_engine_shadow.split = engine_work_split;
  std::atexit(engine_work_shadow_report);
}

void engine_work_shadow_report() {
  // The link is cleared before the worker is stopped, because stopping frees it.
  g_engine_shadow.worker = nullptr;
  g_engine_shadow.split = nullptr;
  EngineWork* w = g_startup_worker;
  if (!w) return;
  // Cleared so that the exit handler finds nothing left after an earlier direct call.
  g_startup_worker = nullptr;
  std::fprintf(stderr, "[Engine work] mode=shadow completed=%llu\n",
               static_cast<unsigned long long>(engine_work_completed(w)));
  engine_work_stop(w);
}

bool sram_write_file_cb(const char* path, const void* data, size_t length) {
  return write_file_atomic(path, data, length);
}
