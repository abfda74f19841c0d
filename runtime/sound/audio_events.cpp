// The audio event ring and its producer side.
#include "sound/audio_events.h"

#include <cstdio>

#include "base/base.h"
#include "core/core.h"

// Queues sound-chip writes for a later drain and, when a dump file is set, logs each one as text.
// A write is logged before the queue check, so the dump also shows writes that a full ring drops.
AudioEventRing g_audio_events;

namespace {

std::FILE* g_dump;
bool g_dump_checked;

void dump_open() {
  g_dump_checked = true;
  const char* path = env_value("GENESIS_AUDIO_WRITEDUMP");
  if (path && *path) g_dump = std::fopen(path, "w");
}

}  // namespace

void audio_event_push(uint32_t cycle, uint8_t port, uint8_t value) {
  g_frame_clock.line = cycle / 3420;
  if (!g_dump_checked) dump_open();
  if (g_dump) {
    unsigned long f = g_frame_clock.frame_count;
    if (port == 4)
      std::fprintf(g_dump, "f=%lu sl=%u PSG $%02X mc=%lu wf=%lu pcz=$%04X\n", f, g_frame_clock.line, value,
                   static_cast<unsigned long>(cycle), f, audio_writer_pc);
    else
      std::fprintf(g_dump, "f=%lu sl=%u FM  p%u $%02X mc=%lu wf=%lu pcz=$%04X\n", f, g_frame_clock.line, port, value,
                   static_cast<unsigned long>(cycle), f, audio_writer_pc);
  }
  AudioEventRing& r = g_audio_events;
  // One slot stays empty so that head equal to tail can only mean an empty ring. Head 262143 wraps
  // to 0, and if tail is there the new write is dropped.
  uint64_t next = (r.head + 1) & (kAudioRingSize - 1);
  if (next == r.tail) {
    if (++r.overflow_count < 10)
      std::fprintf(stderr, "[audio-queue] OVERFLOW cap=%d head=%zu tail=%zu\n", static_cast<int>(kAudioRingSize),
                   static_cast<size_t>(r.head), static_cast<size_t>(r.tail));
    return;
  }
  r.entries[r.head & (kAudioRingSize - 1)] = {cycle, port, value};
  r.head = next;
}
