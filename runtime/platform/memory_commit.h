// Pages made resident in one call: a first write to a fresh page traps, and here a trap costs far more than
// committing many pages at once.
#pragma once
#include <cstddef>

// Commits the pages under [p, p + size) for writing, their contents unchanged (pages already resident are left
// alone). False where the system cannot; the memory then works as before, faulting page by page.
bool memory_commit(void* p, size_t size);

// Commits the pages under [p, p + size) and writes each once without changing it (an atomic or of zero), so that
// the system backs them now: on a virtual machine a committed page may still trap on its first real write. Other
// threads may read and write the memory meanwhile; it must stay mapped until the call returns.
void memory_warm(void* p, size_t size);
