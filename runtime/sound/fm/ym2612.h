// YM2612 (OPN2) chip core: takes register writes, produces samples. Timers, busy flag and IRQ live in the bus.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Board hooks the chip calls. The defaults do nothing; a board derives and overrides what it needs.
class Ym2612Interface {
 public:
  virtual ~Ym2612Interface() = default;
  virtual void ym_busy_set(uint32_t /*chip_clocks*/) {}                 // after every data write
  virtual void ym_timer_written(uint32_t /*reg*/, uint8_t /*data*/) {}  // $24-$27 written (timers: the bus)
};

// One stereo frame of the chip.
struct Ym2612Frame {
  int32_t left;
  int32_t right;
};

// Saved-state byte stream: written in order, or read back in the same order; reads past the end give zero.
class Ym2612StateStream {
 public:
  Ym2612StateStream() { bytes_.reserve(1024); }         // saving: appends to bytes()
  Ym2612StateStream(const uint8_t* data, size_t size);  // restoring
  bool saving() const { return saving_; }
  void put8(uint8_t v) { bytes_.push_back(v); }
  uint8_t get8() { return pos_ < bytes_.size() ? bytes_[pos_++] : (++pos_, 0); }
  void io8(uint8_t& v) {
    if (saving_)
      put8(v);
    else
      v = get8();
  }
  void io16(uint16_t& v);
  void io32(uint32_t& v);
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t position() const { return pos_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
  bool saving_ = true;
};

// Per-operator state (saved). Register fields as the manual names them.
struct Ym2612Operator {
  uint8_t dt;            // $30 bits 4-6 detune
  uint8_t mul;           // $30 bits 0-3 multiple
  uint8_t tl;            // $40 bits 0-6 total level (0.75 dB steps)
  uint8_t ks;            // $50 bits 6-7 key scale
  uint8_t ar;            // $50 bits 0-4 attack rate
  uint8_t am;            // $60 bit 7 amplitude modulation on
  uint8_t d1r;           // $60 bits 0-4 first decay rate
  uint8_t d2r;           // $70 bits 0-4 second decay rate
  uint8_t sl;            // $80 bits 4-7 sustain level
  uint8_t rr;            // $80 bits 0-3 release rate
  uint8_t ssg;           // $90 bits 0-3 SSG-EG mode (bit 3 enable)
  uint8_t key;           // key on (from $28)
  uint8_t eg_state;      // 0 attack, 1 decay, 2 sustain, 3 release
  uint8_t ssg_invert;    // SSG-EG: bit 0 output inverted, bit 1 holding
  uint16_t attenuation;  // 10-bit envelope attenuation, 0 = loudest, 0x3FF = silent
  uint32_t phase;        // 20-bit phase counter
};

// Per-channel state (saved).
struct Ym2612Channel {
  uint16_t fnum;                      // $A0/$A4 11-bit frequency number
  uint8_t block;                      // $A4 bits 3-5
  uint8_t fnum_hi_latch;              // $A4 byte waiting for the $A0 write
  uint8_t fb;                         // $B0 bits 3-5 operator-1 feedback
  uint8_t alg;                        // $B0 bits 0-2 algorithm
  uint8_t pan;                        // $B4 bit 7 left, bit 6 right
  uint8_t ams;                        // $B4 bits 4-5
  uint8_t pms;                        // $B4 bits 0-2
  int16_t op1_out[2];                 // operator-1 outputs of the last two samples (feedback)
  int16_t output;                     // last accumulated 14-bit channel output
  std::array<Ym2612Operator, 4> ops;  // in slot order S1, S3, S2, S4 = register order +0, +4, +8, +C
};

// Whole chip state (saved).
struct Ym2612State {
  uint16_t address_latch;            // bits 0-7 register, bit 8 part II
  uint16_t dac_data;                 // 9-bit DAC sample: ($2A ^ $80) << 1 | $2C bit 3
  uint8_t dac_enable;                // $2B bit 7
  std::array<uint8_t, 0x200> regs;   // raw register storage, part II at +$100
  uint8_t lfo_enable;                // $22 bit 3
  uint8_t lfo_rate;                  // $22 bits 0-2
  uint8_t lfo_step;                  // 7-bit LFO position
  uint8_t lfo_divider;               // samples toward the next LFO step
  uint8_t ch3_mode;                  // $27 bits 6-7
  std::array<uint16_t, 3> ch3_fnum;  // $A9/$AD, $A8/$AC, $AA/$AE: operators 1, 3, 2 of channel 3
  std::array<uint8_t, 3> ch3_block;
  uint8_t ch3_hi_latch;
  uint32_t eg_counter;    // global envelope counter (counts envelope clocks)
  uint8_t eg_subdivider;  // samples toward the next envelope clock (one every 3 samples)
  std::array<Ym2612Channel, 6> channels;
};

class Ym2612 {
 public:
  static constexpr uint32_t kDefaultPrescale = 6;  // FM rate = 7,670,453 / (prescale x 24) = 53,267 Hz
  static constexpr uint32_t kAllChannels = 0x3F;
  static constexpr uint8_t kStateVersion = 1;
  static constexpr uint32_t kBlock = 256;  // samples run channel by channel between two register writes

