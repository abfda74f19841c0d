// The test cartridge's binding: its translated routines (namespace cart_translated) serve as the bound table only
// when the build asks for it; otherwise the program interprets the cartridge as before.
#include "recompiled/recompiled.h"

#if defined(TRELVANE_CART_TRANSLATION)
const DispatchEntry* recompiled_dispatch_table(size_t* count) {
#if defined(TRELVANE_BIND_CART_TRANSLATION)
  return cart_translated::table(count);
#else
  *count = 0;
  return nullptr;
#endif
}

void recompiled_image_identity(uint32_t* size, uint32_t* crc32) { cart_translated::identity(size, crc32); }
#endif
