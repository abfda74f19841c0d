// BPS patches: "BPS1", variable-length numbers, four copy actions and a footer of three CRC-32 values that are
// checked before anything is decoded.
#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"

namespace {

// Rebuilds a target in memory from a source and a patch. patch_apply_bps takes the sizes through
// read_number, allocates the whole target, then runs commands that each append one run until the
// announced size is reached. One position walks the patch, while two cursors remember where the
// last source copy and the last target copy ended. The caller's vector is replaced only after the
// finished target matches its checksum.
uint32_t load_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads one number of the BPS encoding (7 bits a byte, the high bit ends it, each continuation adds its weight).
bool read_number(const uint8_t* patch, size_t end, size_t* pos, uint64_t* out) {
  uint64_t value = 0, shift = 1;
  for (;;) {
    if (*pos >= end) return false;
    uint8_t x = patch[(*pos)++];
    uint64_t part = x & 0x7F;
    if (part && part > UINT64_MAX / shift) return false;
    if (value > UINT64_MAX - part * shift) return false;
    value += part * shift;
    if (x & 0x80) break;
    if (shift > (UINT64_MAX >> 7)) return false;
    // Adding the new weight keeps longer encodings from repeating shorter ones: one byte reaches
    // 127, bytes 00 80 give 128, and 00 81 give 128 + 1 * 128 = 256.
    shift <<= 7;
    if (value > UINT64_MAX - shift) return false;
    value += shift;
  }
  *out = value;
  return true;
}

}  // namespace

bool patch_apply_bps(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                     std::vector<uint8_t>* out, uint64_t output_cap) {
  if (!out || !patch || (!source && source_size)) return false;
  // The smallest accepted patch has 19 bytes: 4 of magic, one for each of the three numbers and 12
  // of footer.
  if (patch_size <= 18 || std::memcmp(patch, "BPS1", 4) != 0) return false;
  const uint8_t* footer = patch + patch_size - 12;
  uint32_t source_crc = load_le32(footer), target_crc = load_le32(footer + 4), patch_crc = load_le32(footer + 8);
  if (hash_crc32(patch, patch_size - 4) != patch_crc) return false;
  if (hash_crc32(source, source_size) != source_crc) return false;

  size_t end = patch_size - 12;
  size_t pos = 4;
  uint64_t want_source, target_size, metadata_size;
  if (!read_number(patch, end, &pos, &want_source) || !read_number(patch, end, &pos, &target_size) ||
      !read_number(patch, end, &pos, &metadata_size))
    return false;
  if (want_source != source_size) return false;
  if (metadata_size > end - pos) return false;
  pos += size_t(metadata_size);
  // Tested before the resize, so the size in the patch cannot demand more memory than the caller
  // allows.
  if (target_size > output_cap) return false;

  std::vector<uint8_t> target;
  try {
    target.resize(size_t(target_size));
  } catch (...) {
    return false;
  }
  uint64_t written = 0;
  int64_t source_rel = 0, target_rel = 0;
  while (written < target_size) {
    uint64_t word;
    if (!read_number(patch, end, &pos, &word)) return false;
    // Word 17 means action 1 and length 4 + 1 = 5. The length is stored less one, so every command
    // advances the loop.
    uint64_t action = word & 3, length = (word >> 2) + 1;
    if (length > target_size - written) return false;
    switch (action) {
      case 0:  // SourceRead
        if (written + length > source_size) return false;
        std::memcpy(target.data() + written, source + written, size_t(length));
        break;
      case 1:  // TargetRead
        if (length > end - pos) return false;
        std::memcpy(target.data() + written, patch + pos, size_t(length));
        pos += size_t(length);
        break;
      case 2:    // SourceCopy
      case 3: {  // TargetCopy
        uint64_t raw;
        if (!read_number(patch, end, &pos, &raw)) return false;
        if ((raw >> 1) > uint64_t(INT64_MAX)) return false;
        int64_t delta = int64_t(raw >> 1);
        // The low bit is the sign: raw 7 gives -3. The move starts from the end of the previous
        // copy of the same kind.
        if (raw & 1) delta = -delta;
        int64_t& rel = action == 2 ? source_rel : target_rel;
        if ((delta > 0 && rel > INT64_MAX - delta) || (delta < 0 && rel < INT64_MIN - delta)) return false;
        rel += delta;
        if (rel < 0) return false;
        if (action == 2) {
          if (uint64_t(rel) > source_size || length > source_size - uint64_t(rel)) return false;
          std::memcpy(target.data() + written, source + rel, size_t(length));
        } else {
          // Byte by byte: an overlapping copy repeats what it has just written; reads stay behind the write.
          if (uint64_t(rel) >= written) return false;
          // With rel at written - 1 and length 4, the last byte is repeated four times; memcpy
          // does not allow such overlap.
          for (uint64_t i = 0; i < length; ++i) target[size_t(written + i)] = target[size_t(uint64_t(rel) + i)];
        }
        rel += int64_t(length);
        break;
      }
    }
    written += length;
  }
  // The commands must end exactly at the footer, so leftover bytes reject the patch.
  if (pos != end) return false;
  if (hash_crc32(target.data(), target.size()) != target_crc) return false;
  *out = std::move(target);
  return true;
}
