// Calls from the machine up to the layers above it: the core reaching the VDP ports, the sound chips, the
// frame, the evidence recorder and the translated code; the video layer reaching the settings and the run's
// directory. The program fills the table at start-up (app_install_machine_hooks); the game fiber fills the
// entries of its own. Entries marked optional may stay null.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/bus/vdp_state.h"
#include "core/bus/z80_cpu.h"
#include "core/input_record.h"

struct DispatchEntry;
struct ResumeEntry;
struct HdLineHooks;
using VdpLineFn = void (*)(void* object, uint32_t line, const uint32_t* argb, uint32_t count);

struct MachineHooks {
  // VDP ports (video): the bus's reads and writes at $C00000-$C0000F; the peek forms have no side effects.
  void (*vdp_control_write)(VdpState* vdp, uint16_t word);
  void (*vdp_data_write)(VdpState* vdp, uint16_t word);
  uint16_t (*vdp_data_read)(VdpState* vdp);
  uint16_t (*vdp_data_peek)(const VdpState* vdp);
  uint16_t (*vdp_status_read)(VdpState* vdp);
  uint16_t (*vdp_status_peek)(const VdpState* vdp);
  uint16_t (*vdp_hv_read)(const VdpState* vdp);
  // Machine reset of the VDP block, and the rebuild of its derived caches after a load.
  void (*vdp_reset)(VdpState* vdp);
  void (*vdp_loaded)(VdpState* vdp);

  // The guest tick: the 262-line frame, the presentation's per-tick reset, the tick's sound.
  void (*run_frame)(VdpLineFn fn, void* object, const HdLineHooks* hd_hooks);
  void (*present_pre_tick)();
  void (*audio_render_frame)(int16_t* fm_out, uint64_t fm_capacity, uint64_t* fm_count_out, int16_t* psg_out,
                             uint64_t psg_capacity, uint64_t* psg_count_out);
  void (*audio_predrc_dump)();

  // Sound chips: a YM2612/PSG write with its master-cycle time, and the Z80.
  void (*audio_event_push)(uint32_t cycle, uint8_t port, uint8_t value);
  uint32_t (*z80_run_until)(Z80Cpu* cpu, uint32_t start, uint32_t target);
  void (*z80_power_on)(Z80Cpu* cpu);
  void (*z80_reset_release)(Z80Cpu* cpu);

  // Evidence recorder (diag). Kinds are the EvidenceKindId values.
  void (*evidence_start)(const char* directory, const uint8_t* rom, size_t length);  // directory may be null
  int (*evidence_record)(int kind, uint32_t address, const char* note);              // 1 when new
  int (*evidence_find)(int kind, uint32_t address);                                  // entry or -1
  void (*evidence_write)(int kind);  // background write of a kind whose set changed
  void (*evidence_tick)();
  // Feedback replay (diag): the tick's input recorded, or replaced by the report's under diagnosis (0 ends the
  // run); the tick's state hashes recorded or compared.
  int (*replay_frame_input)(InputRecord* record);
  void (*replay_check_hashes)();

  // The translated code of the bound image.
  const DispatchEntry* (*dispatch_table)(size_t* count);
  // Optional: the points where a loaded state goes on in translated code, and the run that goes on from one.
  const ResumeEntry* (*resume_table)(size_t* count);
  void (*resume_run)(uint32_t pc);
  uint32_t rom_expected_size;  // size of the bound image (default image size of the floor, SRAM placement)
  uint32_t rom_expected_crc32;  // and its CRC-32 (with the translation's hash, who made a save state)
  uint64_t translation_hash;    // recompiled_translation_hash()

  // Presentation (video): the run's user directory (null: none) and the display settings.
  const char* (*base_dir)();
  int (*integer_scale)();
  void (*widescreen_setting)(int* requested, int* cells);

  // Optional. Game fiber: the yield of a running 68000 (yield_reason already set), the stack check at a yield
  // point, the instruction watchdog of the interpreter.
  void (*yield)(uint32_t reason);
  void (*stack_check)(const char* label);
  void (*insn_watchdog)();
  // Optional: memory-write log of 68000 writes; the HD frame job dropped before a state load.
  void (*write_log)(uint32_t address, uint8_t value, uint32_t total_cycles);
  void (*hd_job_abandon)();
};
extern MachineHooks g_machine_hooks;

// Evidence kinds (rows of the recorder).
enum EvidenceKindId : int {
  kEvidenceDispatchMisses = 0,       // dispatch_misses
  kEvidenceFloorCoverage = 1,        // floor_coverage
  kEvidenceInteriorLabelMisses = 2,  // interior_label_misses
  kEvidenceFloorUnsafe = 3,          // floor_unsafe
  kEvidenceReturnMismatches = 4,     // return_mismatches
};
constexpr int kEvidenceKindCount = 5;
