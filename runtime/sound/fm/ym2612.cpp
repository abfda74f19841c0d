// YM2612 ports, register decoding, reset and saved state.
#include "sound/fm/ym2612.h"

#include <algorithm>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "sound/fm/ym2612_tables.h"

namespace {

// Turns port writes into chip state, drives sample generation block by block, and saves or
// restores that state as bytes. A write first latches an address, then a data write decodes into
// fields of state_; frequency changes only set stale bits, and the next run recomputes the cached
// key codes and increments. generate() seeds the sums with the DAC and the ladder offsets, lets
// run_block add the channels, then scales. Saving and restoring share one field walk, and values
// outside state_ that derive from it are rebuilt after a load.
constexpr uint8_t kEgRelease = 3;

// Operator slot (register offset / 4) of key-on bits 4..7 (OP1, OP2, OP3, OP4).
constexpr std::array<uint8_t, 4> kKeyBitSlot = {0, 2, 1, 3};
// Channel-3 supplementary frequency slot of registers $A8, $A9, $AA (OP3, OP1, OP2).
constexpr std::array<uint8_t, 3> kCh3RegSlot = {1, 0, 2};

// n mixed sums scaled to the output range, v x 8,192 / 390 truncated, into left/right of the frames.
void scale_frames(const int32_t* l, const int32_t* r, Ym2612Frame* out, uint32_t n) {
  // The vector stores below write two frames as four packed 32-bit values, so a frame must stay
  // exactly two of them.
  static_assert(sizeof(Ym2612Frame) == 8);
  uint32_t i = 0;
#if defined(__x86_64__)
  // Four frames a step: |v| x 4,096 / 195 as |v| x 22,025,474 / 2^20 (= ceil(2^32 / 195); exact while
  // |v| x 134 < 2^20), the sign put back. Sums past that range (a chip sums far less) take the division.
  constexpr int32_t kExactBelow = 7825;
  const __m128i magic = _mm_set1_epi32(22025474), limit = _mm_set1_epi32(kExactBelow - 1);
  const auto scale = [&](__m128i v) {
    // s is 0 or -1, so (v ^ s) - s gives |v|; the same step at the end puts the sign back. For
    // -100, 100 scales to 2100 and returns as -2100, matching the truncating division.
    const __m128i s = _mm_srai_epi32(v, 31), a = _mm_sub_epi32(_mm_xor_si128(v, s), s);
    // The multiply reads lanes 0 and 2 and gives 64-bit products; the next line moves lanes 1 and
    // 3 down for the same treatment.
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(a, magic), 20);
    const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), magic), 20);
    const __m128i q = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
    return _mm_sub_epi32(_mm_xor_si128(q, s), s);
  };
  const auto wide = [&](__m128i v) {  // |v| past the exact range (the most negative value too)
    const __m128i s = _mm_srai_epi32(v, 31), a = _mm_sub_epi32(_mm_xor_si128(v, s), s);
    // The most negative value has no positive counterpart and stays negative after the absolute
    // step, so the second test catches it.
    return _mm_or_si128(_mm_cmpgt_epi32(a, limit), _mm_cmplt_epi32(a, _mm_setzero_si128()));
  };
  for (; i + 4 <= n; i += 4) {
    const __m128i vl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + i));
    const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
    // One wide lane ends the vector loop with i unmoved, so the scalar loop redoes these four
    // frames and finishes the rest.
    if (_mm_movemask_epi8(_mm_or_si128(wide(vl), wide(vr)))) break;
    const __m128i sl = scale(vl), sr = scale(vr);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi32(sl, sr));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 2), _mm_unpackhi_epi32(sl, sr));
  }
#endif
  for (; i < n; ++i) out[i] = {l[i] * 8192 / 390, r[i] * 8192 / 390};
}

}  // namespace

