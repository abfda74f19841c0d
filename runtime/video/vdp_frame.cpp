// Video frame loop: 262 scanlines that pace the 68000 slices, the Z80, the interrupts and the line output.
#include "video/vdp_frame.h"

#include "base/base.h"
#include "core/core.h"
#include "video/vdp_render.h"

// Steps the machine through one video frame a scanline at a time, sharing state through g_machine
// and g_frame_clock. Each scanline first settles the VDP counters and flags, then runs the 68000
// and the Z80, and only then raises its interrupts. Active scanlines are queued as a consecutive
// run and drawn either at once or later as a batch. A drawn line travels in a VdpLineRecord that
// renders and converts on demand, so a consumer wanting only colour indices skips the ARGB pass.
VdpFrameStats g_vdp_frame_stats;
uint32_t g_vdp_lines_run;

namespace {

uint8_t g_index_buffer[kLineBufferSize];
uint32_t g_argb_buffer[kLineBufferSize];

// A run that overshoots the line hands the excess on as the next line's starting point: ending 5
// cycles past the line's length makes the next slice start at 5.
void z80_line_slice(BusBlock& b) {
  const SampledPhaseScope timed(kPhaseZ80);
  if (b.z80_reset_released && !b.z80_busreq) {
    if (b.z80_reset_edge) {
      // The edge is cleared only here, so a release made while the bus is requested stays pending
      // until the Z80 can run.
      g_machine_hooks.z80_reset_release(&b.z80);
      b.z80_reset_edge = 0;
    }
    const uint32_t end = bus_z80_run_until(&b.z80, b.z80_line_carry, kZ80CyclesPerLine);
    b.z80_line_carry = end > kZ80CyclesPerLine ? end - kZ80CyclesPerLine : 0;
  } else {
    // A held Z80 carries nothing into the next line.
    b.z80_line_carry = 0;
  }
  g_frame_clock.z80_line_cycles = kZ80CyclesPerLine;
  g_frame_clock.z80_line_master = kZ80CyclesPerLine * 15;
}

void output_line(VdpState& vdp, uint32_t line, VdpLineFn fn, void* object, const HdLineHooks* hooks) {
  VdpLineRecord rec{&vdp, line, 0, false, false, g_index_buffer, g_argb_buffer};
  // The hook gets the record unrendered and must call vdp_finish_line or vdp_line_argb itself to
  // obtain pixels.
  if (hooks && hooks->mode && hooks->mode(hooks->user) != 0 && hooks->line) {
    hooks->line(hooks->user, &rec);
    return;
  }
  // Only this output function guarantees that object is a VdpLineSink; with another fn the cast
  // would be invalid.
  if (fn == vdp_output_forward && object) {
    const auto* sink = static_cast<const VdpLineSink*>(object);
    if (sink->line_indexed) {
      // Rendering comes first because it sets rec.len, which accepts_indexed is asked about. If
      // the sink refuses, the ARGB path below reuses these indices.
      vdp_finish_line(&rec);
      if (!sink->accepts_indexed || sink->accepts_indexed(sink->user, line, rec.len) != 0) {
        sink->line_indexed(sink->user, line, rec.index_buffer, rec.len, g_vdp_side.line_palette);
        return;
      }
    }
  }
  const uint32_t* argb = vdp_line_argb(&rec);
  fn(object, line, argb, rec.len);
}

void render_scanline(VdpState& vdp, uint32_t s, VdpLineFn fn, void* object, const HdLineHooks* hooks) {
  const SampledPhaseScope timed(kPhaseLines);
  if (!fn) {
    // Sprite status only, for each output line the scanline would produce.
    if (vdp_display_enabled(vdp)) {
      const uint32_t width = vdp_width(vdp);
      if (vdp_interlace_double(vdp)) {
        vdp_sprite_line(&vdp, 2 * s, width, 0);
        vdp_sprite_line(&vdp, 2 * s + 1, width, 0);
      } else {
        vdp_sprite_line(&vdp, s, width, 0);
      }
    }
    return;
  }
  // Interlace mode 2 (reg 12 LSM1 and LSM0): two output lines per scanline.
  if (vdp_interlace_double(vdp)) {
    output_line(vdp, 2 * s, fn, object, hooks);
    output_line(vdp, 2 * s + 1, fn, object, hooks);
    g_vdp_frame_stats.lines_rendered += 2;
  } else {
    output_line(vdp, s, fn, object, hooks);
    ++g_vdp_frame_stats.lines_rendered;
  }
}

// The waiting scanlines [first, first + g_vdp_lines_waiting) and the frame's output for them.
struct WaitingLines {
  uint32_t first;
  VdpLineFn fn;
  void* object;
  const HdLineHooks* hooks;
};
WaitingLines g_waiting;

}  // namespace

