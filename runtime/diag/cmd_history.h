// Frame history ring (the last 600 ticks), Z80 and VDP snapshots with their JSON forms, and the 8 work-RAM
// watchpoints of the command server.
#pragma once
#include <cstdint>

#include "diag/cmd_server.h"

constexpr uint32_t kHistoryFrames = 600;
constexpr int kWatchpointSlots = 8;

struct Z80Snapshot {
  uint8_t a, f, b, c, d, e, h, l;          // F in the Z80's own layout (S Z Y H X P/V N C from bit 7)
  uint8_t a2, f2, b2, c2, d2, e2, h2, l2;  // alternate set
  uint8_t ixh, ixl, iyh, iyl, i, r;
  uint16_t sp, pc;
  uint8_t iff, irq_pending;
  uint8_t ram[8192];
  uint8_t bus_requested, reset_held;
  uint16_t bank;  // 9 bits
};

struct VdpSnapshot {
  uint32_t plane_a, plane_b, window, sprite_table, hscroll;
  uint32_t access_addr;
  uint16_t access_code;
  uint8_t increment;
  uint8_t display, vint, hint, h40, v30, shadow_hl, bg_color, hint_int;
  uint8_t plane_w_shift, plane_h_mask;
  uint8_t hscroll_mask, vscroll_mode, in_vblank, dma, dma_mode;
  uint16_t dma_len;
  uint32_t dma_src;  // in words
  uint8_t vram[65536];
  uint16_t cram[64];
  uint16_t vsram[64];  // the chip's 40 entries and 24 zeros
};

struct WatchpointSlot {
  uint32_t address;  // as the client sent it; the byte watched is work RAM at address & $FFFF
  uint8_t last_value;
  uint8_t active;
};

// Snapshots of the live machine.
void cmd_history_z80(Z80Snapshot* out);
void cmd_history_vdp(VdpSnapshot* out);
// Latest captured frame number (0 before any capture).
uint32_t cmd_history_latest();
// Clears the watchpoint slots (the server opens).
void cmd_history_clear_watchpoints();
// Drops every captured frame and the watchpoints, as at start-up (tests that share one process).
void cmd_history_forget();
// Reports watched bytes that changed since the last look, as unsolicited lines.
void cmd_history_report_watchpoints();
// Answers a history, snapshot or watchpoint command; false when name is none of them.
bool cmd_history_run(const char* name, int id);
