// Slow-frame ring and its dump at the end of the run.
#include "app/host_timing.h"

#include <cstring>

#include "base/base.h"
#include "sound/sound.h"

// Turns the counter stamps of one loop iteration into microsecond phases and keeps them in a fixed
// ring, so that the last noteworthy iterations can be printed after the run. The record step
// updates the maximum and the concealment baseline on every call, but fills an entry only for some
// of them. The print step reads the ring oldest first and changes nothing in it.
HostTimingRing g_host_timing;

namespace {

uint32_t stamp_us(uint64_t from, uint64_t to, uint64_t frequency) {
  if (frequency == 0 || to <= from) return 0;
  // The 128-bit product cannot overflow on long spans, and the result is capped instead of
  // wrapping. 480000 ticks at 10 MHz give 48000 us.
  const unsigned __int128 us = static_cast<unsigned __int128>(to - from) * 1000000u / frequency;
  return us > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(us);
}

}  // namespace

// The concealment baseline becomes 0 too, so a first record with a nonzero count writes an entry
// even when it was fast.
void runner_host_timing_reset(HostTimingRing* ring) { std::memset(ring, 0, sizeof(*ring)); }

void runner_host_timing_record(HostTimingRing* ring, uint32_t tick, const HostTimingStamps& s, uint64_t frequency,
                               const AudioFlushSnapshot& audio) {
  const uint32_t total = stamp_us(s.start, s.end, frequency);
  if (total > ring->max_frame_us) ring->max_frame_us = total;
  if (total >= kHostTimingSlowUs || audio.conceal_events != ring->last_conceal_events) {
    // The count keeps growing and only the index wraps: with 130 events so far, the next one
    // overwrites slot 2.
    HostTimingEntry& e = ring->entries[ring->event_count % kHostTimingEntries];
    ++ring->event_count;
    e.tick = tick;
    e.total_us = total;
    e.phase_us[0] = stamp_us(s.start, s.input_end, frequency);
    e.phase_us[1] = stamp_us(s.input_end, s.tick_end, frequency);
    e.phase_us[2] = 0;
    e.phase_us[3] = stamp_us(s.layout_end, s.post_end, frequency);
    e.phase_us[4] = stamp_us(s.post_end, s.audio_end, frequency);
    e.phase_us[5] = stamp_us(s.audio_end, s.persist_end, frequency);
    e.phase_us[6] = stamp_us(s.present_end, s.end, frequency);
    e.phase_us[7] = stamp_us(s.tick_end, s.layout_end, frequency);
    e.phase_us[8] = stamp_us(s.persist_end, s.present_end, frequency);
    e.conceal_events = audio.conceal_events;
    e.repeated_frames = audio.repeated_frames;
    e.lock_wait_us = audio.lock_wait_us;
    e.callback_max_us = audio.callback_max_us;
    e.queued_us = audio.queued_us;
  }
  // Updated outside the branch, so one rise of the count, say from 3 to 5, yields one entry and
  // not one per following iteration.
  ring->last_conceal_events = audio.conceal_events;
}

void runner_host_timing_print(const HostTimingRing* ring, std::FILE* out) {
  const uint32_t retained = ring->event_count < kHostTimingEntries ? ring->event_count : kHostTimingEntries;
  std::fprintf(out,
               "[HOST-TIMING] events=%u retained=%u max_frame_us=%u "
               "phases=input,simulation,reserved,post,audio,persistence,present,layout,pacer\n",
               ring->event_count, retained, ring->max_frame_us);
  for (uint32_t i = 0; i < retained; ++i) {
    // Starts at the oldest retained entry: after 130 events that is (130 - 128 + 0) % 128 = slot
    // 2.
    const HostTimingEntry& e = ring->entries[(ring->event_count - retained + i) % kHostTimingEntries];
    std::fprintf(out, "[HOST-HITCH] frame=%u total_us=%u phase_us=", e.tick, e.total_us);
    for (uint32_t p = 0; p < kHostTimingPhases; ++p) std::fprintf(out, "%s%u", p ? "," : "", e.phase_us[p]);
    std::fprintf(out, " lock_us=%u callback_us=%u fill_us=%u conceals=%llu repeated=%llu\n", e.lock_wait_us,
                 e.callback_max_us, e.queued_us, static_cast<unsigned long long>(e.conceal_events),
                 static_cast<unsigned long long>(e.repeated_frames));
  }
}

void runner_host_timing_dump(const HostTimingRing* ring, std::FILE* out) {
  if (!env_on("GENESIS_HOST_TIMING_DUMP")) return;
  runner_host_timing_print(ring, out);
}
