// Double-buffered file writer: the producer fills one 256 KiB buffer while the full one is written on the
// stream's own engine worker.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/engine_work.h"

inline constexpr uint64_t kHostStreamBufferBytes = 262144;

// One allocation holds this header and both buffers. Only write_ok is written by the worker's job.
struct HostStream {
  FILE* file;             // opened and closed by the owner
  EngineWork* worker;     // nullptr: writes happen on the caller
  HostStream* next;       // process-wide list of open streams
  uint64_t capacity;      // bytes per buffer
  uint64_t fill;          // bytes in the current buffer
  uint64_t write_length;  // bytes of the write in flight
  uint32_t current;       // index of the buffer being filled
  uint32_t write_ok;      // result of the last write
  uint32_t error;         // sticky: a write, flush or error check failed; no more data is taken
  uint32_t failed;        // sticky: a background write failed
  uint32_t in_flight;     // a swapped-out buffer is being written
  uint8_t* buffers[2];
  uint8_t* write_ptr;  // the buffer being written
};

// A stream over an open file, or nullptr (the owner then writes to the file directly).
HostStream* host_stream_open(FILE* file);
// Copies the bytes in; a full buffer goes to the worker. Dropped while the error flag is set.
void host_stream_write(HostStream* s, const void* bytes, size_t length);
// Hands the current buffer to the worker; 0 when an earlier background write failed.
int host_stream_flush(HostStream* s);
// Waits for the write in flight; 0 once a background write has failed.
int host_stream_wait(HostStream* s);
// Writes and flushes every open stream; 1 when all succeeded.
int host_stream_flush_all();
// Writes everything, stops the worker and frees the stream (the file stays open); 1 when all was written.
int host_stream_close(HostStream* s);
// Closes every open stream (registered at process exit with the first stream).
void host_stream_close_all();