uint32_t g_vdp_lines_waiting;
bool g_vdp_lines_batched = true;

void vdp_render_waiting_lines() {
  const uint32_t first = g_waiting.first, end = first + g_vdp_lines_waiting;
  // Cleared before drawing, so a nested call finds an empty range and draws nothing twice.
  g_vdp_lines_waiting = 0;
  for (uint32_t s = first; s < end; ++s)
    render_scanline(g_machine.vdp, s, g_waiting.fn, g_waiting.object, g_waiting.hooks);
}

void vdp_finish_line(VdpLineRecord* r) {
  if (r->rendered) return;
  r->len = vdp_render_line(r->vdp, r->line, r->index_buffer);
  r->rendered = true;
}

const uint32_t* vdp_line_argb(VdpLineRecord* r) {
  if (!r->converted) {
    vdp_finish_line(r);
    // Colours come from the palette as it stands now, not as it stood when the indices were
    // rendered.
    for (uint32_t i = 0; i < r->len; ++i) r->argb_buffer[i] = g_vdp_side.line_palette[r->index_buffer[i]];
    r->converted = true;
  }
  return r->argb_buffer;
}

void vdp_output_forward(void* sink, uint32_t line, const uint32_t* argb, uint32_t count) {
  const auto* s = static_cast<const VdpLineSink*>(sink);
  if (s && s->line_argb) s->line_argb(s->user, line, argb, count);
}

void vdp_run_frame(VdpLineFn fn, void* object, const HdLineHooks* hooks) {
  VdpState& vdp = g_machine.vdp;
  BusBlock& bus = g_machine.bus;
  const uint32_t rendered_lines = vdp_active_lines(vdp);
  static uint32_t runs;
  // Zero is skipped on wraparound because it marks that no frame is running.
  if (++runs == 0) runs = 1;
  g_vdp_lines_run = runs;
  for (uint32_t s = 0; s < kLinesPerFrame; ++s) {
    vdp.line = static_cast<uint16_t>(s);
    const uint32_t active = vdp_active_lines(vdp);
    bool hint = false, vint = false;
    if (s < active) {
      // An interval of 2 counts 2, 1, 0 and fires on every third active line; an interval of 0
      // fires on each one.
      if (vdp.hint_counter != 0) {
        --vdp.hint_counter;
      } else {
        vdp.hint_counter = vdp_hint_interval(vdp);
        hint = vdp_hint_enabled(vdp);
      }
    } else {
      // Reloading on every inactive line makes the next frame start from a full interval.
      vdp.hint_counter = vdp_hint_interval(vdp);
      if (s == active) {
        vdp.in_vblank = 1;
        vdp.vint_pending = 1;
        vint = vdp_vint_enabled(vdp);
      }
    }
    if (s == 0) vdp.in_vblank = 0;
    g_frame_clock.line = s;
    g_frame_clock.line_start = s * kMasterCyclesPerLine;
    g_frame_clock.z80_line_cycles = 0;
    g_frame_clock.z80_line_master = 0;

    // Both interrupt decisions are already made, so register writes during this slice cannot
    // change them for this line.
    sched_run_line_slice();
    m68k_irq_deliver_pending();
    z80_line_slice(bus);
    if (vint) {
      bus.z80.flags |= kZ80IrqPending;
      ++g_vdp_frame_stats.vint_requests;
      m68k_irq_raise(6);
    }
    if (s < rendered_lines) {
      // Only the first waiting line records the output; later ones just extend the count.
      if (g_vdp_lines_waiting == 0) g_waiting = {s, fn, object, hooks};
      ++g_vdp_lines_waiting;
      if (!g_vdp_lines_batched) vdp_render_waiting_lines();
    }
    if (hint) {
      ++g_vdp_frame_stats.hint_requests;
      m68k_irq_raise(4);
    }
    bus.line_clock += kMasterCyclesPerLine;
  }
  vdp_lines_sync();
  g_vdp_lines_run = 0;
  ++g_frame_clock.frame_count;
  ++g_vdp_frame_stats.frames;
}
