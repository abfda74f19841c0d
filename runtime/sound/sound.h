// Sound, public contents: what the layers above use of the sound chips and their output.
//   z80/z80.h               the Z80: power-on, reset release and the run loop the bus and the frame drive
//   audio_events.h          the queue of time-stamped sound-chip writes (saved with the machine)
//   audio_synth.h           synthesis of one tick, reset, the filter switch
//   fm_stage.h              the played YM2612 stage: save-file block, rollback section, state hash
//   fm_stage_shadow.h       the FM shadow (the program reads whether it is armed)
//   psg/psg_device.h        the PSG device: save, load and hash
//   audio_delivery.h        delivery of a tick to the host: volume, WAV capture, delivery figures
//   audio_device.h          the SDL audio device; rate_bridge.h the figures of its rate-control bridge
// The chip cores (fm/, psg/psg_core.h, z80/z80_core_ops.h, fm_stage_core.h) are private to sound.
#pragma once

#include "sound/audio_delivery.h"
#include "sound/audio_device.h"
#include "sound/audio_events.h"
#include "sound/audio_synth.h"
#include "sound/fm_stage.h"
#include "sound/fm_stage_shadow.h"
#include "sound/psg/psg_device.h"
#include "sound/rate_bridge.h"
#include "sound/z80/z80.h"
