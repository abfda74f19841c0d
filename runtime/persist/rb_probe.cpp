// Rollback probe (capture, live ticks, restore, re-simulation, digest comparison), the rewind test and the
// self-test of the rollback blob.
#include "persist/rb_probe.h"

#include <xxhash.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/base.h"
#include "core/core.h"
#include "persist/rewind.h"
#include "persist/state_browser.h"
#include "persist/state_digest.h"
#include "persist/state_sections.h"
#include "sound/sound.h"

// Checks, while the program runs, that a state blob holds what the machine's next ticks depend on.
// The probe keeps its switches and records in one ProbeState: rb_probe_config fills in the
// switches, then rb_probe_before_tick and rb_probe_after_tick go around each live tick. The first
// captures a blob and a reference digest, the second records the input and digest of each tick,
// and after depth ticks probe_pass restores the blob, replays the inputs and compares. The
// before-tick call also starts the rewind test and rb_selftest, which corrupts a byte per section
// and restores the blob.
const char* const kRbPartNames[12] = {"exec", "cpu", "sched", "ram", "vdp",   "bus",
                                      "z80",  "fm",  "psg",   "evq", "input", "game"};

namespace {

constexpr int kProbeMaxDepth = 64;
constexpr uint32_t kCostSamples = 8192;
constexpr uint32_t kRewindTestSpacing = 1600;

// Grown as samples come: a run without the probe makes none.
struct CostSamples {
  std::vector<double> ms;
  void add(double v) {
    // Samples past the first 8192 are dropped, so on a long run the percentiles describe its
    // beginning.
    if (ms.size() < kCostSamples) ms.push_back(v);
  }
  void report(const char* name) { rb_probe_cost_report(name, ms.data(), static_cast<uint32_t>(ms.size())); }
};

struct ProbeState {
  bool configured;
  RbProbeConfig config;
  bool statics, stackscan;
  int64_t selftest_tick, rewind_test_tick;
  // Counted by rb_probe_after_tick alone, so a restore or a rewind does not turn it back.
  uint32_t ticks;             // guest ticks completed since start
  int32_t pending;            // 0 none, else 1 + live ticks recorded
  std::vector<uint8_t> blob;  // grows only
  size_t blob_len;
  // Digest of the live machine at the capture, compared with the digest right after the restore.
  uint64_t reference[kRbDigestValues];
  InputRecord inputs[kProbeMaxDepth];
  uint64_t live[kProbeMaxDepth][kRbDigestValues];
  uint32_t passes, divergences, asymmetric;
  size_t min_blob, max_blob;
  CostSamples save, load, digest, resim;
  uint32_t rewind_phase;
};
ProbeState* g_probe;

ProbeState& probe() {
  // A fresh state is all zeros, and 0 is a valid tick for both tests. rb_probe_config therefore
  // has to run before the first rb_probe_before_tick, to turn unset ticks into -1.
  if (!g_probe) g_probe = new ProbeState{};
  return *g_probe;
}

double rb_probe_now_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

int64_t env_tick(const char* name) {
  const char* v = env_value(name);
  // Unset or empty gives -1, which means off; "0" asks for the moment before the first tick.
  return v && *v ? std::atoll(v) : -1;
}

// Comma-separated names of the parts whose values differ.
std::string differing_parts(const uint64_t a[kRbDigestValues], const uint64_t b[kRbDigestValues]) {
  std::string out;
  // Index 0 is the combined digest and has no name, so part i is named by entry i - 1: differences
  // at 4 and 9 give "ram,psg".
  for (size_t i = 1; i < kRbDigestValues; ++i)
    if (a[i] != b[i]) out += (out.empty() ? "" : ",") + std::string(kRbPartNames[i - 1]);
  return out;
}

bool armed(const ProbeState& p) { return p.config.period > 0; }

void rewind_test_step(ProbeState& p) {
  // Waits while a capture is pending, because a rewind in the middle would break the run of live
  // ticks being recorded.
  if (p.rewind_test_tick < 0 || p.rewind_phase >= 3 || p.pending != 0) return;
  // The three phases fall due 1600 ticks apart: a test tick of 5000 gives 5000, 6600 and 8200.
  if (p.ticks < p.rewind_test_tick + static_cast<int64_t>(p.rewind_phase) * kRewindTestSpacing) return;
  if (!g_rewind.store || g_rewind.count < 2 || g_state_browser.mode != 0) {
    std::fputs("rb_probe: rewind test open FAIL\n", stderr);
    std::abort();
  }
  static constexpr int32_t kBack[3] = {240, 30, 0};
  const uint32_t before = static_cast<uint32_t>(g_runner_tick_counter);
  g_state_browser.mode = 1;
  // Selection 0 is the newest snapshot. A history shorter than the wanted distance falls back to
  // its oldest entry: with 100 held, 240 becomes 99.
  g_state_browser.selection = std::min(g_rewind.count - 1, kBack[p.rewind_phase]);
  // Kept for the message, since rewind_restore_entry sets the selection back to 0.
  const int32_t selected = g_state_browser.selection;
  if (!rewind_restore()) {
    std::fputs("rb_probe: rewind test restore FAIL\n", stderr);
    std::abort();
  }
  audio_output_flush();
  std::fprintf(stderr, "rb_probe: rewind test phase=%u selected=%d before=%u after=%u OK\n", p.rewind_phase,
               selected + 1, before, static_cast<uint32_t>(g_runner_tick_counter));
  ++p.rewind_phase;
}

// Words on the saved game-fiber stack that look like heap addresses: host pointers a restore carries across.
void stack_scan(ProbeState& p, uint32_t pass) {
  size_t off[kStateSectionCount], len[kStateSectionCount];
  if (!rb_state_parse(p.blob.data(), p.blob_len, off, len) || len[0] < 12 + 332) return;
  const uint8_t* exec = p.blob.data() + off[0];
  uint64_t stack_begin, stack_end, copy_len;
  std::memcpy(&stack_begin, exec + 20, 8);
  std::memcpy(&stack_end, exec + 28, 8);
  std::memcpy(&copy_len, exec + 44, 8);
  const uint8_t* words = exec + 332;
  // The length stored in the blob is capped by the bytes the section really has, so the scan stays
  // inside it.
  const size_t count = std::min<size_t>(copy_len, len[0] - 332) / 8;
  void* probe_block = std::malloc(64);
  // The block is freed at once; only its address is used, as a sample of where the heap lies.
  const uint64_t heap = reinterpret_cast<uintptr_t>(probe_block);
  std::free(probe_block);
  size_t first = 0;
  // Leading zero words are skipped and left out of the reported word count.
  while (first < count && std::all_of(words + first * 8, words + first * 8 + 8, [](uint8_t b) { return b == 0; }))
    ++first;
  size_t refs = 0;
  for (size_t i = first; i < count; ++i) {
    uint64_t w;
    std::memcpy(&w, words + i * 8, 8);
    // Addresses within the stack's own range and values below 64 KiB are not counted. Of the rest,
    // a word within 1 GiB of the sample block counts as a heap reference, which is a guess by
    // distance and not proof.
    if ((w >= stack_begin && w < stack_end) || w < 0x10000) continue;
    const uint64_t distance = w > heap ? w - heap : heap - w;
    if (distance >= (1ull << 30)) continue;
    if (refs < 16) std::fprintf(stderr, "rb_probe:   stack+%#zx -> %#zx (heap?)\n", i * 8, static_cast<size_t>(w));
    ++refs;
  }
  std::fprintf(stderr, "rb_probe: stackscan pass=%u words=%zu heap_refs=%zu\n", pass, count - first, refs);
}

void probe_pass(ProbeState& p) {
  const int32_t depth = p.config.depth;
  const uint32_t pass = ++p.passes;
  p.pending = 0;
  // The tick count at the capture: depth live ticks have been counted since then.
  const uint32_t tick = p.ticks - static_cast<uint32_t>(depth);
  double t0 = rb_probe_now_ms();
  const bool restored = rb_state_load(p.blob.data(), p.blob_len);
  p.load.add(rb_probe_now_ms() - t0);
  if (!restored) {
    std::fprintf(stderr, "rb_probe: DIVERGE pass=%u tick=%u restore failed\n", pass, tick);
    ++p.divergences;
    return;
  }
  if (p.stackscan) stack_scan(p, pass);
  uint64_t now[kRbDigestValues];
  rb_state_digest(now);
  // A difference here, before any tick is replayed, comes from saving or loading and not from the
  // simulation. The pass still goes on to the replay.
  if (now[0] != p.reference[0]) {
    std::fprintf(stderr, "rb_probe: ASYMMETRIC pass=%u tick=%u restore digest differs in %s\n", pass, tick,
                 differing_parts(now, p.reference).c_str());
    ++p.asymmetric;
  }
  static const TickHooks kResimHooks{runner_pre_tick_hook, nullptr, nullptr, nullptr, nullptr, nullptr};
  bool diverged = false;
  // The loop runs to the end even after a mismatch, so the machine is again depth ticks past the
  // capture when the live run resumes. Only the first differing step is printed, as later ones may
  // merely follow from it.
  for (int32_t i = 0; i < depth; ++i) {
    t0 = rb_probe_now_ms();
    runner_guest_tick(&p.inputs[i], nullptr, &kResimHooks);
    p.resim.add(rb_probe_now_ms() - t0);
    rb_state_digest(now);
    if (!diverged && now[0] != p.live[i][0]) {
      diverged = true;
      std::fprintf(stderr, "rb_probe: DIVERGE pass=%u tick=%u step=%d/%d parts=%s live=%016llx replay=%016llx\n", pass,
                   tick + i, i + 1, depth, differing_parts(p.live[i], now).c_str(),
                   static_cast<unsigned long long>(p.live[i][0]), static_cast<unsigned long long>(now[0]));
    }
  }
  if (diverged)
    ++p.divergences;
  else
    std::fprintf(stderr, "rb_probe: pass=%u tick=%u depth=%d OK\n", pass, tick, depth);
}

}  // namespace

