// Dispatch table of the bound image. The test cartridge has no translated routines yet, so the table is empty;
// the generator replaces it with one row per entry address, sorted, RAM jump slots sign-extended.
#include "recompiled/recompiled.h"

const DispatchEntry* recompiled_dispatch_table(size_t* count) {
  *count = 0;
  return nullptr;
}
