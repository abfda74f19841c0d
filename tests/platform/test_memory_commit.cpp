// Page commits and warming: the pages under a range become resident without a fault each, and what they hold
// stays, also while another thread writes them.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

#include "platform/platform.h"

namespace {

long minor_faults() {
  rusage r{};
  getrusage(RUSAGE_THREAD, &r);  // this thread only: another thread's faults are not ours
  return r.ru_minflt;
}

TEST(MemoryCommit, CommittedPagesKeepTheirBytesAndTakeNoFaultOnWrite) {
  constexpr size_t kSize = 64 * 4096;
  auto* p = static_cast<uint8_t*>(mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(p, MAP_FAILED);
  // Bytes written before the commit, on pages it covers partly and wholly, stay as they were.
  p[100] = 0x5A;
  p[5 * 4096 + 7] = 0xA5;
  if (!memory_commit(p + 50, kSize - 60)) {
    const int e = errno;
    munmap(p, kSize);
    if (e == EINVAL) GTEST_SKIP() << "this kernel cannot commit pages ahead (before 5.14)";
    FAIL() << "memory_commit failed: " << std::strerror(e);
  }
  EXPECT_EQ(p[100], 0x5A);
  EXPECT_EQ(p[5 * 4096 + 7], 0xA5);
  EXPECT_EQ(p[6 * 4096], 0);
  // Every page is there: writing all of them faults none in. A read first, so that what a sanitizer maps for its
  // own checks (shadow pages) is mapped before the count; a page not committed would still fault on the write.
  unsigned sum = 0;
  for (size_t i = 0; i < kSize; i += 4096) sum += static_cast<volatile uint8_t*>(p)[i + 1];
  EXPECT_EQ(sum, 0u);
  const long before = minor_faults();
  for (size_t i = 0; i < kSize; i += 4096) p[i + 1] = 1;
  EXPECT_EQ(minor_faults(), before);
  EXPECT_FALSE(memory_commit(nullptr, 10));
  EXPECT_FALSE(memory_commit(p, 0));
  munmap(p, kSize);
}

// Warming while another thread writes the pages: no write is lost (the warm is no plain read and write back),
// and afterwards writing the pages faults none in.
TEST(MemoryCommit, WarmingKeepsWhatAnotherThreadWritesMeanwhile) {
  constexpr size_t kPages = 256, kSize = kPages * 4096;
  auto* p = static_cast<uint8_t*>(mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(p, MAP_FAILED);
  for (int round = 0; round < 64; ++round) {
    const auto value = static_cast<uint8_t>(round * 37 + 1);
    std::atomic<bool> go{false};
    // The byte each page's warm touches, written page by page as the warm goes.
    std::thread writer([p, value, &go] {
      while (!go.load()) {
      }
      for (size_t i = 0; i < kSize; i += 4096) p[i] = value;
    });
    go.store(true);
    memory_warm(p, kSize);
    writer.join();
    for (size_t i = 0; i < kSize; i += 4096) ASSERT_EQ(p[i], value) << "round " << round << ", page " << i / 4096;
  }
  const long before = minor_faults();
  for (size_t i = 0; i < kSize; i += 4096) p[i + 1] = 1;
  EXPECT_EQ(minor_faults(), before);
  memory_warm(nullptr, 10);  // nothing to do
  munmap(p, kSize);
}

}  // namespace
