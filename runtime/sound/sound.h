// Sound, public contents: the Z80, the audio event queue, synthesis of a tick, the FM stage and its shadow, the PSG
// device, delivery to the host and the audio device.
#pragma once

#include "sound/audio_delivery.h"
#include "sound/audio_device.h"
#include "sound/audio_events.h"
#include "sound/audio_synth.h"
#include "sound/fm_stage.h"
#include "sound/fm_stage_shadow.h"
#include "sound/psg/psg_device.h"
#include "sound/z80/z80.h"
