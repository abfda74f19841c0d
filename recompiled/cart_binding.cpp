// The test cartridge's binding: its translated routines (namespace cart_translated) are the bound table.
#include "recompiled/recompiled.h"

#if defined(TRELVANE_CART_TRANSLATION)
const DispatchEntry* recompiled_dispatch_table(size_t* count) { return cart_translated::table(count); }

const ResumeEntry* recompiled_resume_table(size_t* count) { return cart_translated::resume_table(count); }

void recompiled_image_identity(uint32_t* size, uint32_t* crc32) { cart_translated::identity(size, crc32); }

uint64_t recompiled_translation_hash() { return cart_translated::recompiled_translation_hash(); }
#endif
