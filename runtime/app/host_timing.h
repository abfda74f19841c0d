// Slow-frame ring: iterations of 50 ms or more, or with new audio concealment, with the time of nine phases.
#pragma once
#include <cstdint>
#include <cstdio>

struct AudioFlushSnapshot;

inline constexpr uint32_t kHostTimingEntries = 128;
inline constexpr uint32_t kHostTimingPhases = 9;  // input, simulation, reserved, post, audio, persistence,
                                                  // present, layout, pacer
inline constexpr uint32_t kHostTimingSlowUs = 50000;

struct HostTimingEntry {
  uint32_t tick;
  uint32_t total_us;
  uint32_t phase_us[kHostTimingPhases];
  uint64_t conceal_events;
  uint64_t repeated_frames;
  uint32_t lock_wait_us;
  uint32_t callback_max_us;
  uint32_t queued_us;
};

struct HostTimingRing {
  HostTimingEntry entries[kHostTimingEntries];
  uint32_t event_count;  // entries ever written
  uint32_t max_frame_us;
  uint64_t last_conceal_events;
};

// Counter stamps of one iteration, in the order the loop takes them.
struct HostTimingStamps {
  uint64_t start;        // after the frame-limit check
  uint64_t input_end;    // before the tick's sound buffers are cleared
  uint64_t tick_end;     // after the tick
  uint64_t layout_end;   // after the visible size
  uint64_t post_end;     // after the extra ticks
  uint64_t audio_end;    // after sound delivery
  uint64_t persist_end;  // after the battery-RAM step
  uint64_t present_end;  // after the present
  uint64_t end;
};

extern HostTimingRing g_host_timing;

void runner_host_timing_reset(HostTimingRing* ring);

// Records one iteration of tick `tick`; writes an entry when it was slow or the concealment count moved.
void runner_host_timing_record(HostTimingRing* ring, uint32_t tick, const HostTimingStamps& stamps, uint64_t frequency,
                               const AudioFlushSnapshot& audio);

// Prints the ring when GENESIS_HOST_TIMING_DUMP is on.
void runner_host_timing_dump(const HostTimingRing* ring, std::FILE* out);

// The lines of the dump, unconditionally.
void runner_host_timing_print(const HostTimingRing* ring, std::FILE* out);
