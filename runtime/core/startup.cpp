// Start-up of one run (placeholder until the entry code lands).
#include "core/runtime.h"

int runtime_main(int, char**) { return 0; }
