// Host streams: two alternating buffers, the full one written to the file by the stream's worker.
#include "base/host_stream.h"

#include <cstdlib>
#include <cstring>

namespace {

// Lets a producer go on copying into one buffer while a worker writes the other. host_stream_flush
// waits for the earlier write, swaps the buffers and posts the job; host_stream_wait collects the
// result and makes a failure sticky. So a stream has at most one write in flight, and its write
// fields belong to the job from the post to the wait. Open streams are linked in g_streams for the
// flush of all and for the exit handler.
HostStream* g_streams = nullptr;
bool g_exit_registered = false;

void host_stream_write_job(void* p) {
  HostStream* s = static_cast<HostStream*>(p);
  size_t n = s->write_length ? std::fwrite(s->write_ptr, 1, s->write_length, s->file) : 0;
  s->write_ok = (n == s->write_length && !std::ferror(s->file)) ? 1 : 0;
}

void host_stream_unlink(HostStream* s) {
  for (HostStream** p = &g_streams; *p; p = &(*p)->next) {
    if (*p == s) {
      *p = s->next;
      return;
    }
  }
}

// The steps host_stream_flush_all makes for one stream.
bool host_stream_finish(HostStream* s) {
  // A failed fflush sets error but not failed, so later flushes and waits still answer 1; this
  // keeps the result false.
  bool was_error = s->error != 0;
  int a = host_stream_flush(s);
  // The flush only posts the write; without the wait, fflush could run before the bytes reach the
  // file.
  int b = host_stream_wait(s);
  bool ok = b == 1 && a == 1;
  if (std::fflush(s->file) != 0 || std::ferror(s->file)) {
    s->error = 1;
    ok = false;
  }
  return ok && !was_error;
}

}  // namespace

HostStream* host_stream_open(FILE* file) {
  const uint64_t cap = kHostStreamBufferBytes;
  // Rounded up to a multiple of 64: 100 would become 128.
  size_t header = (sizeof(HostStream) + 63) & ~size_t(63);
  void* block = std::malloc(header + 2 * cap);
  if (!block) return nullptr;
  if (!g_exit_registered) {
    if (std::atexit(host_stream_close_all) != 0) {
      std::free(block);
      return nullptr;
    }
    g_exit_registered = true;
  }
  HostStream* s = static_cast<HostStream*>(block);
  std::memset(s, 0, sizeof *s);
  s->file = file;
  s->capacity = cap;
  s->buffers[0] = static_cast<uint8_t*>(block) + header;
  s->buffers[1] = s->buffers[0] + cap;
  s->worker = engine_work_start();
  s->next = g_streams;
  g_streams = s;
  return s;
}

void host_stream_write(HostStream* s, const void* bytes, size_t length) {
  if (!s || s->error) return;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    uint64_t room = s->capacity - s->fill;
    size_t n = length < room ? length : size_t(room);
    std::memcpy(s->buffers[s->current] + s->fill, p, n);
    s->fill += n;
    p += n;
    length -= n;
    // A failed flush has also set error, so later calls return at the top.
    if (s->fill == s->capacity && !host_stream_flush(s)) return;  // the rest is dropped
  }
}

int host_stream_wait(HostStream* s) {
  if (s->in_flight) {
    if (s->worker) engine_work_wait(s->worker);
    if (!s->write_ok) {
      s->failed = 1;
      s->error = 1;
    }
    s->write_length = 0;
    s->in_flight = 0;
  }
  return s->failed ? 0 : 1;
}

int host_stream_flush(HostStream* s) {
  // The other buffer must be free before the swap, or the producer would overwrite bytes still
  // being written.
  if (!host_stream_wait(s)) return 0;
  if (s->fill == 0) return 1;
  s->write_ptr = s->buffers[s->current];
  s->write_length = s->fill;
  s->current ^= 1;
  s->fill = 0;
  s->write_ok = 0;
  s->in_flight = 1;
  if (s->worker)
    engine_work_post(s->worker, host_stream_write_job, s);
  else
    host_stream_write_job(s);
  return 1;
}

int host_stream_flush_all() {
  int all = 1;
  // Goes on after a failure, so the other streams still get written.
  for (HostStream* s = g_streams; s; s = s->next)
    if (!host_stream_finish(s)) all = 0;
  return all;
}

int host_stream_close(HostStream* s) {
  if (!s) return 1;
  int ok = host_stream_finish(s) ? 1 : 0;
  engine_work_stop(s->worker);
  s->worker = nullptr;
  host_stream_unlink(s);
  std::free(s);
  return ok;
}

void host_stream_close_all() {
  // Each close unlinks the head, which ends the loop.
  while (g_streams) {
    if (!host_stream_close(g_streams)) std::fprintf(stderr, "[host-stream] file write failed at exit\n");
  }
}
