// libFuzzer entry of one launcher reader, chosen at build time by LAUNCHER_FUZZ_READER (its name in the table).
#include <cstring>

#include "fuzz/launcher_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const launcher_fuzz::Reader* reader = [] {
    for (const launcher_fuzz::Reader& r : launcher_fuzz::readers())
      if (std::strcmp(r.name, LAUNCHER_FUZZ_READER) == 0) return &r;
    std::abort();
  }();
  reader->read(data, size);
  return 0;
}
