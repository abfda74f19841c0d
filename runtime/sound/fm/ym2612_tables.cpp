// Log-sine and exponent tables of the operator unit, computed once.
#include "sound/fm/ym2612_tables.h"

#include <cmath>

// Fills the operator's lookup tables: the first loop's quarter wave and exponent feed the two
// later loops, which mirror and sign them. ym2612_tables runs the build once and returns that same
// object to each caller.
Ym2612Tables ym2612_tables_build() {
  Ym2612Tables t{};
  for (int i = 0; i < 256; ++i) {
    const double s = std::sin((i + 0.5) * M_PI / 512.0);
    t.logsin[i] = static_cast<uint16_t>(std::lround(-std::log2(s) * 256.0));
    t.exp[i] = static_cast<uint16_t>(std::lround(std::exp2((255 - i) / 256.0) * 4096.0));
  }
  for (int p = 0; p < 1024; ++p)
    t.wave[p] = static_cast<uint16_t>(t.logsin[(p & 0x100) ? (~p & 0xFF) : (p & 0xFF)] + ((p & 0x200) ? kYmNegativeWave : 0));
  for (uint32_t a = 0; a < kYmNegativeWave; ++a) {
    // The largest exp entry is 8,170, so 13 shifts leave 0.
    const int16_t v = (a >> 8) >= 13 ? 0 : static_cast<int16_t>(t.exp[a & 0xFF] >> (a >> 8));
    t.signed_level[a] = v;
    t.signed_level[kYmNegativeWave + a] = static_cast<int16_t>(-v);
  }
  return t;
}

const Ym2612Tables& ym2612_tables() {
  static const Ym2612Tables tables = ym2612_tables_build();
  return tables;
}
