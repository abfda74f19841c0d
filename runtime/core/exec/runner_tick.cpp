// Guest tick: input into the I/O ports, the video frame that runs the game, the per-tick logs and checks.
#include "core/exec/runner_tick.h"

#include <cstring>

#include "base/base.h"
#include "core/bus/bus.h"
#include "core/bus/memory_map.h"
#include "core/exec/sched_slice.h"
#include "core/m68k/cpu_state.h"
#include "core/machine_hooks.h"

uint64_t g_runner_tick_counter;
uint64_t g_runner_run_frame;
InputRecord g_runner_last_input;

namespace {

std::FILE* g_frame_log;
std::FILE* g_env_frame_log;
bool g_env_frame_log_read;

int16_t g_own_fm[kTickFmFrames * 2];
int16_t g_own_psg[kTickPsgSamples];

const TickHooks kNoHooks{};

inline uint8_t ram8(uint32_t a) { return g_work_ram[a & 0xFFFF]; }
inline uint16_t ram16(uint32_t a) { return static_cast<uint16_t>((ram8(a) << 8) | ram8(a + 1)); }
inline uint32_t ram32(uint32_t a) { return (uint32_t{ram16(a)} << 16) | ram16(a + 2); }

void env_frame_log_line() {
  if (!g_env_frame_log_read) {
    g_env_frame_log_read = true;
    const char* p = env_value("GENESIS_FRAME_LOG");
    if (p && *p) g_env_frame_log = std::fopen(p, "w");
  }
  if (!g_env_frame_log || g_sched.frame_counter > 9999) return;
  std::fprintf(g_env_frame_log, "F%03llu mode=%02X vbl=%02X cnt=%04X scrl=%04X plc=%04X fcnt=%08X obj0=%02X/%02X\n",
               static_cast<unsigned long long>(g_sched.frame_counter), ram8(0xFF0000), ram8(0xFF0000), ram16(0xFFF628),
               ram16(0xFFF700), ram16(0xFFF680), ram32(0xFF0000), ram8(0xFF0000), ram8(0xFF0001));
  std::fflush(g_env_frame_log);
}

}  // namespace

uint64_t runner_work_ram_hash() { return fnv1a64(kFnv64Basis, g_work_ram, kWorkRamSize); }

void runner_pre_tick_hook(void*) {
  g_machine_hooks.present_pre_tick();
  g_sched.reserved28 = 0;
}
int runner_post_tick_hook(void*) {
  g_machine_hooks.audio_predrc_dump();
  return 1;
}
int runner_return_true(void*) { return 1; }

void runner_set_frame_log(std::FILE* file) { g_frame_log = file; }

void runner_frame_log_line(uint32_t n) {
  if (!g_frame_log || n > 9999) return;
  std::fprintf(g_frame_log,
               "F%03u wh=%016llX mode=%02X vbl=%02X cnt=%04X scrl=%04X plc=%04X fcnt=%08X obj0=%02X/%02X xpos=%04X "
               "ypos=%04X xvel=%04X yvel=%04X inrt=%04X rtn=%02X log=%02X/%02X phys=%02X/%02X st=%02X lk=%02X "
               "pc=%06X tc=%02X/%02X x=%04X tgt=%04X dur=%02X bg=%02X/%02X left=%02X/%02X bottom=%02X/%02X "
               "tf=%02X\n",
               n, static_cast<unsigned long long>(runner_work_ram_hash()), ram8(0xFF0000), ram8(0xFF0000),
               ram16(0xFFF628), ram16(0xFFF700), ram16(0xFFF680), ram32(0xFF0000), ram8(0xFF0000), ram8(0xFF0001),
               ram16(0xFF0008), ram16(0xFF000C), ram16(0xFF0010), ram16(0xFF0012), ram16(0xFF0014), ram8(0xFF0024),
               ram8(0xFFF602), ram8(0xFFF603), ram8(0xFFF604), ram8(0xFFF605), ram8(0xFF0022), ram8(0xFF0000), 0u,
               ram8(0xFFB080), ram8(0xFFB0A4), ram16(0xFFB088), ram16(0xFFB0B0), ram8(0xFFB09E), ram8(0xFFB140),
               ram8(0xFFB164), ram8(0xFFB1C0), ram8(0xFFB1E4), ram8(0xFFB180), ram8(0xFFB1A4), ram8(0xFFF623));
  std::fflush(g_frame_log);
}

int runner_guest_tick(const InputRecord* input, TickAudioOut* audio, const TickHooks* hooks) {
  if (!hooks) hooks = &kNoHooks;
  // The tick's input (recorded or replayed once the feedback replay takes part) into the ports.
  InputRecord record = input ? *input : g_runner_last_input;
  if (!g_machine_hooks.replay_frame_input(&record)) return 0;
  g_runner_last_input = record;
  SchedState& s = g_sched;
  s.bus_cycles = 0;
  bus_pads_tick(&g_machine.bus, record.pad[0], record.pad[1], record.six_button[0] != 0, record.six_button[1] != 0);
  // The caller's pre-tick work, then the per-tick spin, poll and Z80-guard detectors restart.
  if (hooks->pre_tick) hooks->pre_tick(hooks->user);
  s.spin_addr = s.spin_count = 0;
  s.poll_addr = s.poll_count = 0;
  m68k_z80_guard_clear();
  // The frame, with the game code, the Z80 and the interrupts.
  g_machine_hooks.run_frame(hooks->line_fn, hooks->line_object, hooks->hd_hooks);
  // The tick's sound, into the caller's buffers or the tick's own.
  if (audio && audio->fm && audio->psg)
    g_machine_hooks.audio_render_frame(audio->fm, audio->fm_capacity, audio->fm_count, audio->psg, audio->psg_capacity,
                                       audio->psg_count);
  else
    g_machine_hooks.audio_render_frame(g_own_fm, kTickFmFrames, nullptr, g_own_psg, kTickPsgSamples, nullptr);
  // The caller's post-tick work may stop the run; the bus-cycle count restarts.
  if (hooks->post_tick && hooks->post_tick(hooks->user) == 0) return 0;
  s.bus_cycles = 0;
  // Frame log line, frame counter, the evidence recorder's tick.
  env_frame_log_line();
  ++s.frame_counter;
  g_machine_hooks.evidence_tick();
  // End-of-tick checks of the scheduler, then the tick counter.
  sched_end_of_tick();
  ++g_runner_tick_counter;
  // The replay's per-tick state hashes.
  g_machine_hooks.replay_check_hashes();
  return 1;
}