// Takes its own copy of the bytes, so the caller's buffer may go away once this returns.
Ym2612StateStream::Ym2612StateStream(const uint8_t* data, size_t size) : bytes_(data, data + size), saving_(false) {}

// One routine serves both directions, low byte first (0x1234 is stored as 34 12). When saving, v
// is put together again from its own bytes and keeps its value.
void Ym2612StateStream::io16(uint16_t& v) {
  uint8_t lo = static_cast<uint8_t>(v), hi = static_cast<uint8_t>(v >> 8);
  io8(lo);
  io8(hi);
  v = static_cast<uint16_t>(lo | (hi << 8));
}

void Ym2612StateStream::io32(uint32_t& v) {
  uint16_t lo = static_cast<uint16_t>(v), hi = static_cast<uint16_t>(v >> 16);
  io16(lo);
  io16(hi);
  v = static_cast<uint32_t>(lo) | (static_cast<uint32_t>(hi) << 16);
}

Ym2612::Ym2612(Ym2612Interface& iface) : iface_(iface) {
  ym2612_tables();
  reset();
}

// The active-channel mask and the prescale lie outside state_ and so survive a reset.
void Ym2612::reset() {
  const uint16_t latch = state_.address_latch;
  const uint16_t dac = state_.dac_data;
  const uint8_t dac_on = state_.dac_enable;
  state_ = Ym2612State{};
  state_.address_latch = latch;
  state_.dac_data = dac;
  state_.dac_enable = dac_on;
  // The raw register copy was just cleared, so this bit is put back to agree with the DAC enable
  // that was kept.
  state_.regs[0x2B] = static_cast<uint8_t>(dac_on ? 0x80 : 0);
  for (uint32_t ch = 0; ch < 6; ++ch) {
    Ym2612Channel& c = state_.channels[ch];
    c.pan = 0xC0;  // hardware: both outputs on after reset
    state_.regs[(ch >= 3 ? 0x100 : 0) + 0xB4 + ch % 3] = 0xC0;
    for (Ym2612Operator& op : c.ops) {
      // A zeroed operator would be in attack at full loudness; released at 0x3FF it counts as
      // ended, and the channel takes the short path in run_channel.
      op.eg_state = kEgRelease;
      op.attenuation = 0x3FF;
    }
  }
  outputs_ = {};
  // The key codes and increments cached from the old registers no longer match the cleared state.
  frequency_changed(kAllChannels);
}

// A data write through the other part's port is dropped without setting busy: after port 0 latches
// 0xA4, data on port 3 does nothing.
void Ym2612::write(uint32_t port, uint8_t data) {
  port &= 3;
  if ((port & 1) == 0) {
    state_.address_latch = static_cast<uint16_t>(data | ((port & 2) ? 0x100 : 0));
    return;
  }
  const bool part2 = (port & 2) != 0;
  if (((state_.address_latch & 0x100) != 0) != part2) return;
  write_register(state_.address_latch, data);
  iface_.ym_busy_set(32);
}

// Must mirror the decoding in write() and write_register(). It compares with the present state, so
// it has to be asked before the write is made.
bool Ym2612::write_changes_output(uint32_t port, uint8_t data) const {
  port &= 3;
  if ((port & 1) == 0) return false;  // the address latch only
  const bool part2 = (port & 2) != 0;
  if (((state_.address_latch & 0x100) != 0) != part2) return false;  // ignored
  const uint32_t r = state_.address_latch & 0xFF;
  // Channel and operator registers count as changing even when the value written is the one
  // already held.
  if (r >= 0x30) return true;
  if (part2) return false;  // part II has no global registers
  if (r >= 0x24 && r <= 0x26) return false;
  if (r == 0x27) return ((data >> 6) & 3) != state_.ch3_mode;
  return true;
}

