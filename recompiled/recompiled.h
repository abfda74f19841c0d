// Translated code of the bound image: the dispatch table (declared with the dispatch) and the identity of the
// image the generator read.
#pragma once
#include <cstdint>

#include "core/exec/dispatch.h"

// Size and CRC-32 of the image the routines were generated from.
void recompiled_image_identity(uint32_t* size, uint32_t* crc32);