  explicit Ym2612(Ym2612Interface& iface);

  // Engine reset: every register and operator to power-on values. The address latch, the DAC data and the
  // DAC enable keep their values.
  void reset();

  // Port 0 latches a part I address, port 2 a part II address; port 1 / 3 write data to the latched register
  // when the latch is of that part. $2A-$2C are the DAC registers.
  void write(uint32_t port, uint8_t data);
  // Whether that write can change the samples that follow it: false for an address write, the timer registers
  // ($24-$26), a $27 write that keeps channel 3's mode, and a data write the latch sends nowhere that counts.
  bool write_changes_output(uint32_t port, uint8_t data) const;

  // k stereo frames: all active channels summed with the DAC ladder offsets, scaled to about 16-bit range.
  void generate(Ym2612Frame* out, uint32_t count);

  // Clock every channel by one sample; channel_output then gives the channel's 9-bit output per side
  // (zero on a side whose pan bit is clear). Channel 6 is the FM channel even while the DAC is enabled.
  void clock_one();
  Ym2612Frame channel_output(uint32_t channel) const;

  // The DAC as a signed 9-bit value (low 9 bits of dac_data).
  int32_t dac_value() const;
  bool dac_enabled() const { return state_.dac_enable != 0; }
  uint16_t dac_data() const { return state_.dac_data; }
  uint16_t address_latch() const { return state_.address_latch; }
  uint8_t reg(uint32_t index) const { return state_.regs[index & 0x1FF]; }  // part II at +$100

  uint32_t clock_prescale() const { return prescale_; }
  void set_clock_prescale(uint32_t prescale) { prescale_ = prescale; }
  uint32_t active_channels() const { return active_mask_; }
  void set_active_channels(uint32_t mask) { active_mask_ = mask & kAllChannels; }

  // Stream form: latch (2), DAC data (2), DAC enable (1), then the engine (version byte first). Restoring
  // reads zero past the end and masks every field into range, so any byte string gives a valid chip.
  void save_restore(Ym2612StateStream& stream);

  // Checked form: the same bytes; load refuses (false, state unchanged) a wrong size, a wrong version or a
  // field out of range.
  std::vector<uint8_t> save_state() const;
  bool load_state(const uint8_t* data, size_t size);
  static size_t state_size();
  // The same bytes written straight to dst, which holds state_size() bytes.
  void save_to(uint8_t* dst) const;

  const Ym2612State& state() const { return state_; }

 private:
  void write_register(uint32_t reg, uint8_t data);
  void key_on_off(uint8_t data);
  void key_operator(uint32_t ch, uint32_t slot, bool on);
  uint32_t operator_keycode(uint32_t ch, uint32_t slot) const;
  void refresh_outputs();  // rebuild derived values after a load
  void clock_lfo();
  // n samples (at most kBlock) of every channel; the channels in mix add their ladder outputs less 4 (the offset
  // of a zero, which the caller puts in for each of them) to left/right.
  void run_block(uint32_t n, int32_t* left, int32_t* right, uint32_t mix);
  void run_channel(uint32_t ch, uint32_t n, const uint8_t* lfo, const uint16_t* eg, int32_t* left, int32_t* right,
                   bool mixed);
  // A channel with an operator still sounding, from sample 0 or from a sample whose envelope clock was taken.
  static constexpr uint32_t kFromStart = ~0u;
  void run_channel_live(uint32_t ch, uint32_t n, const uint8_t* lfo, const uint16_t* eg, int32_t* left, int32_t* right,
                        bool mixed, uint32_t from = kFromStart);
  // Two live channels without LFO input side by side (see pairable); mix as for run_block.
  bool pairable(uint32_t ch) const;
  void run_pair_live(uint32_t a, uint32_t b, uint32_t n, const uint16_t* eg, int32_t* left, int32_t* right,
                     uint32_t mix, const uint8_t* lfo);
  void refresh_keycodes(uint32_t ch);
  void refresh_increments(uint32_t ch, int32_t pm_wave);
  void frequency_changed(uint32_t channels) {
    keycode_stale_ |= channels;
    inc_stale_ |= channels;
  }
  template <class Stream>
  static bool io_state(Stream& s, Ym2612State& st);  // false: version byte differs
  static bool state_valid(const Ym2612State& st);
  static void state_mask(Ym2612State& st);

  Ym2612Interface& iface_;
  Ym2612State state_{};
  uint32_t prescale_ = kDefaultPrescale;
  uint32_t active_mask_ = kAllChannels;
  std::array<Ym2612Frame, 6> outputs_{};  // derived: per-side channel outputs of the last clock
  // Derived per operator: key code and phase increment, kept until the channel's frequency, detune, multiple
  // or PM input changes (stale bits per channel).
  std::array<std::array<uint8_t, 4>, 6> keycode_{};
  std::array<std::array<uint32_t, 4>, 6> phase_inc_{};
  std::array<int32_t, 6> inc_pm_{};  // PM offset the increments were computed with
  uint32_t keycode_stale_ = kAllChannels;
  uint32_t inc_stale_ = kAllChannels;
};
