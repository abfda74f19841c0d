// A small PS1 card service for the launcher tests: single-block saves on 128 KiB card files, drafts in memory,
// backups into two folders, card files replaced atomically.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "loomkit/content/content.h"
#include "support/files.h"

// Keeps two card slots, each with a file path and an editable draft, and runs requests against
// them. ops() hands out the callbacks; a request goes to execute(), which edits a draft or touches
// files, and describe() rebuilds the CardState that callers read. Edits reach a card file only
// through a save, which needs both backup folders set first. A generation number ties save indexes
// to the draft they were read from.
struct CardService {
  struct Slot {
    std::string path;
    std::vector<uint8_t> draft;  // empty: no card open
    std::string unavailable;
    bool dirty = false;
    uint64_t generation = 1;
    std::vector<CardSaveInfo> infos;
    std::vector<std::string> texts;  // backing store of the info texts
    CardState state{};
  } slots[2];
  std::string backup[2];
  int save_failures = 0;  // the next card writes that fail (a full disk)
};

namespace fixture_card {

// Frame and data share the block number: block 3 has its directory frame at byte 384 and its data
// at byte 24576.
inline uint8_t* dir_frame(std::vector<uint8_t>& card, int block) { return &card[size_t(block) * 128]; }

// The last byte is the XOR of the 127 before it, so this has to run after a frame has been edited.
inline void fix_checksum(uint8_t* frame) {
  uint8_t x = 0;
  for (int i = 0; i < 127; ++i) x ^= frame[i];
  frame[127] = x;
}

// Blocks 1..15 whose directory entry starts a save.
inline std::vector<int> used_blocks(std::vector<uint8_t>& card) {
  std::vector<int> out;
  for (int b = 1; b <= 15; ++b)
    if (dir_frame(card, b)[0] == 0x51) out.push_back(b);
  return out;
}

inline int free_block(std::vector<uint8_t>& card) {
  // Only the high nibble is compared, so a frame set to 0xA1 by a delete counts as free again.
  // Block 0 is skipped because it holds the directory.
  for (int b = 1; b <= 15; ++b)
    if ((dir_frame(card, b)[0] & 0xF0) == 0xA0) return b;
  return -1;
}

// Writes a save (directory frame and block) into the first free block.
inline bool put_save(std::vector<uint8_t>& card, const uint8_t* frame, const uint8_t* block) {
  int b = free_block(card);
  if (b < 0) return false;
  std::memcpy(dir_frame(card, b), frame, 128);
  std::memcpy(&card[size_t(b) * 8192], block, 8192);
  return true;
}

// A formatted card with saves named after the titles.
inline std::vector<uint8_t> make_card(const std::vector<std::string>& titles) {
  std::vector<uint8_t> card(kMemoryCardSize);
  format_memory_card(card.data());
  // At most fifteen titles fit; put_save finds no free block for later ones and they are left out.
  // File names repeat after ten, as only i % 10 goes into them.
  for (size_t i = 0; i < titles.size(); ++i) {
    uint8_t frame[128] = {0x51, 0, 0, 0, 0, 0x20, 0, 0, 0xFF, 0xFF};
    std::snprintf(reinterpret_cast<char*>(frame + 10), 20, "BASLUS-0000%uSAVE", unsigned(i % 10));
    fix_checksum(frame);
    std::vector<uint8_t> block(8192, 0);
    block[0] = 'S', block[1] = 'C', block[2] = 0x12;  // two icon frames
    std::snprintf(reinterpret_cast<char*>(block.data() + 4), 64, "%s", titles[i].c_str());
    for (int p = 0; p < 256; ++p) block[0x80 + p / 2] = uint8_t(p % 2 ? 0x12 : 0x21);
    put_save(card, frame, block.data());
  }
  return card;
}

// Rebuilds state from the path and draft. It holds raw pointers into path, unavailable, texts and
// infos, so pointers read earlier don't survive the next call for the slot.
inline void describe(CardService* s, int slot) {
  CardService::Slot& v = s->slots[slot];
  v.infos.clear();
  v.texts.clear();
  v.state = CardState{};
  v.state.card_path = v.path.c_str();
  v.state.unavailable = v.unavailable.c_str();
  if (v.draft.empty()) return;
  std::vector<int> blocks = used_blocks(v.draft);
  v.texts.reserve(blocks.size() * 2);
  // The texts are stored in full before the first c_str() is taken, because a growing vector moves
  // its strings and could leave such pointers dangling.
  for (int b : blocks) {
    v.texts.push_back(reinterpret_cast<const char*>(dir_frame(v.draft, b) + 10));
    v.texts.push_back(reinterpret_cast<const char*>(&v.draft[size_t(b) * 8192 + 4]));
  }
  uint16_t used = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    CardSaveInfo info{};
    info.ps1_file_name = v.texts[2 * i].c_str();
    info.title = v.texts[2 * i + 1].c_str();
    info.region = "NTSC-U";
    info.game_id = "SLUS-00000";
    info.raw_title = info.title;
    info.size_bytes = 8192;
    info.blocks = 1;
    info.icon_frames = 2;
    for (int f = 0; f < 2; ++f)
      for (int p = 0; p < 256; ++p) {
        uint8_t* px = &info.frames[f][p * 4];
        // Draws diagonal stripes instead of decoding the save's own icon; f shifts them by one
        // pixel, so the two frames differ.
        bool on = ((p / 16 + p % 16 + f) % 4) < 2;
        px[0] = on ? 240 : 40, px[1] = on ? 200 : 90, px[2] = 60, px[3] = 255;
      }
    v.infos.push_back(info);
    // Block 1 maps to bit 0, so saves in blocks 1 and 3 give binary 101, which is 5.
    used |= uint16_t(1u << (blocks[i] - 1));
  }
  v.state.open = 1;
  v.state.valid_card = 1;
  v.state.valid_structure = 1;
  v.state.writable = 1;
  v.state.unsaved_changes = v.dirty;
  v.state.free_blocks = 15 - int(blocks.size());
  v.state.used_blocks = used;
  v.state.draft_generation = v.generation;
  v.state.save_count = v.infos.size();
  v.state.saves = v.infos.data();
}

