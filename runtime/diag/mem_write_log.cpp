// Memory-write log, first form: the bus hook does not exist yet, so arming fails.
#include "diag/mem_write_log.h"

int trace_mem_write_start(const uint32_t*, const uint32_t*, int, int, const char*) { return 0; }
