// The preparation job engine: one record, one worker thread at a time, progress under one lock, a per-frame poll.
// The worker is joined by the poll that applies its end (or at launcher exit), never left detached.
#include <mutex>
#include <thread>

#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"

using namespace content;

namespace {

// Takes a job through reset, start and poll, all on the same shared record. The reset clears the
// record and names its owner and kind. The start hands it to a worker that calls the one callback
// chosen by the kind, and the owner's poll picks up progress and finally the result. An unjoined
// thread counts as a running job, so no new job can begin until a poll, wait or join has collected
// the last one.
PrepareJob g_job;
std::mutex g_lock;  // guards progress, progress text, the update flag and done
// Doubles as the busy flag: a std::thread stays joinable after its function returns, so a finished
// job still blocks reset and start until it is joined.
std::thread g_thread;

// The ops table comes by value, so the worker does not depend on the caller's copy staying alive.
// The result fields are written without the lock, which works because readers wait for done.
void prepare_thread_main(PrepareJob* job, PrepareJobOps ops) {
  job->ok = 0;
  job->result_path[0] = '\0';
  job->message[0] = '\0';
  int ok = 0;
  auto missing = [job](const char* text) { copy_text(job->message, sizeof job->message, text); };
  char* result = job->result_path;
  char* message = job->message;
  const size_t rs = sizeof job->result_path, ms = sizeof job->message;
  switch (job->kind) {
    case kJobRebuild:
      if (ops.rebuild)
        ok = ops.rebuild(job->source_path, result, rs, message, ms, prepare_progress, job);
      else
        missing("No rebuild callback.");
      break;
    case kJobToolchainEnsure:
      if (ops.toolchain_ensure) {
        ok = ops.toolchain_ensure(job->toolchain_mode, job->toolchain_zip_path[0] ? job->toolchain_zip_path : nullptr,
                                  message, ms, prepare_progress, job);
        // This callback gets no result buffer, so a fixed word marks success in the result path.
        if (ok) copy_text(result, rs, "ok");
      } else {
        missing("No toolchain ensure callback.");
      }
      break;
    case kJobFmvOptimize:
      if (ops.pgo_optimize)
        ok = ops.pgo_optimize(job->source_path, result, rs, message, ms, prepare_progress, job);
      else
        missing("No PGO optimize callback.");
      break;
    case kJobFmvTiming:
      if (ops.fmv_timing_apply)
        ok = ops.fmv_timing_apply(job->source_path, result, rs, message, ms, prepare_progress, job);
      else
        missing("No FMV timing optimize callback.");
      break;
    case kJobBiosPrepare:
      if (ops.bios_prepare) {
        ok = ops.bios_prepare(job->source_path, message, ms, prepare_progress, job);
        if (ok) copy_text(result, rs, "ok");
      } else {
        missing("No BIOS prepare callback.");
      }
      break;
    case kJobContentImport:
      // The import callback is not handed the result buffer, only the message buffer.
      if (ops.content_import)
        ok = ops.content_import(ops.content_import_user, job->import_names[0], job->import_names[1],
                                job->import_names[2], job->resource_path, job->source_path, prepare_progress, job,
                                message, ms);
      else
        missing("No prepare callback.");
      break;
    case kJobDlcImport:
      if (ops.dlc_import) {
        ok = ops.dlc_import(ops.dlc_user, job->source_path, message, ms);
        if (ok) copy_text(result, rs, job->source_path);
      } else {
        missing("No DLC import callback.");
      }
      break;
    // Every kind not listed above is handled as a disc preparation. The callback with progress
    // wins; the simple one is given no progress function.
    default:
      if (ops.disc_prepare)
        ok = ops.disc_prepare(job->source_path, result, rs, message, ms, prepare_progress, job);
      else if (ops.disc_prepare_simple)
        ok = ops.disc_prepare_simple(job->source_path, result, rs, message, ms);
      else
        missing("No prepare callback.");
  }
  job->result_path[rs - 1] = '\0';
  job->message[ms - 1] = '\0';
  job->ok = ok != 0;
  // Setting done under the lock as the last write means that a poll which sees it also sees ok,
  // the path and the message.
  std::lock_guard<std::mutex> hold(g_lock);
  job->done = 1;
}

}  // namespace

PrepareJob* prepare_job() { return &g_job; }

bool prepare_job_running() { return g_thread.joinable(); }

// Fails while an earlier worker is unjoined, or when the source path would not fit with its
// terminator, so a path is never cut short. Other inputs must be filled in after this call, since
// it zeroes the whole record.
bool prepare_job_reset(const void* owner, int32_t kind, const char* source) {
  if (g_thread.joinable()) return false;
  if (source && std::strlen(source) >= sizeof g_job.source_path) return false;
  std::lock_guard<std::mutex> hold(g_lock);
  std::memset(&g_job, 0, sizeof g_job);
  g_job.owner = owner;
  g_job.kind = kind;
  g_job.progress = -1.0f;
  copy_text(g_job.source_path, sizeof g_job.source_path, source);
  return true;
}

bool prepare_job_start(const PrepareJobOps* ops) {
  if (g_thread.joinable()) return false;
  // A null table becomes an empty one, so the job still runs and ends with a "No ... callback."
  // message.
  PrepareJobOps copy = ops ? *ops : PrepareJobOps{};
  try {
    g_thread = std::thread(prepare_thread_main, &g_job, copy);
  } catch (...) {
    // std::thread throws when no thread can be created; g_thread then stays unjoinable and another
    // start is possible.
    return false;
  }
  return true;
}

void prepare_progress(PrepareJob* job, float fraction, const char* text) {
  if (!job) return;
  std::lock_guard<std::mutex> hold(g_lock);
  job->progress = fraction;
  // An empty text keeps the previous one, so a callback can move the fraction alone.
  if (!empty(text)) copy_text(job->progress_text, sizeof job->progress_text, text);
  job->progress_updated = 1;
}

PrepareJobPoll prepare_job_poll(const void* owner) {
  PrepareJobPoll poll{};
  poll.progress = -1.0f;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    // A null owner is turned away explicitly, because a collected job has a null owner too and
    // would otherwise match.
    if (g_job.owner != owner || !owner) return poll;
    if (g_job.progress_updated) {
      poll.progress_updated = true;
      poll.progress = g_job.progress;
      poll.progress_text = g_job.progress_text;
      // Clearing the flag reports an update once; several updates between two polls collapse into
      // the newest.
      g_job.progress_updated = 0;
    }
    if (!g_job.done) return poll;
  }
  // The worker wrote its last field before done: join it, then read the result.
  if (g_thread.joinable()) g_thread.join();
  poll.finished = true;
  poll.ok = g_job.ok != 0;
  poll.kind = g_job.kind;
  poll.result_path = g_job.result_path;
  poll.message = g_job.message;
  std::lock_guard<std::mutex> hold(g_lock);
  // Dropping the owner makes the end a one-time report: the same owner's next poll gets an
  // unfinished result.
  g_job.owner = nullptr;
  return poll;
}

// Keeps the owner, so the next poll still delivers the end of the job; prepare_job_join drops it
// and the result goes unreported.
void prepare_job_wait() {
  if (g_thread.joinable()) g_thread.join();
}

void prepare_job_join() {
  if (g_thread.joinable()) g_thread.join();
  std::lock_guard<std::mutex> hold(g_lock);
  g_job.owner = nullptr;
}
