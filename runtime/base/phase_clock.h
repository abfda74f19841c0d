// Time per subsystem while a benchmark measures it; off (one flag test per scope) in every other run.
#pragma once
#include <cstdint>
#include <ctime>

enum PhaseClockId : uint32_t {
  kPhaseZ80,    // the Z80 line slices
  kPhaseLines,  // line rendering into the frame buffer
  kPhaseFm,     // FM replay and synthesis (played chip and shadow)
  kPhasePsg,    // PSG replay and synthesis
  // Frame-loop phases, from the loop's own stamps.
  kPhaseTick,     // the guest tick (holds the four above and the 68000 with its scheduling)
  kPhaseDeliver,  // sound delivery into the output bridge
  kPhasePresent,  // hand-off, copy and present of the frame
  kPhaseLoop,     // whole loop iterations
  kPhaseRewind,   // the rewind preview and snapshot, timed inside the present's stamps
  kPhaseCount,
};

struct PhaseClock {
  bool on;
  uint64_t ns[kPhaseCount];
  uint32_t seen[kPhaseCount];  // scopes of a sampled phase so far
  // Loop iterations of the test cartridge's CPU-heavy phase (frames 448-511 of every 512), timed in the run
  // itself: their count, time and 68000 instructions.
  uint32_t heavy_frames;
  uint64_t heavy_ns;
  uint64_t heavy_instructions;
};
// Frames of the test cartridge's scene cycle, and the first frame of its CPU-heavy phase within it.
constexpr uint32_t kBenchSceneFrames = 512;
constexpr uint32_t kBenchHeavyFirst = 448;
// A per-line phase times one scope in this many and counts it that many times over: two clock reads a line
// cost about as much as a line's Z80 slice. 262 lines a frame are no multiple of it, so the timed line moves.
constexpr uint32_t kPhaseSampleEvery = 16;
extern PhaseClock g_phase_clock;

inline uint64_t phase_clock_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Adds the time of its scope to one phase (main thread only: a scope on a worker passes active = false).
class PhaseScope {
 public:
  explicit PhaseScope(PhaseClockId id, bool active = true)
      : id_(id), start_(active && g_phase_clock.on ? phase_clock_now() : 0) {}
  ~PhaseScope() {
    if (start_) g_phase_clock.ns[id_] += phase_clock_now() - start_;
  }
  PhaseScope(const PhaseScope&) = delete;
  PhaseScope& operator=(const PhaseScope&) = delete;

 private:
  PhaseClockId id_;
  uint64_t start_;
};

// The same for a scope entered every line, timed by sample (see kPhaseSampleEvery).
class SampledPhaseScope {
 public:
  explicit SampledPhaseScope(PhaseClockId id)
      : id_(id), start_(g_phase_clock.on && g_phase_clock.seen[id]++ % kPhaseSampleEvery == 0 ? phase_clock_now() : 0) {}
  ~SampledPhaseScope() {
    if (start_) g_phase_clock.ns[id_] += (phase_clock_now() - start_) * kPhaseSampleEvery;
  }
  SampledPhaseScope(const SampledPhaseScope&) = delete;
  SampledPhaseScope& operator=(const SampledPhaseScope&) = delete;

 private:
  PhaseClockId id_;
  uint64_t start_;
};
