// Shadow-stack status through arch_prctl; kernels and CPUs without it report off.
#include "platform/shadow_stack.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace {
constexpr int kArchShstkStatus = 0x5005;
constexpr uint64_t kArchShstkShstk = 1u << 0;
}  // namespace

bool shadow_stack_decode(long rc, int err, uint64_t features) {
  (void)err;  // every failure, ENOSYS and EINVAL included, means the feature is not there
  return rc == 0 && (features & kArchShstkShstk) != 0;
}

bool shadow_stack_user_mode_enabled() {
#if defined(__x86_64__) && defined(SYS_arch_prctl)
  unsigned long features = 0;
  errno = 0;
  long rc = syscall(SYS_arch_prctl, kArchShstkStatus, &features);
  return shadow_stack_decode(rc, errno, features);
#else
  return false;
#endif
}