RbProbeConfig rb_probe_parse(const char* value) {
  RbProbeConfig c{0, 8};
  if (!value || !*value) return c;
  c.period = std::atoi(value);
  if (c.period <= 0) return RbProbeConfig{0, 8};
  if (const char* colon = std::strchr(value, ':')) c.depth = std::clamp(std::atoi(colon + 1), 1, kProbeMaxDepth);
  // Keeps a pass shorter than the period where it can: "4" starts with depth 8 and ends with 3,
  // while "1" keeps the minimum depth of 1.
  if (c.depth >= c.period) c.depth = std::max(c.period - 1, 1);
  return c;
}

bool rb_probe_config() {
  ProbeState& p = probe();
  if (!p.configured) {
    p.configured = true;
    p.config = rb_probe_parse(env_value("GENESIS_RB_PROBE"));
    const char* statics = env_value("GENESIS_RB_PROBE_STATICS");
    const char* stackscan = env_value("GENESIS_RB_PROBE_STACKSCAN");
    p.statics = statics && std::atoi(statics) != 0;
    p.stackscan = stackscan && std::atoi(stackscan) != 0;
    p.selftest_tick = env_tick("GENESIS_RB_SELFTEST");
    p.rewind_test_tick = env_tick("GENESIS_RB_REWIND_TEST");
    if (armed(p))
      std::fprintf(stderr, "rb_probe: armed period=%d depth=%d statics=%d stackscan=%d\n", p.config.period,
                   p.config.depth, p.statics ? 1 : 0, p.stackscan ? 1 : 0);
  }
  return armed(p) || p.selftest_tick >= 0;
}

