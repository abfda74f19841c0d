// Stack memory for fibers: regions mapped and committed at once, inaccessible guard pages, and a report
// instead of a silent crash when code runs into a watched guard.
#pragma once
#include <cstddef>
#include <cstdint>

// The system page size (4,096 when the system reports none).
size_t guarded_stack_page_size();

// Maps a readable and writable region of size bytes (committed, zeroed); null on failure.
void* guarded_stack_map(size_t size);
// Makes [lo, lo + size) inaccessible. False on failure.
bool guarded_stack_protect(void* lo, size_t size);
// Returns a region obtained from guarded_stack_map.
void guarded_stack_unmap(void* base, size_t size);

// Called on the alternate signal stack when a fault hits a watched guard; must not return.
using GuardHitHandler = void (*)(const char* name);

// Installs the SIGSEGV handler and an alternate signal stack for the calling thread (once per process for
// the handler, once per thread for the stack). Faults outside watched guards keep their previous action.
bool guarded_stack_fault_handler_install(GuardHitHandler on_hit);

// Watches a guard range under a name (copied, at most 31 characters). Returns a slot, -1 when full.
int guarded_stack_watch(const void* lo, size_t size, const char* name);
void guarded_stack_rename(int slot, const char* name);
void guarded_stack_unwatch(int slot);
// Name of the watched guard that holds the address, or null.
const char* guarded_stack_lookup(const void* address);
