// Run statistics: process times, the benchmark record, the session lines, and the script-exit path.
#include "app/stats.h"

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/app.h"
#include "app/host_timing.h"
#include "base/base.h"
#include "core/core.h"
#include "diag/diag.h"
#include "host/host.h"
#include "persist/persist.h"
#include "platform/platform.h"
#include "sound/sound.h"
#include "video/video.h"

namespace {

// Samples clocks, CPU use and hardware cycles at marked moments of a run and turns the
// differences, with counters kept by other modules, into printed reports. The start functions
// leave their stamps in the variables below, and the benchmark record subtracts them later, so
// stats_run_start has to come before it. The record goes to stdout as one line, while the phase,
// session and exit lines go to stderr. The script-exit path closes the run's outputs in a fixed
// order and ends the process, and the coverage writer saves the interpreter's bitmap as text
// addresses.
uint64_t g_start_ns;
// Zero means no frame has been stamped yet; stats_first_frame uses that as its once-only guard.
uint64_t g_first_frame_ns;
// Wall-clock time, comparable with times from other processes; never mix it with the monotonic
// stamps in a subtraction.
uint64_t g_first_frame_unix_ns;
uint64_t g_process_ns;  // when the runtime's entry ran
double g_start_cpu;
uint64_t g_start_cycles;
// Tested with < 0 because 0 is a valid descriptor. Once opened it is kept for later runs.
int g_cycle_fd = -1;

// Unaffected by changes to the wall clock, so a later reading minus an earlier one cannot go
// negative. A single value has no meaning by itself.
uint64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Process-wide cycle counter (the Linux counterpart of the process cycle time); -1 when refused.
int open_cycle_counter() {
  perf_event_attr attr;
  // The kernel checks the whole structure, so every field not set below must be zero. That also
  // leaves `disabled` at 0, which starts the counter as soon as it is opened.
  std::memset(&attr, 0, sizeof attr);
  attr.type = PERF_TYPE_HARDWARE;
  attr.size = sizeof attr;
  attr.config = PERF_COUNT_HW_CPU_CYCLES;
  // User-mode cycles only, which stricter kernel settings still permit. The CPU seconds do include
  // system time, so the two figures cover different work.
  attr.exclude_kernel = 1;
  attr.exclude_hv = 1;
  // Extends the count to threads created after the open; threads already running at that point are
  // not included.
  attr.inherit = 1;
  // Called by number because glibc offers no wrapper. The arguments mean: the calling thread, on
  // any CPU, in no group, with no flags.
  long fd = syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0);
  return fd < 0 ? -1 : static_cast<int>(fd);
}

}  // namespace

// Adds user and system time over all threads, so it can grow faster than wall time. A failed query
// gives 0.0.
double runner_process_cpu_seconds() {
  rusage ru{};
  if (getrusage(RUSAGE_SELF, &ru) != 0) return 0.0;
  // Summed in 100-nanosecond units, as the record's definition has it.
  const uint64_t user = static_cast<uint64_t>(ru.ru_utime.tv_sec) * 10000000ull + ru.ru_utime.tv_usec * 10ull;
  const uint64_t kernel = static_cast<uint64_t>(ru.ru_stime.tv_sec) * 10000000ull + ru.ru_stime.tv_usec * 10ull;
  // For example, 1 s and 250000 us become 12500000 units, which is 1.25 s.
  return static_cast<double>(user + kernel) / 10000000.0;
}

// Returns 0 both when no counter is open and when the read falls short, so 0 means "no data" to
// callers.
uint64_t runner_process_cycles() {
  if (g_cycle_fd < 0) return 0;
  uint64_t v = 0;
  // With read_format left at zero, the kernel returns just the 64-bit count; any other length is
  // not a usable value.
  if (read(g_cycle_fd, &v, sizeof v) != static_cast<ssize_t>(sizeof v)) return 0;
  return v;
}

// Must run before stats_run_start, since the startup line subtracts this stamp from the later one
// in unsigned arithmetic.
void stats_process_start() { g_process_ns = monotonic_ns(); }