void rb_probe_before_tick() {
  ProbeState& p = probe();
  rewind_test_step(p);
  if (p.selftest_tick >= 0 && p.ticks == p.selftest_tick) {
    std::fprintf(stderr, "rb_probe: selftest at tick %u\n", p.ticks);
    rb_selftest();
  }
  // One capture at a time, on multiples of the period; tick 0 is left out.
  if (!armed(p) || p.pending != 0 || p.ticks == 0 || p.ticks % static_cast<uint32_t>(p.config.period) != 0) return;
  const size_t need = rb_state_size();
  if (p.blob.size() < need) {
    try {
      p.blob.resize(need);
    } catch (const std::bad_alloc&) {
      // Nothing is pending after a failed allocation or save, so the next multiple of the period
      // tries again.
      return;
    }
  }
  double t0 = rb_probe_now_ms();
  p.blob_len = rb_state_checkpoint(p.blob.data(), p.blob.size());
  p.save.add(rb_probe_now_ms() - t0);
  if (p.blob_len == 0) {
    std::fprintf(stderr, "rb_probe: save failed at tick %u\n", p.ticks);
    return;
  }
  p.min_blob = p.min_blob == 0 ? p.blob_len : std::min(p.min_blob, p.blob_len);
  p.max_blob = std::max(p.max_blob, p.blob_len);
  t0 = rb_probe_now_ms();
  // Timed apart from the save and taken before the tick runs, so it describes the same moment as
  // the blob.
  rb_state_digest(p.reference);
  p.digest.add(rb_probe_now_ms() - t0);
  p.pending = 1;
}