void Ym2612::write_register(uint32_t reg, uint8_t data) {
  // The raw byte is kept even for registers the decoding below ignores.
  state_.regs[reg & 0x1FF] = data;
  const uint32_t r = reg & 0xFF;
  const bool part2 = (reg & 0x100) != 0;
  if (r < 0x30) {
    if (part2) return;  // part II has no global registers
    switch (r) {
      case 0x22:
        state_.lfo_enable = (data >> 3) & 1;
        state_.lfo_rate = data & 7;
        // Switching the LFO off rewinds it, so enabling it again starts from step 0.
        if (!state_.lfo_enable) {
          state_.lfo_step = 0;
          state_.lfo_divider = 0;
        }
        break;
      case 0x24:
      case 0x25:
      case 0x26: iface_.ym_timer_written(r, data); break;
      case 0x27:
        state_.ch3_mode = (data >> 6) & 3;
        // The mode decides whether three operators of channel 3 (index 2) use their own
        // frequencies, so its key codes and increments both go stale.
        frequency_changed(1u << 2);
        iface_.ym_timer_written(r, data);
        break;
      case 0x28: key_on_off(data); break;
      // Flipping bit 7 makes the unsigned byte signed: 0x80 gives 0, and 0x00 gives 0x100, which
      // dac_value() reads as -256. Bit 0 belongs to $2C and is preserved.
      case 0x2A: state_.dac_data = static_cast<uint16_t>((state_.dac_data & 1) | ((data ^ 0x80) << 1)); break;
      case 0x2B: state_.dac_enable = (data >> 7) & 1; break;
      case 0x2C: state_.dac_data = static_cast<uint16_t>((state_.dac_data & 0x1FE) | ((data >> 3) & 1)); break;
      default: break;
    }
    return;
  }
  const uint32_t sub = r & 3;
  if (sub == 3) return;  // no channel 4/7 in the register map
  const uint32_t ch = sub + (part2 ? 3 : 0);
  Ym2612Channel& c = state_.channels[ch];
  if (r < 0xA0) {
    // The slot is the register offset over four: $34 gives slot 1, which is S3 rather than S2.
    Ym2612Operator& op = c.ops[(r >> 2) & 3];
    switch (r & 0xF0) {
      case 0x30:
        op.dt = (data >> 4) & 7;
        op.mul = data & 15;
        // Detune and multiple enter the increment but not the key code, so just the increments go
        // stale.
        inc_stale_ |= 1u << ch;
        break;
      // Level and rate fields need no stale bit: each live run reloads the levels and the envelope
      // skip masks when it starts.
      case 0x40: op.tl = data & 0x7F; break;
      case 0x50:
        op.ks = data >> 6;
        op.ar = data & 0x1F;
        break;
      case 0x60:
        op.am = data >> 7;
        op.d1r = data & 0x1F;
        break;
      case 0x70: op.d2r = data & 0x1F; break;
      case 0x80:
        op.sl = data >> 4;
        op.rr = data & 15;
        break;
      case 0x90: op.ssg = data & 15; break;
      default: break;
    }
    return;
  }
  switch (r & 0xFC) {
    case 0xA0:
      // The latched high byte takes effect here, so $A4 must be written before $A0. With $A4 =
      // 0x22 and $A0 = 0x69, fnum becomes 0x269 and block 4.
      c.fnum = static_cast<uint16_t>(((c.fnum_hi_latch & 7) << 8) | data);
      c.block = (c.fnum_hi_latch >> 3) & 7;
      frequency_changed(1u << ch);
      break;
    case 0xA4: c.fnum_hi_latch = data & 0x3F; break;
    case 0xA8:
      if (!part2) {
        const uint32_t slot = kCh3RegSlot[sub];
        // All three supplementary frequencies share one high latch, so its last value applies to
        // whichever low byte is written next.
        state_.ch3_fnum[slot] = static_cast<uint16_t>(((state_.ch3_hi_latch & 7) << 8) | data);
        state_.ch3_block[slot] = (state_.ch3_hi_latch >> 3) & 7;
        frequency_changed(1u << 2);
      }
      break;
    case 0xAC:
      if (!part2) state_.ch3_hi_latch = data & 0x3F;
      break;
    case 0xB0:
      c.fb = (data >> 3) & 7;
      c.alg = data & 7;
      break;
    case 0xB4:
      c.pan = data & 0xC0;
      c.ams = (data >> 4) & 3;
      c.pms = data & 7;
      // The cached increments are checked against the PM wave value, not the depth; without this
      // bit a new pms at an unchanged wave would go unnoticed.
      inc_stale_ |= 1u << ch;
      break;
    default: break;
  }
}

