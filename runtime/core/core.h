// The core, public contents: the machine records (68000 state, scheduling, work RAM and ROM area, the machine
// block with the VDP and bus records, the frame clock), the bus front-end and address decoder, execution (fibers,
// dispatch, floor, interrupts, the guest tick), the machine section, the crash report and the hook table through
// which the core calls the layers above it.
#pragma once

#include "core/bus/bus.h"
#include "core/bus/machine_state.h"
#include "core/bus/memory_map.h"
#include "core/bus/vdp_regs.h"
#include "core/bus/vdp_state.h"
#include "core/bus/z80_cpu.h"
#include "core/crash_report.h"
#include "core/exec/dispatch.h"
#include "core/exec/event_fiber.h"
#include "core/exec/fiber.h"
#include "core/exec/fiber_snapshot.h"
#include "core/exec/floor.h"
#include "core/exec/game_fiber.h"
#include "core/exec/irq.h"
#include "core/exec/runner_tick.h"
#include "core/exec/sched_slice.h"
#include "core/frame_clock.h"
#include "core/input_record.h"
#include "core/m68k/cpu_state.h"
#include "core/m68k/m68k_interp.h"
#include "core/machine_hooks.h"