void rb_probe_after_tick() {
  ProbeState& p = probe();
  ++p.ticks;
  if (!armed(p) || p.pending == 0) return;
  // With depth 8, pending runs from 1 to 9: the eighth tick fills index 7, raises it to 9 and
  // starts the pass.
  const int32_t i = p.pending - 1;
  p.inputs[i] = g_runner_last_input;
  rb_state_digest(p.live[i]);
  ++p.pending;
  if (p.pending - 1 < p.config.depth) return;
  probe_pass(p);
}

void rb_probe_cost_report(const char* name, double* samples, uint32_t count) {
  if (count == 0) return;
  std::sort(samples, samples + count);
  // For 200 sorted samples these are indexes 100, 198 and 199; for a single sample all three are
  // index 0. The 64-bit product keeps count * 99 from overflowing.
  std::fprintf(stderr, "rb_probe: cost %-6s n=%u p50=%.3fms p99=%.3fms max=%.3fms\n", name, count, samples[count / 2],
               samples[static_cast<uint64_t>(count) * 99 / 100], samples[count - 1]);
}

void rb_probe_summary() {
  // Tests the pointer instead of calling probe(), which would create a state just to find it
  // unarmed.
  if (!g_probe || !armed(*g_probe)) return;
  ProbeState& p = *g_probe;
  p.save.report("save");
  p.load.report("load");
  p.digest.report("digest");
  p.resim.report("resim");
  if (p.max_blob) std::fprintf(stderr, "rb_probe: snapshot bytes min=%zu max=%zu\n", p.min_blob, p.max_blob);
  std::fprintf(stderr, "rb_probe: summary passes=%u divergences=%u asymmetric=%u period=%d depth=%d\n", p.passes,
               p.divergences, p.asymmetric, p.config.period, p.config.depth);
}

void rb_probe_reset() {
  delete g_probe;
  g_probe = nullptr;
}

// ---- self-test ----

namespace {

uint32_t fold(uint64_t h) { return static_cast<uint32_t>(h ^ (h >> 32)); }

// The four replay streams of a blob: cpu..sched, ram, machine..input, game.
void blob_streams(const uint8_t* blob, const size_t off[], const size_t len[], uint32_t out[4]) {
  const auto span = [&](size_t first, size_t last) {
    // Hashes one unbroken run from the start of the first section to the end of the last,
    // including whatever lies between them.
    return fold(XXH64(blob + off[first], off[last] + len[last] - off[first], 0));
  };
  out[0] = span(1, 2);
  out[1] = span(3, 3);
  out[2] = span(4, 8);
  out[3] = span(9, 9);
}

// The digest parts (result indexes) a section owns.
bool section_owns(size_t section, size_t index) {
  const uint32_t id = g_state_sections[section].id;
  // One section covers three digest parts, "vdp", "bus" and "z80" at indexes 5 to 7.
  if (id == 4) return index >= 5 && index <= 7;
  return index == id + 1;
}

// The byte of each section to corrupt; false when it has none.
bool flip_offset(const char* name, size_t length, size_t* at) {
  if (!std::strcmp(name, "exec")) return false;
  // An offset equal to the length means there is no byte to flip; the final comparison turns it
  // into false.
  if (!std::strcmp(name, "evq")) *at = length >= 9 ? 4 : length;
  // fm: the chip's first register byte, after its length word, latch, DAC word, DAC enable and version (the
  // bytes before it are masked to their valid bits on loading, so a flip there may leave no trace).
  else if (!std::strcmp(name, "fm"))
    *at = length > 16 ? 10 : length;
  else if (!std::strcmp(name, "psg"))
    *at = 0;
  else if (!std::strcmp(name, "machine"))
    *at = 256;
  else
    *at = length / 2;
  return *at < length;
}

}  // namespace

