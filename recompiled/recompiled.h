// The translated code of the bound image: its identity (generated at build time) and its dispatch table.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/core.h"

extern const uint32_t kRomExpectedSize;
extern const uint32_t kRomExpectedCrc32;

// The table of the bound image, defined by the translated code's glue.
const DispatchEntry* recompiled_dispatch_table(size_t* count);