// Bit 2 picks the upper three channels: 0xF5 keys all four operators of channel index 4. Index 3
// in the low bits names no channel and is ignored.
void Ym2612::key_on_off(uint8_t data) {
  const uint32_t sub = data & 3;
  if (sub == 3) return;
  const uint32_t ch = sub + ((data & 4) ? 3 : 0);
  // key_operator acts on a change of key state alone, so repeating a key-on for a held operator
  // does not restart its phase.
  for (uint32_t bit = 0; bit < 4; ++bit) key_operator(ch, kKeyBitSlot[bit], (data >> (4 + bit)) & 1);
}

int32_t Ym2612::dac_value() const {
  const int32_t d = state_.dac_data & 0x1FF;
  return d >= 0x100 ? d - 0x200 : d;
}

Ym2612Frame Ym2612::channel_output(uint32_t channel) const {
  return channel < 6 ? outputs_[channel] : Ym2612Frame{0, 0};
}

// The DAC value and pan are constant within a call, so register writes have to fall between calls
// to land at the right sample.
void Ym2612::generate(Ym2612Frame* out, uint32_t count) {
  const auto ladder = [](int32_t v) { return v < 0 ? v - 3 : v + 4; };  // hardware: DAC crossover offsets
  int32_t l[kBlock], r[kBlock];
  while (count > 0) {
    const uint32_t n = count < kBlock ? count : kBlock;
    // The DAC in place of channel 6; a side its pan bit leaves out gets the ladder offset of a zero.
    int32_t dac_l = 0, dac_r = 0;
    uint32_t mix = active_mask_;
    if (state_.dac_enable) {
      const int32_t v = ladder(dac_value());
      const uint8_t pan = state_.channels[5].pan;
      dac_l = (pan & 0x80) ? v : 4;
      dac_r = (pan & 0x40) ? v : 4;
      // This takes channel 6 out of the sum only; run_block still advances its phases, envelopes
      // and feedback.
      mix &= 0x1F;
    }
    // Each mixed channel adds its output's ladder offset less the +4 of a zero, which the start holds.
    const int32_t zeros = 4 * __builtin_popcount(mix);
    for (uint32_t i = 0; i < n; ++i) {
      l[i] = dac_l + zeros;
      r[i] = dac_r + zeros;
    }
    run_block(n, l, r, mix);
    scale_frames(l, r, out, n);
    out += n;
    count -= n;
  }
}

// Saved state -------------------------------------------------------------------------------------

namespace {

// Saving straight into a buffer, in the stream's byte order.
struct ByteWriter {
  // Offers the same io8/io16/io32 calls as the stream, so io_state can drive either. It moves
  // forward without a bounds check; the caller provides the room.
  uint8_t* p;
  void io8(uint8_t& v) { *p++ = v; }
  void io16(uint16_t& v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p += 2;
  }
  void io32(uint32_t& v) {
    for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
    p += 4;
  }
};

}  // namespace

