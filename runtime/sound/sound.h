// Sound, public contents: what the layers above use of the sound chips and their output.
//   audio_events.h          the queue of time-stamped sound-chip writes (saved with the machine)
//   audio_synth.h           synthesis of one tick, reset, the filter switch
//   audio_delivery.h        delivery of a tick to the host: volume, WAV capture, delivery figures
//   audio_device.h          the SDL audio device; rate_bridge.h the figures of its rate-control bridge
//   fm_stage_shadow.h       the FM shadow (the program reads whether it is armed)
// Declared here: the Z80's power-on, reset release and run loop (the machine hooks drive them), and the save-file
// blocks, rollback sections and state hashes of the played FM stage and of the PSG. The rest of the folder (the
// chip cores fm/, psg/, z80/, the FM and PSG stages) is private to sound.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/core.h"
#include "sound/audio_delivery.h"
#include "sound/audio_device.h"
#include "sound/audio_events.h"
#include "sound/audio_synth.h"
#include "sound/fm_stage_shadow.h"
#include "sound/rate_bridge.h"

// ---- Z80 (z80/) ----
// Power-on register values (handlers are installed by the caller).
void z80_power_on(Z80Cpu* cpu);
// Reset line released after having been asserted: PC 0, interrupts off, mode 0.
void z80_reset_release(Z80Cpu* cpu);
// Runs the Z80 from start to at least target cycles of the line; returns the cycle reached. On the board's own
// handlers a polling loop that repeats itself exactly is recorded once and then replayed a line at a time.
uint32_t z80_run_until(Z80Cpu* cpu, uint32_t start, uint32_t target);

// ---- the played FM stage (fm_stage.cpp) ----
bool fm_state_write(std::FILE* file);
bool fm_state_read(std::FILE* file);
// The "fm" rollback section: size when buffer is null, 0 when the capacity is short, else bytes written.
size_t fm_section_save(uint8_t* buffer, size_t capacity);
bool fm_section_load(const uint8_t* buffer, size_t size);
uint64_t fm_state_hash();

// ---- the PSG (psg/psg_device.cpp) ----
struct PsgDevice;
// The one PSG of the machine (kind 0 at the master clock), created on first use; aborts when it cannot be made.
PsgDevice* psg_shared_device();
// Every operation accepts a null device and then does nothing and returns 0.
void psg_write(PsgDevice* dev, uint8_t byte);
int psg_save(PsgDevice* dev, FILE* file);
int psg_load(PsgDevice* dev, FILE* file);
size_t psg_serialize(PsgDevice* dev, uint8_t* dst, size_t capacity);  // null dst: the size needed
int psg_deserialize(PsgDevice* dev, const uint8_t* src, size_t length);
uint64_t psg_hash(PsgDevice* dev);