inline bool fail(char* error, size_t size, const char* text) {
  std::snprintf(error, size, "%s", text);
  return false;
}

inline bool write_card(CardService* s, const std::string& path, const std::vector<uint8_t>& draft, bool replace) {
  // A planned failure returns before the file is touched, so the card on disk keeps its contents.
  // Backups and exports don't pass through here.
  if (s->save_failures > 0) {
    --s->save_failures;
    return false;
  }
  return replace ? write_file_atomically(path, draft.data(), draft.size())
                 : create_file_exclusively(path, draft.data(), draft.size());
}

inline int execute(CardService* s, const CardRequest* r, char* error, size_t size) {
  if (r->slot < 0 || r->slot > 1) return fail(error, size, "No such card slot.");
  CardService::Slot& v = s->slots[r->slot];
  auto changed = [&](CardService::Slot& slot) {
    slot.dirty = true;
    ++slot.generation;
  };
  // save_index counts within the list the caller last read. Once the save at index 0 is deleted,
  // the old index 1 names a different save, so copy, delete and export insist on a matching
  // generation.
  bool stale = r->draft_generation != v.generation;
  switch (r->op) {
    case kCardOpen: {
      std::vector<uint8_t> bytes = read_file_bytes(r->path);
      // Checked before the slot is assigned, so a rejected file leaves the current card and its
      // unsaved edits in place. The size test comes first to keep the byte reads in range.
      if (bytes.size() != kMemoryCardSize || bytes[0] != 'M' || bytes[1] != 'C')
        return fail(error, size, "This file is not a PS1 memory card.");
      v.path = r->path;
      v.draft = bytes;
      v.unavailable.clear();
      v.dirty = false;
      ++v.generation;
      break;
    }
    case kCardClose:
      // Goes back to the file on disk: unsaved edits are dropped, but the slot keeps its path.
      if (!v.path.empty()) {
        v.draft = read_file_bytes(v.path);
        v.dirty = false;
        ++v.generation;
      }
      break;
    case kCardCopy:
    case kCardDelete:
    case kCardExport: {
      if (stale) return fail(error, size, "The card draft changed; select the save again.");
      std::vector<int> blocks = used_blocks(v.draft);
      if (r->save_index >= blocks.size()) return fail(error, size, "No such save.");
      int b = blocks[size_t(r->save_index)];
      if (r->op == kCardCopy) {
        CardService::Slot& t = s->slots[r->target_slot];
        if (t.draft.empty()) return fail(error, size, "The other card is not open.");
        if (!put_save(t.draft, dir_frame(v.draft, b), &v.draft[size_t(b) * 8192]))
          return fail(error, size, "The other card is full.");
        changed(t);
      } else if (r->op == kCardDelete) {
        // Only the marker byte and the checksum change; the save's data stays in its block until
        // put_save reuses it.
        dir_frame(v.draft, b)[0] = 0xA1;
        fix_checksum(dir_frame(v.draft, b));
        changed(v);
      } else {
        // An exported save is the frame followed by its block, 128 + 8192 = 8320 bytes, the exact
        // size import demands.
        std::vector<uint8_t> mcs(dir_frame(v.draft, b), dir_frame(v.draft, b) + 128);
        mcs.insert(mcs.end(), &v.draft[size_t(b) * 8192], &v.draft[size_t(b) * 8192] + 8192);
        if (!create_file_exclusively(r->path, mcs.data(), mcs.size()))
          return fail(error, size, "The export file could not be written.");
      }
      break;
    }
    case kCardImport: {
      std::vector<uint8_t> mcs = read_file_bytes(r->path);
      if (mcs.size() != 128 + 8192 || mcs[0] != 0x51) return fail(error, size, "This file is not a PS1 save.");
      if (!put_save(v.draft, mcs.data(), mcs.data() + 128)) return fail(error, size, "This card is full.");
      changed(v);
      break;
    }
    case kCardSave:
    case kCardSaveAs: {
      if (s->backup[0].empty() || s->backup[1].empty())
        return fail(error, size, "Choose both backup folders before saving.");
      // Both backups copy the file on disk before the card is written, so a failed backup leaves
      // the card file alone. Only the part after the last slash is used: "/cards/a.mcr" becomes
      // "a.mcr.backup" in each folder.
      std::string name = v.path.substr(v.path.find_last_of('/') + 1);
      for (const std::string& folder : s->backup)
        if (!write_file_atomically(folder + "/" + name + ".backup", read_file_bytes(v.path).data(), kMemoryCardSize))
          return fail(error, size, "A backup could not be written.");
      std::string target = r->op == kCardSave ? v.path : r->path;
      if (!write_card(s, target, v.draft, r->op == kCardSave))
        return fail(error, size, "The card could not be written; the card file is unchanged.");
      // Reached only after the write worked, so a failure keeps the path, draft and dirty flag.
      // After a save-as the slot follows the new file.
      v.path = target;
      v.dirty = false;
      ++v.generation;
      break;
    }
    case kCardPrimaryBackup:
    case kCardSecondaryBackup:
      // Relies on the secondary request's value directly following the primary one, which gives
      // index 0 or 1.
      s->backup[r->op - kCardPrimaryBackup] = r->path;
      break;
    default:
      return fail(error, size, "Unknown card request.");
  }
  describe(s, 0);
  describe(s, 1);
  return 1;
}

inline const CardServiceOps* ops() {
  // Entries are matched to CardServiceOps by position, so their order must follow that struct. The
  // state callback describes the slot afresh, so it also reflects the draft after a failed
  // request.
  static const CardServiceOps table = {
      1,
      [] { return new CardService(); },
      [](CardService* s) { delete s; },
      [](CardService* s, int slot) -> const CardState* {
        if (slot < 0 || slot > 1) return nullptr;
        describe(s, slot);
        return &s->slots[slot].state;
      },
      execute,
      [](CardService* s, int which) -> const char* { return which == 0 || which == 1 ? s->backup[which].c_str() : nullptr; },
  };
  return &table;
}

}  // namespace fixture_card