// The order of these calls is the saved format, for writing and reading alike. Adding, removing or
// moving a field changes the bytes, so kStateVersion has to change with it.
template <class Stream>
bool Ym2612::io_state(Stream& s, Ym2612State& st) {
  s.io16(st.address_latch);
  s.io16(st.dac_data);
  s.io8(st.dac_enable);
  // When saving, this writes the current version; when restoring, the byte read replaces it and is
  // compared at the end, after st has already been filled.
  uint8_t version = kStateVersion;
  s.io8(version);
  for (uint8_t& b : st.regs) s.io8(b);
  s.io8(st.lfo_enable);
  s.io8(st.lfo_rate);
  s.io8(st.lfo_step);
  s.io8(st.lfo_divider);
  s.io8(st.ch3_mode);
  for (uint16_t& f : st.ch3_fnum) s.io16(f);
  for (uint8_t& b : st.ch3_block) s.io8(b);
  s.io8(st.ch3_hi_latch);
  s.io32(st.eg_counter);
  s.io8(st.eg_subdivider);
  for (Ym2612Channel& c : st.channels) {
    s.io16(c.fnum);
    s.io8(c.block);
    s.io8(c.fnum_hi_latch);
    s.io8(c.fb);
    s.io8(c.alg);
    s.io8(c.pan);
    s.io8(c.ams);
    s.io8(c.pms);
    for (int16_t& v : c.op1_out) {
      // The signed value passes through an unsigned copy so its 16 bits survive unchanged both
      // ways.
      uint16_t u = static_cast<uint16_t>(v);
      s.io16(u);
      v = static_cast<int16_t>(u);
    }
    uint16_t u = static_cast<uint16_t>(c.output);
    s.io16(u);
    c.output = static_cast<int16_t>(u);
    for (Ym2612Operator& op : c.ops) {
      for (uint8_t* f : {&op.dt, &op.mul, &op.tl, &op.ks, &op.ar, &op.am, &op.d1r, &op.d2r, &op.sl, &op.rr, &op.ssg,
                         &op.key, &op.eg_state, &op.ssg_invert})
        s.io8(*f);
      s.io16(op.attenuation);
      s.io32(op.phase);
    }
  }
  return version == kStateVersion;
}

namespace {

// The same 14-bit limits to which the synthesis clamps a channel sum.
bool in14(int16_t v) { return v >= -8192 && v <= 8191; }
int16_t clamp14(int16_t v) { return std::clamp<int16_t>(v, -8192, 8191); }

}  // namespace

// The ranges protect later arithmetic and table lookups. A subdivider above 2, for example, would
// make run_block's first envelope position, 2 - eg_subdivider, wrap around.
bool Ym2612::state_valid(const Ym2612State& st) {
  if (st.address_latch > 0x1FF || st.dac_data > 0x1FF || st.dac_enable > 1) return false;
  if (st.lfo_enable > 1 || st.lfo_rate > 7 || st.lfo_step > 127 || st.lfo_divider >= 108) return false;
  if (st.ch3_mode > 3 || st.eg_counter > 0xFFF || st.eg_subdivider > 2) return false;
  for (int i = 0; i < 3; ++i)
    if (st.ch3_fnum[i] > 0x7FF || st.ch3_block[i] > 7) return false;
  for (const Ym2612Channel& c : st.channels) {
    if (c.fnum > 0x7FF || c.block > 7 || c.fb > 7 || c.alg > 7 || (c.pan & 0x3F) || c.ams > 3 || c.pms > 7)
      return false;
    if (!in14(c.op1_out[0]) || !in14(c.op1_out[1]) || !in14(c.output)) return false;
    for (const Ym2612Operator& op : c.ops) {
      if (op.dt > 7 || op.mul > 15 || op.tl > 127 || op.ks > 3 || op.ar > 31 || op.am > 1 || op.d1r > 31 ||
          op.d2r > 31 || op.sl > 15 || op.rr > 15 || op.ssg > 15 || op.key > 1 || op.eg_state > 3 ||
          op.ssg_invert > 3 || op.attenuation > 0x3FF || op.phase > 0xFFFFF)
        return false;
    }
  }
  return true;
}

