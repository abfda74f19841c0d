// PS1 memory-card images: the formatted empty card, "New" card files and the used-block masks of the save panel.
#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"

namespace {

constexpr size_t kFrame = 128;
constexpr size_t kBlock = 8192;

void frame_checksum(uint8_t* frame) {
  uint8_t x = 0;
  for (size_t i = 0; i < kFrame - 1; ++i) x ^= frame[i];
  frame[kFrame - 1] = x;
}

}  // namespace

void format_memory_card(uint8_t card[kMemoryCardSize]) {
  std::memset(card, 0, kBlock);
  // Frame 0: "MC" header.
  card[0] = 'M', card[1] = 'C';
  frame_checksum(card);
  // Frames 1..15: the directory, every block free with no next block.
  for (int f = 1; f <= 15; ++f) {
    uint8_t* fr = card + f * kFrame;
    fr[0] = 0xA0;
    fr[8] = 0xFF, fr[9] = 0xFF;
    frame_checksum(fr);
  }
  // Frames 16..35: the broken-frame list, all unused.
  for (int f = 16; f <= 35; ++f) {
    uint8_t* fr = card + f * kFrame;
    std::memset(fr, 0xFF, 4);
    fr[8] = 0xFF, fr[9] = 0xFF;
    frame_checksum(fr);
  }
  // Frame 63: a copy of frame 0.
  std::memcpy(card + 63 * kFrame, card, kFrame);
  std::memset(card + kBlock, 0xFF, kMemoryCardSize - kBlock);
}

bool memory_card_create(const char* path) {
  if (content::empty(path)) return false;
  std::vector<uint8_t> card(kMemoryCardSize);
  format_memory_card(card.data());
  return create_file_exclusively(path, card.data(), card.size());
}

uint16_t card_mask_from_blocks(const uint8_t blocks[15]) {
  uint16_t mask = 0;
  for (int i = 0; i < 15; ++i)
    if (blocks[i]) mask |= uint16_t(1u << i);
  return mask;
}

uint16_t card_display_mask(int slot, bool info_known, uint16_t known_mask, bool created, bool host_has_card_info) {
  if (slot < 0 || slot > 1) return 0;
  if (info_known) return known_mask;
  if (created || host_has_card_info) return 0;
  return slot == 0 ? 0x25 : 0x09;
}
