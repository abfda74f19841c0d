// A copy of the reconstruction changed at every site that a "soft" line of the game manifests marks: register
// runs broken by a memory access, divides turned into multiplies, SR writes turned into CCR writes, returns and
// short tail branches into NOPs or other targets, guarded instructions reading another register, and same-length
// changes inside the expected words. A build of such an image must still succeed (each change named on one build
// line) and translate exactly.
#pragma once
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/m68k/m68k_decode.h"

namespace soft_image {

struct SoftLine {
  std::string where;  // "<manifest>:<line>"
  std::string kind;
  uint32_t address = 0;
  std::vector<std::string> fields;  // after the address
  bool soft = false;
};

// The site lines of the manifests (statements with an address first), soft or not.
inline std::vector<SoftLine> site_lines(const std::vector<std::string>& manifests) {
  std::vector<SoftLine> out;
  for (const std::string& path : manifests) {
    std::ifstream in(path);
    int n = 0;
    for (std::string text; std::getline(in, text);) {
      ++n;
      if (size_t hash = text.find('#'); hash != std::string::npos) text.resize(hash);
      std::istringstream t(text);
      SoftLine l;
      std::string address;
      if (!(t >> l.kind)) continue;
      l.soft = l.kind == "soft";
      if (l.soft && !(t >> l.kind)) continue;
      if (!(t >> address) || address.rfind("0x", 0) != 0) continue;
      l.where = path.substr(path.find_last_of('/') + 1) + ":" + std::to_string(n);
      l.address = uint32_t(std::stoul(address, nullptr, 16));
      for (std::string f; t >> f;) l.fields.push_back(f);
      out.push_back(l);
    }
  }
  return out;
}

// Whether a strict expect line fixes the word at an address (such a soft mark cannot differ in the game).
inline bool fixed_word(const std::vector<SoftLine>& lines, uint32_t a) {
  for (const SoftLine& l : lines)
    if (!l.soft && l.kind == "expect" && a >= l.address && a < l.address + 2 * l.fields.size()) return true;
  return false;
}

// The soft lines whose sites an image of the game may lay out differently.
inline std::vector<SoftLine> soft_lines(const std::vector<std::string>& manifests) {
  const std::vector<SoftLine> all = site_lines(manifests);
  std::vector<SoftLine> out;
  for (const SoftLine& l : all)
    if (l.soft && !fixed_word(all, l.address)) out.push_back(l);
  return out;
}

inline uint16_t word(const std::vector<uint8_t>& img, uint32_t a) { return uint16_t(img[a] << 8 | img[a + 1]); }
inline void put(std::vector<uint8_t>* img, uint32_t a, uint16_t w) {
  (*img)[a] = uint8_t(w >> 8), (*img)[a + 1] = uint8_t(w);
}

inline M68kInsn decode(const std::vector<uint8_t>& img, uint32_t a) {
  const M68kFetch fetch{img.data(), uint32_t(img.size()), nullptr, 0};
  M68kInsn in{};
  m68k_decode(&fetch, a, &in);
  return in;
}

// Same-length changes inside expected words that no other soft line changes: {address, word}.
struct Patch {
  uint32_t address;
  uint16_t word;
};
inline const std::vector<Patch>& expect_patches() {
  static const std::vector<Patch> p = {
      {0x002E3A, 0xFFFC}, {0x002E74, 0x3FFF},  // the VBlank handler saves and restores D0-A5 only
      {0x002F04, 0xFFFC}, {0x002F10, 0x3FFF},  // the same for the other interrupt handler
      {0x00556A, 0x4E71},                      // the delay falls into the next row instead of returning
      {0x0056C0, 0x4E71},                      // the line write falls into the next row
      {0x0056D2, 0x5040}, {0x0056D4, 0x8003},  // ADDQ before OR (two instructions of one length swapped)
      {0x005700, 0x7603}, {0x005710, 0x7602},  // other line numbers
      {0x021D28, 0x0004},                      // the graphics module pops into D2 instead of D1
  };
  return p;
}

// Changes the image at every soft line's site.
inline void soften(std::vector<uint8_t>* img, const std::vector<SoftLine>& lines) {
  std::vector<uint32_t> call_targets;
  for (const SoftLine& l : lines)
    if (l.kind == "call" && l.fields.size() == 2 && l.fields[0] == "direct")
      call_targets.push_back(uint32_t(std::stoul(l.fields[1], nullptr, 16)));
  size_t next_call = 1;
  for (const SoftLine& l : lines) {
    const uint32_t a = l.address;
    const M68kInsn in = decode(*img, a);
    const uint16_t w = word(*img, a);
    if (l.kind == "span") {
      // TST.W (A7) or TST.W 0(A7), padded with NOPs to the instruction's length.
      put(img, a, in.length == 2 ? 0x4A57 : 0x4A6F);
      if (in.length >= 4) put(img, a + 2, 0x0000);
      for (uint32_t k = 4; k < uint32_t(in.length); k += 2) put(img, a + k, 0x4E71);
    } else if (l.kind == "divu") {
      put(img, a, w ^ 0x4000);  // DIVU -> MULU
    } else if (l.kind == "rte") {
      put(img, a, 0x4E75);
    } else if (l.kind == "sr") {
      put(img, a, (w & 0xFFC0) == 0x46C0 ? uint16_t(w ^ 0x0200) : uint16_t(w ^ 0x0040));  // to CCR
    } else if (l.kind == "poll") {
      put(img, a, 0x4A38);  // TST.B abs.w
    } else if (l.kind == "tail") {
      if (w == 0x4EF8)
        put(img, a + 2, uint16_t(word(*img, a + 2) + 6));  // the next RAM vector
      else
        for (uint32_t k = 0; k < uint32_t(in.length); k += 2) put(img, a + k, 0x4E71);
    } else if (l.kind == "call") {
      // A BSR.W to the next listed call's target.
      const uint32_t to = call_targets[next_call++ % call_targets.size()];
      put(img, a + 2, uint16_t(to - (a + 2)));
    } else if (l.kind == "guard") {
      // The guarded instruction reads the next register instead.
      if (((in.ea >> 3) & 7) == 0)
        put(img, a, uint16_t((w & ~7u) | ((w + 1) & 7u)));
      else
        put(img, a + 2, uint16_t(word(*img, a + 2) ^ 0x1000));
    }
  }
  for (const Patch& p : expect_patches()) put(img, p.address, p.word);
}

// The bytes a soft line covers: its words for an expect line, else the instruction at its site.
inline uint32_t covered_bytes(const std::vector<uint8_t>& img, const SoftLine& l) {
  if (l.kind == "expect") return uint32_t(2 * l.fields.size());
  return uint32_t(decode(img, l.address).length);
}

}  // namespace soft_image
