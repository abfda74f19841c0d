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

// The resume points of the translated routines (where a loaded state goes on), defined by the glue too.
const ResumeEntry* recompiled_resume_table(size_t* count);
// The game fiber's program from a loaded state's PC on, in translated code: the routine around PC entered there,
// and each time a routine returns, its caller entered after its call. Never returns.
[[noreturn]] void recompiled_resume_run(uint32_t pc);

// Size and CRC-32 of the image the routines were generated from.
void recompiled_image_identity(uint32_t* size, uint32_t* crc32);
// A hash of the whole translation: equal for two builds of the same sources and image, else different.
uint64_t recompiled_translation_hash();

// Call sites' stack-mismatch counts back to none, so that a new run reports its own 1st, 2nd, 4th ... failure.
void recompiled_sites_forget();

#if defined(TRELVANE_CART_TRANSLATION)
// The test cartridge's translated routines, generated into their own namespace (bound only on request).
namespace cart_translated {
const DispatchEntry* table(size_t* count);
const ResumeEntry* resume_table(size_t* count);
void identity(uint32_t* size, uint32_t* crc32);
uint64_t recompiled_translation_hash();
}  // namespace cart_translated
#endif
