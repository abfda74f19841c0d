// Fills the machine's hook table: the calls the core and the video layer make up into the layers above them.
#include "app/app.h"
#include "core/core.h"
#include "diag/diag.h"
#include "host/host.h"
#include "persist/persist.h"
#include "recompiled/recompiled.h"
#include "sound/sound.h"
#include "video/video.h"

// Connects the lower layers to the video, sound, evidence, replay, persistence and recompiled-code
// functions by filling two global tables, one for the machine and one for diagnostics. Most
// entries are plain assignments, while small lambdas adapt a signature or read global state at the
// moment of the call. Code that goes through a hook therefore needs this function to have run
// first.
void app_install_machine_hooks() {
  MachineHooks& h = g_machine_hooks;
  h.vdp_control_write = vdp_control_write;
  h.vdp_data_write = vdp_data_write;
  h.vdp_data_read = vdp_data_read;
  h.vdp_data_peek = vdp_data_peek;
  h.vdp_status_read = vdp_status_read;
  h.vdp_status_peek = vdp_status_peek;
  h.vdp_hv_read = vdp_hv_read;
  h.vdp_reset = vdp_reset;
  // The palette is derived from the VDP state, so it is rebuilt from the state passed in.
  h.vdp_loaded = [](VdpState* vdp) { vdp_palette_rebuild(vdp); };

  h.run_frame = vdp_run_frame;
  h.hd_job_abandon = hd_job_abandon;
  h.present_pre_tick = present_pre_tick_reset;
  h.audio_render_frame = audio_render_frame;
  h.audio_predrc_dump = audio_predrc_dump;

  h.audio_event_push = audio_event_push;
  h.z80_run_until = z80_run_until;
  h.z80_power_on = z80_power_on;
  h.z80_reset_release = z80_reset_release;

  h.evidence_start = evidence_start;
  h.evidence_record = evidence_record;
  h.evidence_find = evidence_set_find;
  h.evidence_write = evidence_write_kind;
  h.evidence_tick = evidence_tick;
  h.replay_frame_input = replay_frame_input;
  h.replay_check_hashes = replay_check_hashes;
  g_input_script_written = replay_note_script_write;

  DiagHooks& d = g_diag_hooks;
  // Both layers have their own constant for this status; the build stops if the values drift
  // apart.
  static_assert(kDiagStateSaveWaiting == kStateSaveWaiting);
  d.state_file_write = state_file_write;
  d.state_file_save = state_file_save;
  d.state_file_read = state_file_read;
  d.state_file_load = state_file_load;
  d.state_file_error = state_file_error;
  d.rb_state_size = rb_state_size;
  d.rb_state_save = rb_state_save;
  d.rb_state_load = rb_state_load;
  d.rb_replay_hashes = rb_replay_hashes;
  d.sram_loaded_at_start = []() { return g_sram.loaded_at_start; };
  d.sram_mark_clean = []() { g_sram.dirty = false; };

  h.dispatch_table = recompiled_dispatch_table;
  h.resume_table = recompiled_resume_table;
  h.resume_run = recompiled_resume_run;
  h.rom_expected_size = kRomExpectedSize;
  h.rom_expected_crc32 = kRomExpectedCrc32;
  // Called here, so the table keeps the resulting hash and not the function.
  h.translation_hash = recompiled_translation_hash();

  // Null without a run context; otherwise the pointer belongs to the context's string and is valid
  // only while that string is unchanged.
  h.base_dir = []() -> const char* {
    const RunContext* ctx = runtime_context();
    return ctx ? ctx->base_dir.c_str() : nullptr;
  };
  // Read on each call, so a later change of the setting is seen without installing the hooks
  // again.
  h.integer_scale = []() -> int { return g_settings.integer_scale; };
  h.widescreen_setting = [](int* requested, int* cells) {
    *requested = g_settings.widescreen;
    *cells = g_settings.widescreen_cells;
  };
}
