// The fixed fuzz corpus of every launcher file reader: seeds and their deterministic mutations, each read as the
// whole file. A reader passes when it returns on every input (memory errors show under the sanitizer build).
#include <gtest/gtest.h>

#include "fuzz/launcher_readers.h"

namespace {

class ReaderFuzz : public ::testing::TestWithParam<size_t> {};

TEST_P(ReaderFuzz, FixedCorpusIsReadWithoutFault) {
  const launcher_fuzz::Reader& r = launcher_fuzz::readers()[GetParam()];
  const std::vector<std::string> inputs = launcher_fuzz::corpus(r, 40);
  ASSERT_GT(inputs.size(), r.seeds.size());
  testing::internal::CaptureStderr();  // the readers' own notes on bad lines
  for (const std::string& input : inputs) r.read(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  testing::internal::GetCapturedStderr();
  unsetenv("RECOMP_NETPLAY_LAUNCH");
}

INSTANTIATE_TEST_SUITE_P(Readers, ReaderFuzz, ::testing::Range<size_t>(0, launcher_fuzz::readers().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(launcher_fuzz::readers()[info.param].name);
                         });

}  // namespace