int rb_selftest() {
  const size_t need = rb_state_size();
  std::vector<uint8_t> blob(need), second(need);
  const size_t blob_len = rb_state_checkpoint(blob.data(), blob.size());
  size_t off[kStateSectionCount], len[kStateSectionCount];
  if (blob_len == 0 || !rb_state_parse(blob.data(), blob_len, off, len)) {
    std::fputs("[rb_selftest] FAIL: could not snapshot\n", stderr);
    return 1;
  }
  int failures = 0;
  uint64_t reference[kRbDigestValues], now[kRbDigestValues];
  rb_state_digest(reference);

  uint32_t actual[4] = {}, expected[4];
  blob_streams(blob.data(), off, len, expected);
  bool equal = rb_replay_hashes(actual, 1u << 23);
  for (uint32_t i = 0; i < 4; ++i)
    if (actual[i] != expected[i]) {
      equal = false;
      std::fprintf(stderr, "[rb_selftest] replay-stream part=%u actual=%08x expected=%08x\n", i, actual[i],
                   expected[i]);
    }
  uint32_t untouched[4] = {1, 2, 3, 4};
  // One byte too small a limit must be refused with the output left alone, which the marker values
  // 1 to 4 show.
  const bool bounded = !rb_replay_hashes(untouched, blob_len - 1) && untouched[0] == 1 && untouched[1] == 2 &&
                       untouched[2] == 3 && untouched[3] == 4;
  rb_state_digest(now);
  const bool unchanged = std::equal(now, now + kRbDigestValues, reference);
  const bool streams_ok = equal && bounded && unchanged;
  std::fprintf(stderr, "[rb_selftest] replay-stream partitions=4 equal=%d bounded=%d unchanged=%d %s\n", equal, bounded,
               unchanged, streams_ok ? "OK" : "FAIL");
  failures += streams_ok ? 0 : 1;

  // A blob cut short by one byte must be refused without changing the machine.
  const bool rejected = !rb_state_load(blob.data(), blob_len - 1);
  rb_state_digest(now);
  const bool kept = std::equal(now, now + kRbDigestValues, reference);
  std::fprintf(stderr, "[rb_selftest] truncated framing rejected=%d unchanged=%d %s\n", rejected, kept,
               rejected && kept ? "OK" : "FAIL");
  failures += rejected && kept ? 0 : 1;

  std::vector<uint8_t> copy(blob_len);
  for (size_t s = 0; s < kStateSectionCount; ++s) {
    const char* name = g_state_sections[s].name;
    size_t at = 0;
    if (len[s] == 0) {
      std::fprintf(stderr, "[rb_selftest] %-8s len=%-7zu skipped (%s)\n", name, len[s], "empty");
      continue;
    }
    if (!flip_offset(name, len[s], &at)) {
      std::fprintf(stderr, "[rb_selftest] %-8s len=%-7zu skipped (%s)\n", name, len[s],
                   "no mutable byte: host addresses or empty");
      continue;
    }
    std::memcpy(copy.data(), blob.data(), blob_len);
    // XOR with a nonzero value always changes the byte, and the fresh copy keeps the damage to one
    // section.
    copy[off[s] + at] ^= 0x5A;
    const bool load = rb_state_load(copy.data(), blob_len);
    uint64_t corrupted[kRbDigestValues];
    rb_state_digest(corrupted);
    bool changed = false, leaked = false;
    // The flip must show in a part the section owns and in no other. Index 0 is left out because
    // it combines the parts.
    for (size_t i = 1; i < kRbDigestValues; ++i)
      if (corrupted[i] != reference[i]) (section_owns(s, i) ? changed : leaked) = true;
    bool replay = false;
    // The corrupted machine may need a blob of another size, so it is asked again. Its streaming
    // hashes must match those of a blob saved from it.
    const size_t again_need = rb_state_size();
    if (second.size() < again_need) second.resize(again_need);
    const size_t again = rb_state_save(second.data(), second.size());
    size_t o2[kStateSectionCount], l2[kStateSectionCount];
    if (again && rb_state_parse(second.data(), again, o2, l2)) {
      uint32_t got[4], want[4];
      blob_streams(second.data(), o2, l2, want);
      replay = rb_replay_hashes(got, 1u << 23) && std::equal(got, got + 4, want);
    }
    rb_state_digest(now);
    const bool readonly = std::equal(now, now + kRbDigestValues, corrupted);
    // Done whatever the checks found, so that the next section starts from the reference state and
    // the run can go on afterwards.
    bool restored = rb_state_load(blob.data(), blob_len);
    rb_state_digest(now);
    restored = restored && std::equal(now, now + kRbDigestValues, reference);
    const bool ok = load && changed && !leaked && restored && replay && readonly && corrupted[0] != reference[0];
    std::fprintf(stderr,
                 "[rb_selftest] %-8s len=%-7zu flip@%-6zu load=%d changed=%d leaked=%d restored=%d replay=%d "
                 "readonly=%d %s\n",
                 name, len[s], at, load, changed, leaked, restored, replay, readonly, ok ? "OK" : "FAIL");
    failures += ok ? 0 : 1;
  }
  std::fprintf(stderr, "[rb_selftest] %s (%d failure(s))\n", failures ? "FAIL" : "PASS", failures);
  return failures;
}
