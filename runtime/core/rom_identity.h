// Identity of the cartridge image the translated code is bound to; generated at build time.
#pragma once
#include <cstdint>

extern const uint32_t kRomExpectedSize;
extern const uint32_t kRomExpectedCrc32;
