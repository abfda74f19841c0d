// ROM file reader and the size/CRC-32 identity test.
#include "app/rom_load.h"

#include <sys/types.h>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "platform/platform.h"

// Loads a ROM file into memory and accepts it only when size and CRC-32 match the expected values,
// since the recompiled code is tied to the addresses of one image. The size is compared first, so
// a mismatch there returns before any checksum is computed and leaves the CRC output untouched.
// The loader frees its buffer on each failure, and the output image receives it only after the
// check has passed.
RomLoadStatus rom_identity_check(const uint8_t* data, uint32_t size, uint32_t expected_size, uint32_t expected_crc,
                                 uint32_t* crc_out, std::string* message) {
  if (size != expected_size) {
    *message = text_printf(
        "ROM identity mismatch for %s: size=%u, expected=%u. Refusing to execute address-specific recompiled code.\n",
        kGameTitle, size, expected_size);
    return ROM_LOAD_SIZE_MISMATCH;
  }
  uint32_t crc = crc32_ieee(data, size);
  if (crc_out) *crc_out = crc;
  if (crc != expected_crc) {
    *message = text_printf(
        "ROM identity mismatch for %s: CRC32=%08X, expected=%08X. Refusing to execute address-specific recompiled "
        "code.\n",
        kGameTitle, crc, expected_crc);
    return ROM_LOAD_CRC_MISMATCH;
  }
  return ROM_LOAD_OK;
}

RomLoadStatus rom_load(const char* path, uint32_t expected_size, uint32_t expected_crc, RomImage* out,
                       std::string* message) {
  *out = RomImage{};
  message->clear();
  std::string why;
  std::FILE* f = open_regular_file(path, "rb", &why);
  if (!f) {
    *message = text_printf("cannot open ROM %s: %s\n", path, why.c_str());
    return ROM_LOAD_OPEN_FAILED;
  }
  // The size is taken as a 64-bit offset: files of 2 GiB and more must not wrap into the accepted range.
  off_t end = -1;
  // A failed seek leaves -1, which the range test below rejects together with an empty file.
  if (fseeko(f, 0, SEEK_END) == 0) end = ftello(f);
  std::rewind(f);
  if (end < 1 || end > static_cast<off_t>(kRomMaxSize)) {
    *message = text_printf("ROM size out of range: %lld bytes in %s\n", static_cast<long long>(end < 0 ? 0 : end), path);
    std::fclose(f);
    return ROM_LOAD_SIZE_RANGE;
  }
  const uint32_t size = static_cast<uint32_t>(end);
  auto* data = static_cast<uint8_t*>(std::malloc(size));
  if (!data) {
    std::fclose(f);
    return ROM_LOAD_NO_MEMORY;
  }
  // Cleared so that a short read without an error code can be reported as a file that ended early.
  errno = 0;
  size_t got = std::fread(data, 1, size, f);
  // Saved before the close, which may overwrite errno.
  const int read_errno = errno;
  std::fclose(f);
  if (got != size) {
    std::free(data);
    *message = text_printf("ROM read error in %s: %s\n", path,
                           read_errno ? std::strerror(read_errno) : "the file ended early");
    return ROM_LOAD_READ_ERROR;
  }
  uint32_t crc = 0;
  RomLoadStatus st = rom_identity_check(data, size, expected_size, expected_crc, &crc, message);
  if (st != ROM_LOAD_OK) {
    std::free(data);
    *message = std::string(path) + ": " + *message;
    return st;
  }
  // From here the caller owns the buffer and releases it with rom_image_free.
  out->data = data;
  out->size = size;
  out->crc32 = crc;
  return ROM_LOAD_OK;
}

// The image is reset after the free, so no stale pointer or size stays behind.
void rom_image_free(RomImage* image) {
  std::free(image->data);
  *image = RomImage{};
}
