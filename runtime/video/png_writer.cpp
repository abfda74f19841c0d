// PNG writer: 8-bit RGB, one IDAT holding a zlib stream of stored (uncompressed) deflate blocks.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/base.h"
#include "video/frame_output.h"

namespace {

constexpr uint64_t kMaxRawBytes = 4294967289ull;  // largest raw image whose stream header and trailer still fit
constexpr uint32_t kStoredBlockMax = 65535;       // deflate: LEN of a stored block is 16 bits

// Both sums start from a = 1, b = 0, so a single zero byte gives $00010001 and empty input gives
// 1.
uint32_t adler32(const uint8_t* p, uint64_t n) {
  uint32_t a = 1, b = 0;
  while (n > 0) {
    // 5,552 bytes keep b below 2^32 before the reduction.
    const uint64_t chunk = n < 5552 ? n : 5552;
    for (uint64_t i = 0; i < chunk; ++i) {
      a += p[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
    p += chunk;
    n -= chunk;
  }
  return b << 16 | a;
}

}  // namespace

// Returns 1 when the whole chunk is written, else 0, the reverse of present_png_write's 0 for
// success. type must hold four readable bytes.
int present_png_chunk(std::FILE* file, const char* type, const uint8_t* data, uint32_t length) {
  if (!file || !type || (length > 0 && !data)) return 0;
  uint8_t head[8];
  store_be32(head, length);
  std::memcpy(head + 4, type, 4);
  // The CRC runs over type and data but not the length field, so an empty chunk such as IEND still
  // carries the CRC of its type.
  uint32_t crc = crc32_ieee_update(0, head + 4, 4);
  crc = crc32_ieee_update(crc, data, length);
  uint8_t tail[4];
  store_be32(tail, crc);
  if (std::fwrite(head, 1, 8, file) != 8) return 0;
  if (length > 0 && std::fwrite(data, 1, length, file) != length) return 0;
  return std::fwrite(tail, 1, 4, file) == 4 ? 1 : 0;
}

// Returns 0, or -1 on bad arguments, no memory or a failed write. A failed write can leave part of
// a PNG in file.
int present_png_write(std::FILE* file, const uint32_t* pixels, int32_t width, int32_t height, int32_t stride) {
  if (!file || !pixels || width <= 0 || height <= 0 || stride < width) return -1;
  const uint64_t row_bytes = 3 * static_cast<uint64_t>(width) + 1;
  const uint64_t raw_size = static_cast<uint64_t>(height) * row_bytes;
  if (raw_size > kMaxRawBytes) return -1;
  const uint64_t blocks = (raw_size + kStoredBlockMax - 1) / kStoredBlockMax;
  // Five header bytes per block, two for the zlib header and four for the Adler-32. A 320 x 224
  // frame has 961-byte rows, so 215,264 raw bytes in 4 blocks make 215,290.
  const uint64_t zlib_size = raw_size + 5 * blocks + 6;
  if (zlib_size > 0xFFFFFFFFull) return -1;

  std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[raw_size]);
  std::unique_ptr<uint8_t[]> zlib(new (std::nothrow) uint8_t[zlib_size]);
  if (!raw || !zlib) return -1;

  uint8_t* p = raw.get();
  for (int32_t y = 0; y < height; ++y) {
    // stride counts pixels, not bytes; the product is taken in size_t so that it can't overflow
    // int32_t.
    const uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
    *p++ = 0;  // filter type None
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t c = row[x];
      *p++ = static_cast<uint8_t>(c >> 16);
      *p++ = static_cast<uint8_t>(c >> 8);
      *p++ = static_cast<uint8_t>(c);
    }
  }

  uint8_t* z = zlib.get();
  *z++ = 0x78;  // CM 8, 32K window
  *z++ = 0x01;  // no dictionary, fastest; header check bits make $7801 a multiple of 31
  const uint8_t* src = raw.get();
  // left drops before the BFINAL test, so only the block that empties it is marked last. LEN and
  // its complement go low byte first: a final block of 18,659 bytes ($48E3) writes E3 48 1C B7.
  for (uint64_t left = raw_size; left > 0;) {
    const uint32_t len = left > kStoredBlockMax ? kStoredBlockMax : static_cast<uint32_t>(left);
    left -= len;
    *z++ = left == 0 ? 1 : 0;  // BFINAL, BTYPE 00 (stored)
    *z++ = static_cast<uint8_t>(len);
    *z++ = static_cast<uint8_t>(len >> 8);
    *z++ = static_cast<uint8_t>(~len);
    *z++ = static_cast<uint8_t>(~len >> 8);
    std::memcpy(z, src, len);
    z += len;
    src += len;
  }
  // The checksum covers the raw rows, not the block headers, and is big-endian unlike LEN.
  store_be32(z, adler32(raw.get(), raw_size));

  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  uint8_t ihdr[13];
  store_be32(ihdr, static_cast<uint32_t>(width));
  store_be32(ihdr + 4, static_cast<uint32_t>(height));
  ihdr[8] = 8;   // bit depth
  ihdr[9] = 2;   // colour type: truecolour
  ihdr[10] = 0;  // compression: deflate
  ihdr[11] = 0;  // filter method 0
  ihdr[12] = 0;  // no interlace
  if (std::fwrite(kSignature, 1, 8, file) != 8) return -1;
  if (!present_png_chunk(file, "IHDR", ihdr, sizeof ihdr)) return -1;
  if (!present_png_chunk(file, "IDAT", zlib.get(), static_cast<uint32_t>(zlib_size))) return -1;
  if (!present_png_chunk(file, "IEND", nullptr, 0)) return -1;
  return 0;
}

bool present_png_bytes(std::string* out, const uint32_t* pixels, int32_t width, int32_t height, int32_t stride) {
  char* bytes = nullptr;
  size_t length = 0;
  std::FILE* mem = open_memstream(&bytes, &length);
  if (!mem) return false;
  bool ok = present_png_write(mem, pixels, width, height, stride) == 0;
  // The memstream's pointer and length are settled only by the close, which comes first in the
  // test so that it also runs after a failed write.
  ok = std::fclose(mem) == 0 && ok;
  // Caught here so that the stream's buffer is still freed when the string can't grow.
  try {
    if (ok) out->assign(bytes, length);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  std::free(bytes);
  return ok;
}
