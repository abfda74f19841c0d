// User-mode hardware shadow stacks (x86 CET): the fiber context switch moves the stack pointer by hand,
// which a shadow stack would reject, so the runtime needs to know whether the kernel runs it with one.
#pragma once
#include <cstdint>

// Reads the answer of arch_prctl(ARCH_SHSTK_STATUS): rc is the call's result, err its errno, features the
// bits it wrote. Absent (ENOSYS), unknown (EINVAL) or any failure counts as off.
bool shadow_stack_decode(long rc, int err, uint64_t features);
// Whether the calling thread runs with a user-mode shadow stack.
bool shadow_stack_user_mode_enabled();