// May be called on every frame; calls after the first return at once.
void stats_first_frame() {
  if (g_first_frame_ns != 0) return;
  g_first_frame_ns = monotonic_ns();
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  g_first_frame_unix_ns = static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Opens the counter before taking any stamp, so the cost of opening stays outside the measured
// span. A second call reuses the descriptor and replaces the baselines.
void stats_run_start() {
  if (g_cycle_fd < 0) g_cycle_fd = open_cycle_counter();
  g_start_ns = monotonic_ns();
  g_start_cpu = runner_process_cpu_seconds();
  g_start_cycles = runner_process_cycles();
}

void m68k_z80_sync_stats() {
  const BusStats& b = g_bus_stats;
  std::fprintf(stderr,
               "[Z80-SYNC] service_syncs=%llu runs=%llu z80_cycles=%llu halted_advances=%llu halted_z80_cycles=%llu "
               "irq_caps=%llu | poll_yields=%lu yield_fallbacks=%lu service_fallbacks=%lu unscheduled_reads=%lu\n",
               static_cast<unsigned long long>(b.service_syncs), static_cast<unsigned long long>(b.runs),
               static_cast<unsigned long long>(b.z80_cycles), static_cast<unsigned long long>(b.halted_advances),
               static_cast<unsigned long long>(b.halted_z80_cycles), static_cast<unsigned long long>(b.irq_caps),
               static_cast<unsigned long>(b.poll_yields), static_cast<unsigned long>(b.yield_fallbacks),
               static_cast<unsigned long>(b.service_fallbacks), static_cast<unsigned long>(b.unscheduled_reads));
}

void stats_session_lines() {
  // Fetched once so that the [INTERP] and [recomp] lines show the same miss count.
  const FloorMissInfo floor = floor_miss_info();
  std::fprintf(stderr,
               "[INTERP] hybrid_jmp/call_interpret: %d total calls, %d unique true-miss addrs, %llu raw miss events\n",
               static_cast<int>(g_native_counters.computed_jumps), floor.printed_count,
               static_cast<unsigned long long>(floor.miss_count));
  std::fprintf(stderr, "[VBLA] cvblank_fires=%llu VBla_Exit=%d VBla_Music=%d loc_B88=%d\n", 0ull, 0,
               static_cast<int>(g_native_counters.vbla_music_entries), 0);
  std::fprintf(stderr,
               "[recomp] direct_calls=%llu direct_tails=%llu fused_runs=%llu computed_jumps=%u floor_misses=%llu\n",
               static_cast<unsigned long long>(g_native_counters.direct_calls),
               static_cast<unsigned long long>(g_native_counters.direct_tails),
               static_cast<unsigned long long>(g_native_counters.register_spans), g_native_counters.computed_jumps,
               static_cast<unsigned long long>(floor.miss_count));
  m68k_z80_sync_stats();
  const SchedStats& s = g_sched_stats;
  // The yield slots are indexed by reason: 1 to 5 print as vint, budget, spin, z80 and window, and
  // 7 as parked. Slots 0 and 6 are not shown, so the printed yields need not cover every slot.
  std::fprintf(stderr,
               "[sched] frames=%llu slices=%llu debt_lines=%llu yields vint=%llu budget=%llu spin=%llu z80=%llu "
               "window=%llu parked=%llu | vblank_handlers=%llu hblank_handlers=%llu deferred=%llu insns=%llu\n",
               static_cast<unsigned long long>(g_vdp_frame_stats.frames), static_cast<unsigned long long>(s.slices),
               static_cast<unsigned long long>(s.skipped_by_debt), static_cast<unsigned long long>(s.yields[1]),
               static_cast<unsigned long long>(s.yields[2]), static_cast<unsigned long long>(s.yields[3]),
               static_cast<unsigned long long>(s.yields[4]), static_cast<unsigned long long>(s.yields[5]),
               static_cast<unsigned long long>(s.yields[7]), static_cast<unsigned long long>(g_irq_stats.vblank_runs),
               static_cast<unsigned long long>(g_irq_stats.hblank_runs),
               static_cast<unsigned long long>(g_irq_stats.deferred_runs),
               static_cast<unsigned long long>(g_instruction_count));
}

// Pass null when just the combined digest is wanted; the benchmark record passes room for ten
// parts.
uint64_t stats_machine_digest(uint64_t* parts) { return digest_machine(parts); }

void stats_benchmark_record(const RunContext& ctx) {
  const RunOptions& o = ctx.options;
  const uint32_t frames = ctx.frame_count;
  // Wall time, CPU time and cycles are all sampled before the digest, so hashing and printing do
  // not count against the run.
  const double seconds = static_cast<double>(monotonic_ns() - g_start_ns) / 1e9;
  // A zero divisor yields 0 here and below, which keeps inf and nan out of the JSON. With 600
  // frames in 2 s this gives 300 fps and 3.333 ms per frame.
  const double fps = seconds > 0.0 ? frames / seconds : 0.0;
  const double ms = frames ? seconds * 1000.0 / frames : 0.0;
  const double cpu = runner_process_cpu_seconds() - g_start_cpu;
  const double cpu_fps = cpu > 0.0 ? frames / cpu : 0.0;
  const uint64_t end_cycles = runner_process_cycles();
  // If the closing read fails it returns 0, and a plain unsigned subtraction would wrap to a huge
  // count.
  const unsigned long long cycles = end_cycles >= g_start_cycles ? end_cycles - g_start_cycles : 0;
  const double cycles_per_frame = frames ? static_cast<double>(cycles) / frames : 0.0;
  uint64_t parts[10];
  const uint64_t digest = stats_machine_digest(parts);
  // Chains parts 7 to 9 into a separate audio digest, so a difference in those parts can be told
  // from one elsewhere. The order of folding affects the result.
  uint64_t audio = kFnv64Basis;
  for (int i = 7; i < 10; ++i) audio = fnv1a64_u64(audio, parts[i]);
  const bool measured = o.measure_frames != 0;
  const AudioDeliveryStats& ds = g_audio_delivery_stats;
  // Zeroed so that the pushed and overflow fields print as 0 when no audio device is open.
  DrcStats bridge{};
  if (g_audio_device.device_open) {
    // Holds off SDL's audio callback while the figures are copied; the lock is released before the
    // slow printing starts.
    SDL_LockAudioDevice(g_audio_device.device_id);
    rab_stats(&g_audio_device.bridge, &bridge);
    SDL_UnlockAudioDevice(g_audio_device.device_id);
  }
  // A nonzero measure_frames selects a runtime scope. For example, 600 with uncapped off gives
  // "paced-runtime" and 600 requested frames; with measure_frames at 0, benchmark_frames is the
  // request.
  const char* scope = measured ? (o.uncapped ? "uncapped-runtime" : "paced-runtime") : "uncapped-core";
  const uint32_t requested = measured ? o.measure_frames : static_cast<uint32_t>(o.benchmark_frames);
  // Digests are quoted hex because JSON readers that hold numbers as doubles would round 64-bit
  // values. "complete" needs an exact match of frames and request.
  std::printf(
      "TRELVANE_BENCHMARK {\"game\":\"%s\",\"frames\":%u,\"seconds\":%.9f,\"fps\":%.3f,\"ms_per_frame\":%.6f,"
      "\"cpu_seconds\":%.9f,\"cpu_fps\":%.3f,\"cpu_cycles\":%llu,\"cycles_per_frame\":%.3f,"
      "\"state_fnv1a64\":\"%016llX\",\"audio_state_fnv1a64\":\"%016llX\",\"vdp_plane_impl\":\"%s\","
      "\"host_wait_native\":%s,\"rb_digest_impl\":\"%s\",\"workload_scope\":\"%s\",\"requested_frames\":%u,"
      "\"complete\":%s,\"audio_flushes\":%u,\"mixed_fm_frames\":%llu,\"mixed_psg_frames\":%llu,"
      "\"audio_pushed_frames\":%llu,\"audio_overflow_drops\":%llu,\"native_register_spans\":%llu,"
      "\"native_direct_calls\":%llu,\"native_direct_tails\":%llu,\"native_computed_jumps\":%u,"
      "\"floor_misses\":%llu,\"m68k_instructions\":%llu}\n",
      kGameLabel, frames, seconds, fps, ms, cpu, cpu_fps, cycles, cycles_per_frame,
      static_cast<unsigned long long>(digest), static_cast<unsigned long long>(audio), "BATCHED",
      runner_host_wait_native() ? "true" : "false", "XXH64-v0.8.3", scope, requested,
      frames == requested ? "true" : "false", ds.flushes, static_cast<unsigned long long>(ds.total_fm_frames),
      static_cast<unsigned long long>(ds.total_psg_frames), static_cast<unsigned long long>(bridge.pushed_frames),
      static_cast<unsigned long long>(bridge.overflow_frames),
      static_cast<unsigned long long>(g_native_counters.register_spans),
      static_cast<unsigned long long>(g_native_counters.direct_calls),
      static_cast<unsigned long long>(g_native_counters.direct_tails), g_native_counters.computed_jumps,
      static_cast<unsigned long long>(floor_miss_info().miss_count),
      static_cast<unsigned long long>(g_instruction_count));
  // A piped stdout is fully buffered, so this gets the record out before the phase lines.
  std::fflush(stdout);
  stats_benchmark_phases(frames, seconds);
}

// Takes the caller's frames and seconds so that its fps agrees with the record. The shares are
// percentages of loop time, not of `seconds`.
void stats_benchmark_phases(uint32_t frames, double seconds) {
  const auto sec = [](PhaseClockId id) { return static_cast<double>(g_phase_clock.ns[id]) / 1e9; };
  // The tiny floor avoids dividing by zero when no loop time was recorded.
  const double loop = sec(kPhaseLoop) > 0.0 ? sec(kPhaseLoop) : 1e-9;
  const double inner = sec(kPhaseZ80) + sec(kPhaseLines) + sec(kPhaseFm) + sec(kPhasePsg);
  // Has no clock of its own: it is what remains of the tick after the four inner phases. A tick of
  // 8 s with 3 s inside leaves 5 s; clock jitter cannot push it below 0.
  const double m68k = sec(kPhaseTick) > inner ? sec(kPhaseTick) - inner : 0.0;
  const double other = loop - sec(kPhaseTick) - sec(kPhaseDeliver) - sec(kPhasePresent);
  const double emulation = seconds - sec(kPhasePresent);
  // The cap keeps present minus rewind from going negative, as the two are printed as separate
  // shares.
  const double rewind = std::min(sec(kPhaseRewind), sec(kPhasePresent));  // timed inside the present's stamps
  // The rate is 60/1.001 frames a second, so 600 frames are about 10.01 s of console time.
  const double guest = frames / 59.94005994005994;                        // seconds of console time
  const auto share = [loop](double s) { return 100.0 * s / loop; };
  // Shows how many times faster than the console a phase ran: 10.01 s of guest time made in 0.5 s
  // prints as 20.0.
  const auto realtime = [guest](double s) { return s > 0.0 ? guest / s : 0.0; };
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::fprintf(stderr,
               "[bench-phases] frames=%u fps=%.3f emulation_fps=%.3f | share%%: m68k=%.1f z80=%.1f lines=%.1f fm=%.1f "
               "psg=%.1f deliver=%.1f present=%.1f rewind=%.1f other=%.1f | synth_x_realtime: fm=%.1f sound=%.1f | "
               "peak_rss_kib=%ld\n",
               frames, seconds > 0.0 ? frames / seconds : 0.0, emulation > 0.0 ? frames / emulation : 0.0, share(m68k),
               share(sec(kPhaseZ80)), share(sec(kPhaseLines)), share(sec(kPhaseFm)), share(sec(kPhasePsg)),
               share(sec(kPhaseDeliver)), share(sec(kPhasePresent) - rewind), share(rewind),
               share(other > 0.0 ? other : 0.0), realtime(sec(kPhaseFm)),
               realtime(sec(kPhaseFm) + sec(kPhasePsg) + sec(kPhaseDeliver)), ru.ru_maxrss);
  if (g_process_ns != 0)
    std::fprintf(stderr, "[bench-startup] to_frame_loop_ms=%.3f to_first_frame_ms=%.3f first_frame_unix_ns=%llu\n",
                 static_cast<double>(g_start_ns - g_process_ns) / 1e6,
                 g_first_frame_ns ? static_cast<double>(g_first_frame_ns - g_process_ns) / 1e6 : 0.0,
                 static_cast<unsigned long long>(g_first_frame_unix_ns));
  const PhaseClock& c = g_phase_clock;
  // Also guards the line as a whole: without heavy frames nothing is printed. As an example, 30
  // million instructions in 0.5 s give 60.0 mips.
  if (c.heavy_frames != 0) {
    const double heavy = static_cast<double>(c.heavy_ns) / 1e9;
    std::fprintf(stderr, "[bench-heavy] frames=%u seconds=%.6f fps=%.3f m68k_instructions=%llu mips=%.1f\n",
                 c.heavy_frames, heavy, heavy > 0.0 ? c.heavy_frames / heavy : 0.0,
                 static_cast<unsigned long long>(c.heavy_instructions),
                 heavy > 0.0 ? static_cast<double>(c.heavy_instructions) / heavy / 1e6 : 0.0);
  }
}

void stats_presentation_line(const RunContext& ctx) {
  if (g_settings.presentation_rate != 0)
    std::fprintf(stderr, "[presentation] guest_ticks=%u presents=%llu interpolated=%llu counter_frequency=%llu\n",
                 ctx.frame_count, static_cast<unsigned long long>(ctx.presents), 0ull, 1000000000ull);
}

// The digest is computed inside the condition, so runs without the switch do not pay for hashing
// the machine.
void stats_run_done_line(const RunContext& ctx) {
  if (env_on("GENESIS_RUN_DONE"))
    std::fprintf(stderr, "RUN_DONE frames=%u state=%016llx\n", ctx.frame_count,
                 static_cast<unsigned long long>(stats_machine_digest(nullptr)));
}

// Returns 1 on success and 0 after reporting a failed write.
int stats_flush_host_streams() {
  if (host_stream_flush_all()) return 1;
  std::fputs("[capture] final write failed\n", stderr);
  return 0;
}

// Does not return. Each output is finished before the workers stop and the process ends, so new
// closing steps belong above the exit flushes.
void runner_script_exit(RunContext& ctx, int code) {
  if (ctx.present_trace) std::fclose(ctx.present_trace);
  // Cleared so that nothing reached later can use the closed stream.
  ctx.present_trace = nullptr;
  stats_presentation_line(ctx);
  runner_host_timing_dump(&g_host_timing, stderr);
  // A failed request of the script (a save, a load, a dump) keeps the run from ending as a success.
  state_pending_saves_end();
  // A nonzero code from the script is kept: 3 stays 3, while 0 with a failure becomes 2.
  if (ctx.failure && code == 0) code = 2;
  std::fprintf(stderr, "[input_script] exiting per script directive (code=%d)\n", code);
  sram_script_exit();
  if (ctx.framelog) std::fflush(ctx.framelog);
  audio_wav_stop();
  stats_flush_host_streams();
  replay_end();
  m68k_z80_sync_stats();
  // Registered flushes run and worker threads are stopped and joined; then the process ends as a return from
  // main would, so the process-exit handlers (engine-work report, host-stream closer) still run.
  runtime_run_exit_flushes();
  // Has to precede std::exit, which destroys static objects that a running thread might still be
  // using.
  runtime_stop_workers();
  std::fflush(nullptr);
  // Does not unwind the stack, so destructors of local objects in the callers do not run; whatever
  // they would write must be flushed above.
  std::exit(code);
}

// Returns the number of addresses written, 0 when there were none, or -1 on failure. With nothing
// interpreted, the file is still written, holding just its header.
long stats_exec_coverage_write(const char* path) {
  const int force = glue_force_interp() ? 1 : 0;
  // Made in memory, then replaces the file whole: a failed write keeps the file that was there.
  char* text = nullptr;
  size_t length = 0;
  // `text` and `length` are dependable only after a flush or close, and the buffer is then this
  // function's to free.
  FILE* f = open_memstream(&text, &length);
  if (!f) {
    std::fprintf(stderr, "[EXECCOV] cannot open '%s' for writing: %s\n", path, std::strerror(errno));
    return -1;
  }
  std::fputs("# executed-PC coverage from the Tier-3 interpreter (m68k_interp). One word-aligned address per line.\n",
             f);
  std::fprintf(f,
               "# force_interp=%d \xE2\x80\x94 with GENESIS_FORCE_INTERP=1 this is the\n"
               "# complete set for the run; otherwise it is floor capsules only.\n",
               force);
  const uint8_t* map = m68k_interp_exec_coverage;
  long count = 0;
  // 4194304 bytes hold 2097152 words, so the map is 262144 bytes long.
  constexpr uint32_t kBits = 2097152;  // one bit per word of $000000-$3FFFFF
  for (uint32_t byte = 0; map && byte < kBits / 8; ++byte) {
    // Skips eight words at a time where nothing ran.
    if (!map[byte]) continue;
    for (uint32_t bit = 0; bit < 8; ++bit)
      if (map[byte] & (1u << bit)) {
        // Bit index times two is the address: byte 0x20, bit 3 is word 259, printed as 000206. The
        // scan order makes the list ascending and free of duplicates.
        std::fprintf(f, "%06X\n", (byte * 8 + bit) * 2);
        ++count;
      }
  }
  // Closing completes the buffer and can itself fail; the value 2 then leads to the general write
  // error below, without an errno text.
  const bool made = std::fclose(f) == 0;
  const int written = made ? write_file_whole(path, text, length) : 2;
  // Saved before free and the later output calls, which may change errno.
  const int err = errno;
  std::free(text);
  if (written == 1) {
    std::fprintf(stderr, "[EXECCOV] cannot open '%s' for writing: %s\n", path, std::strerror(err));
    return -1;
  }
  if (written != 0) {
    std::fprintf(stderr, "[EXECCOV] write failed for '%s'\n", path);
    return -1;
  }
  // A null map means the interpreter recorded nothing, which is a successful result with its own
  // message, not an error.
  if (!map) {
    std::fprintf(stderr,
                 "[EXECCOV] nothing was interpreted this run; '%s' has no addresses. Set GENESIS_FORCE_INTERP=1 to "
                 "interpret the whole program.\n",
                 path);
    return 0;
  }
  std::fprintf(stderr, "[EXECCOV] wrote %ld executed PCs to %s\n", count, path);
  return count;
}