// Brings fields into the limits state_valid() checks; keep the two in step.
void Ym2612::state_mask(Ym2612State& st) {
  st.address_latch &= 0x1FF;
  st.dac_data &= 0x1FF;
  st.dac_enable &= 1;
  st.lfo_enable &= 1;
  st.lfo_rate &= 7;
  st.lfo_step &= 127;
  // The limit is not a power of two, so a mask cannot enforce it; a value out of range restarts at
  // 0.
  if (st.lfo_divider >= 108) st.lfo_divider = 0;
  st.ch3_mode &= 3;
  st.eg_counter &= 0xFFF;
  if (st.eg_subdivider > 2) st.eg_subdivider = 0;
  for (int i = 0; i < 3; ++i) {
    st.ch3_fnum[i] &= 0x7FF;
    st.ch3_block[i] &= 7;
  }
  for (Ym2612Channel& c : st.channels) {
    c.fnum &= 0x7FF;
    c.block &= 7;
    c.fb &= 7;
    c.alg &= 7;
    c.pan &= 0xC0;
    c.ams &= 3;
    c.pms &= 7;
    // Clamped rather than masked: these are signed samples, and cutting bits could turn a loud
    // positive value into an unrelated one.
    c.op1_out[0] = clamp14(c.op1_out[0]);
    c.op1_out[1] = clamp14(c.op1_out[1]);
    c.output = clamp14(c.output);
    for (Ym2612Operator& op : c.ops) {
      op.dt &= 7;
      op.mul &= 15;
      op.tl &= 127;
      op.ks &= 3;
      op.ar &= 31;
      op.am &= 1;
      op.d1r &= 31;
      op.d2r &= 31;
      op.sl &= 15;
      op.rr &= 15;
      op.ssg &= 15;
      op.key &= 1;
      op.eg_state &= 3;
      op.ssg_invert &= 3;
      op.attenuation &= 0x3FF;
      op.phase &= 0xFFFFF;
    }
  }
}

void Ym2612::save_restore(Ym2612StateStream& stream) {
  if (stream.saving()) {
    io_state(stream, state_);
    return;
  }
  // Restoring works on a copy, so state_ receives its fields only after they are masked.
  Ym2612State st = state_;
  io_state(stream, st);
  state_mask(st);
  state_ = st;
  refresh_outputs();
}

std::vector<uint8_t> Ym2612::save_state() const {
  Ym2612StateStream s;
  // io_state takes its fields by non-const reference, so a const save needs a copy.
  Ym2612State copy = state_;
  io_state(s, copy);
  return s.bytes();
}

void Ym2612::save_to(uint8_t* dst) const {
  ByteWriter w{dst};
  Ym2612State copy = state_;  // io_state also normalises what it visits
  io_state(w, copy);
}

size_t Ym2612::state_size() {
  // Measured once by saving a zeroed state, so the size follows io_state without a constant to
  // maintain.
  static const size_t size = [] {
    Ym2612StateStream s;
    Ym2612State st{};
    io_state(s, st);
    return s.bytes().size();
  }();
  return size;
}

bool Ym2612::load_state(const uint8_t* data, size_t size) {
  if (!data || size != state_size()) return false;
  Ym2612StateStream s(data, size);
  Ym2612State st = state_;
  // Both checks run on the copy, so a refused load leaves the running chip as it was.
  if (!io_state(s, st) || !state_valid(st)) return false;
  state_ = st;
  refresh_outputs();
  return true;
}

void Ym2612::refresh_outputs() {
  frequency_changed(kAllChannels);
  for (uint32_t ch = 0; ch < 6; ++ch) {
    const Ym2612Channel& c = state_.channels[ch];
    // Narrows the 14-bit output to 9 bits: -8192 becomes -256 and 8191 becomes 255. This lets
    // channel_output() answer right after a load, before another sample is clocked.
    const int32_t v = c.output >> 5;
    outputs_[ch] = {(c.pan & 0x80) ? v : 0, (c.pan & 0x40) ? v : 0};
  }
}
