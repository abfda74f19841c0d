// The translated code of the bound image: its identity (generated at build time), its dispatch table and the
// identity of the image the generator read.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/core.h"

extern const uint32_t kRomExpectedSize;
extern const uint32_t kRomExpectedCrc32;

// The table of the bound image, defined by the translated code's glue.
const DispatchEntry* recompiled_dispatch_table(size_t* count);

// Size and CRC-32 of the image the routines were generated from.
void recompiled_image_identity(uint32_t* size, uint32_t* crc32);

// Call sites' stack-mismatch counts back to none, so that a new run reports its own 1st, 2nd, 4th ... failure.
void recompiled_sites_forget();

#if defined(TRELVANE_CART_TRANSLATION)
// The test cartridge's translated routines, generated into their own namespace (bound only on request).
namespace cart_translated {
const DispatchEntry* table(size_t* count);
void identity(uint32_t* size, uint32_t* crc32);
}  // namespace cart_translated
#endif
