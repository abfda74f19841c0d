// IPS ("PATCH" ... "EOF", 3-byte offsets) and IPS32 ("IPS32" ... "EEOF", 4-byte offsets) patches. The format has
// no checksum: what can be checked is that every record lies inside the patch and that the end mark is there.
#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"

namespace {

bool refuse(const char** why, const char* text) {
  if (why) *why = text;
  return false;
}

}  // namespace

bool patch_apply_ips(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                     std::vector<uint8_t>* out, uint64_t output_cap, const char** why) {
  if (why) *why = "";
  if (!out || !patch || (!source && source_size)) return refuse(why, "nothing to patch");
  if (patch_size < 5) return refuse(why, "it is not an IPS patch");
  size_t offset_bytes;
  const char* marker;
  if (std::memcmp(patch, "PATCH", 5) == 0) {
    offset_bytes = 3, marker = "EOF";
  } else if (std::memcmp(patch, "IPS32", 5) == 0) {
    offset_bytes = 4, marker = "EEOF";
  } else {
    return refuse(why, "it is not an IPS patch");
  }
  const size_t marker_size = offset_bytes;
  if (source_size > output_cap) return refuse(why, "the patched ROM would be too large");

  std::vector<uint8_t> result;
  try {
    result.reserve(source_size ? source_size : 4096);
    result.assign(source, source + source_size);
  } catch (...) {
    return refuse(why, "out of memory");
  }
  static constexpr const char kCut[] = "the patch is cut short (a record runs past its end)";
  size_t pos = 5;
  for (;;) {
    // A patch that stops without its end mark may have lost records: it is refused whole.
    if (patch_size - pos < marker_size) return refuse(why, "the patch is cut short (its end mark is missing)");
    if (std::memcmp(patch + pos, marker, marker_size) == 0) break;
    if (patch_size - pos < offset_bytes + 2) return refuse(why, kCut);
    uint64_t offset = 0;
    for (size_t i = 0; i < offset_bytes; ++i) offset = offset << 8 | patch[pos + i];
    pos += offset_bytes;
    size_t length = size_t(patch[pos]) << 8 | patch[pos + 1];
    pos += 2;
    const uint8_t* data = nullptr;
    bool run = length == 0;
    uint8_t value = 0;
    if (run) {
      if (patch_size - pos < 3) return refuse(why, kCut);
      length = size_t(patch[pos]) << 8 | patch[pos + 1];
      value = patch[pos + 2];
      pos += 3;
    } else {
      if (patch_size - pos < length) return refuse(why, kCut);
      data = patch + pos;
      pos += length;
    }
    uint64_t end = offset + length;  // offsets are at most 32 bits and lengths 16: no 64-bit overflow
    if (end > output_cap) return refuse(why, "the patched ROM would be too large");
    if (end > result.size()) {
      try {
        if (end > result.capacity()) result.reserve(std::max<uint64_t>(end, result.capacity() * 2));
        result.resize(size_t(end), 0);
      } catch (...) {
        return refuse(why, "out of memory");
      }
    }
    if (run)
      std::memset(result.data() + offset, value, length);
    else if (length)
      std::memcpy(result.data() + offset, data, length);
  }
  *out = std::move(result);
  return true;
}
