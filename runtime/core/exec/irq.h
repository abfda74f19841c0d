// Interrupt entry: the VBlank (level 6) and HBlank (level 4) handlers run as nested calls on the scheduler,
// with the 68000 and the stack window below $FFFF70 put back afterwards; masked requests stay pending.
#pragma once
#include <cstdint>

#include "core/core.h"

constexpr uint32_t kIrqStackTop = 0xFFFF70;    // A7 of a handler
constexpr uint32_t kIrqSavedRamBase = 0xFE70;  // work RAM $FFFE70-$FFFF6F is put back after a handler
constexpr uint32_t kIrqSavedRamSize = 256;
constexpr uint32_t kVblankSlot = 0xFFFBF0;  // the game's RAM jump slots
constexpr uint32_t kHblankSlot = 0xFFFBF6;
constexpr uint32_t kVblankVector = 0x000078;  // exception vectors (interpreter-driven game)
constexpr uint32_t kHblankVector = 0x000070;

// Runs the level-6 handler now on the scheduler.
void m68k_vblank_enter();
// Runs a handler inside the game fiber (interpreter driver's VBlank wait with GENESIS_INTERLEAVE_IRQ).
void m68k_irq_enter_deferred(int level);

// GENESIS_INTERLEAVE_IRQ, read at the first level-6 request. Tests: -1 environment, 0/1 forced.
bool m68k_irq_interleave();
void m68k_irq_interleave_override(int value);
