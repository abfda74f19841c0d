// The generator's disassembler (the text after each instruction's words in the generated code): a table of
// forms with their exact text, and every opcode the decoder takes against the m68k binutils: objdump must name
// the same mnemonic and length, and gas must assemble the text back into the same instruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_process.h"
#include "tools/recompiler/recompiler.h"

namespace {

M68kInsn decode_at(const std::vector<uint8_t>& image, uint32_t address) {
  const M68kFetch fetch{image.data(), static_cast<uint32_t>(image.size()), nullptr, 0};
  M68kInsn in{};
  m68k_decode(&fetch, address, &in);
  return in;
}

std::string text_of(uint32_t address, const std::vector<uint16_t>& words) {
  std::vector<uint8_t> image(address + 2 * words.size() + 16, 0);
  for (size_t i = 0; i < words.size(); ++i) {
    image[address + 2 * i] = uint8_t(words[i] >> 8);
    image[address + 2 * i + 1] = uint8_t(words[i]);
  }
  return recomp::disassemble(decode_at(image, address));
}

TEST(RecompDisasm, WritesMotorolaSyntax) {
  struct Case {
    uint32_t address;
    std::vector<uint16_t> words;
    const char* text;
  };
  const Case cases[] = {
      {0x262, {0x13FC, 0x0040, 0x00A1, 0x0009}, "move.b #$40,($A10009).l"},
      {0x100, {0x3038, 0xFF96}, "move.w ($FF96).w,d0"},
      {0x100, {0x2F08}, "move.l a0,-(sp)"},
      {0x100, {0x221F}, "move.l (sp)+,d1"},
      {0x100, {0x3228, 0xFFFE}, "move.w (-2,a0),d1"},
      {0x100, {0x43F0, 0x7810}, "lea ($10,a0,d7.l),a1"},
      {0x100, {0x4EFB, 0x0002}, "jmp ($000104,pc,d0.w)"},
      {0x100, {0x41FA, 0x0010}, "lea ($000112,pc),a0"},
      {0x100, {0x48E7, 0xFF7C}, "movem.l d0-d7/a1-a5,-(sp)"},
      {0x100, {0x4CDF, 0x3EFF}, "movem.l (sp)+,d0-d7/a1-a5"},
      {0x100, {0x4C98, 0x0101}, "movem.w (a0)+,d0/a0"},
      {0x226, {0x670A}, "beq.s $000232"},
      {0x232, {0x6000, 0x0004}, "bra.w $000238"},
      {0x25A, {0x51CF, 0xFFFA}, "dbf d7,$000256"},
      {0x100, {0x6100, 0x0068}, "bsr.w $00016A"},
      {0x100, {0x70FF}, "moveq #-1,d0"},
      {0x100, {0x7E10}, "moveq #$10,d7"},
      {0x100, {0x5240}, "addq.w #1,d0"},
      {0x100, {0x5188}, "subq.l #8,a0"},
      {0x100, {0xE549}, "lsl.w #2,d1"},
      {0x100, {0xE4A3}, "asr.l d2,d3"},
      {0x100, {0xE5D0}, "roxl.w (a0)"},
      {0x100, {0x0800, 0x0003}, "btst #3,d0"},
      {0x100, {0x03D0}, "bset d1,(a0)"},
      {0x100, {0x0279, 0x00FF, 0x00FF, 0x0000}, "andi.w #$FF,($FF0000).l"},
      {0x100, {0x0C80, 0x1234, 0x5678}, "cmpi.l #$12345678,d0"},
      {0x100, {0xD240}, "add.w d0,d1"},
      {0x100, {0xD350}, "add.w d1,(a0)"},
      {0x100, {0xB348}, "cmpm.w (a0)+,(a1)+"},
      {0x100, {0xD308}, "addx.b -(a0),-(a1)"},
      {0x100, {0xC300}, "abcd d0,d1"},
      {0x100, {0x82C2}, "divu.w d2,d1"},
      {0x100, {0xC0FC, 0x0064}, "mulu.w #$64,d0"},
      {0x100, {0xC189}, "exg d0,a1"},
      {0x100, {0x56C0}, "sne d0"},
      {0x100, {0x46FC, 0x2700}, "move.w #$2700,sr"},
      {0x100, {0x027C, 0xF8FF}, "andi.w #$F8FF,sr"},
      {0x100, {0x003C, 0x0010}, "ori.b #$10,ccr"},
      {0x100, {0x40C0}, "move.w sr,d0"},
      {0x100, {0x4E68}, "move.l usp,a0"},
      {0x100, {0x4E56, 0xFFF8}, "link.w a6,#-8"},
      {0x100, {0x0308, 0x0004}, "movep.w (4,a0),d1"},
      {0x100, {0x4EB8, 0xFA70}, "jsr ($FA70).w"},
      {0x100, {0x4E4F}, "trap #$F"},
      {0x100, {0x4E75}, "rts"},
      {0x100, {0x4AFC}, "illegal"},
      {0x100, {0xA000}, "dc.w $A000"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.address, c.words), c.text);
}

// Every opcode the decoder takes, each in a 16-byte slot padded with NOPs, its extension words drawn from a fixed
// sequence (brief-format index words: bits 8-10 clear).
struct Sweep {
  std::vector<uint8_t> image;
  std::vector<uint32_t> slots;  // addresses
  std::vector<M68kInsn> insns;
  std::vector<std::string> texts;
};

Sweep make_sweep() {
  Sweep s;
  const M68kOpInfo* table = m68k_decode_table();
  uint32_t seed = 0x2545F491;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return uint16_t((seed >> 13) & 0xF8FF);
  };
  for (uint32_t op = 0; op < 0x10000; ++op)
    if (table[op].type != M68K_UNKNOWN) s.slots.push_back(uint32_t(s.slots.size()) * 16);
  s.image.resize(s.slots.size() * 16 + 16);
  for (size_t i = 0; i < s.image.size(); i += 2) s.image[i] = 0x4E, s.image[i + 1] = 0x71;
  size_t k = 0;
  for (uint32_t op = 0; op < 0x10000; ++op) {
    if (table[op].type == M68K_UNKNOWN) continue;
    const uint32_t a = s.slots[k++];
    s.image[a] = uint8_t(op >> 8), s.image[a + 1] = uint8_t(op);
    for (int w = 1; w < table[op].word_count; ++w) {
      const uint16_t v = next();
      s.image[a + 2 * uint32_t(w)] = uint8_t(v >> 8), s.image[a + 2 * uint32_t(w) + 1] = uint8_t(v);
    }
  }
  for (uint32_t a : s.slots) {
    s.insns.push_back(decode_at(s.image, a));
    s.texts.push_back(recomp::disassemble(s.insns.back()));
  }
  return s;
}

struct Listed {
  std::string text;  // objdump's instruction text
  uint32_t length = 0;
};

// objdump's instructions by address (lines with an instruction text; the others continue the bytes of one).
std::map<uint32_t, Listed> objdump_listing(const std::string& out) {
  std::map<uint32_t, Listed> lines;
  static const std::regex kLine(R"(^\s*([0-9a-f]+):\t[0-9a-f ]+\t(.*)$)");
  std::istringstream in(out);
  uint32_t previous = 0;
  bool any = false;
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (!std::regex_match(l, m, kLine)) continue;
    const uint32_t a = uint32_t(std::stoul(m[1], nullptr, 16));
    if (any) lines[previous].length = a - previous;
    lines[a].text = m[2];
    previous = a, any = true;
  }
  return lines;
}

bool is_branch(const M68kInsn& in) {
  return in.type == M68K_BRA || in.type == M68K_BSR || in.type == M68K_BCC || in.type == M68K_DBCC;
}

// The text as gas reads it: hex as 0x, a branch target as an offset from the instruction (gas's "."), a
// PC-relative target as the displacement from its extension word (after the instruction's own words: an
// immediate, a bit number, a register mask).
std::string for_gas(const M68kInsn& in, const std::string& text) {
  auto from = [&](const std::string& hex, uint32_t base) {
    return std::to_string(int64_t(std::stoul(hex, nullptr, 16)) - int64_t(base));
  };
  std::string t = text;
  static const std::regex kPc(R"(\(\$([0-9A-F]+),pc)");
  std::smatch m;
  if (std::regex_search(t, m, kPc)) {
    const uint8_t own = m68k_decode_table()[in.words[0]].own;
    const uint32_t ext = in.address + 2 + (own == M68K_OWN_NONE ? 0 : own == M68K_OWN_IMM_LONG ? 4 : 2);
    t = m.prefix().str() + "(" + from(m[1], ext) + ",pc" + m.suffix().str();
  }
  if (is_branch(in)) {
    const size_t at = t.rfind('$');
    t = t.substr(0, at) + ".+(" + from(t.substr(at + 1), in.address) + ")";
  }
  return std::regex_replace(t, std::regex(R"(\$([0-9A-F]+))"), "0x$1");
}

// The text with the immediate and quick forms named as the general one (gas picks ADDI or ADDQ for "add #n").
std::string general_form(std::string text) {
  static const std::regex kForm(R"(^(add|sub|and|or|eor|cmp)[iq]\.)");
  return std::regex_replace(text, kForm, "$1.");
}

TEST(RecompDisasm, AgreesWithBinutilsOnEveryOpcode) {
  const Sweep s = make_sweep();
  const TempDir temp;
  const std::string& dir = temp.path;
  ASSERT_FALSE(dir.empty());
  write_file_bytes(dir + "/sweep.bin", s.image);

  // objdump: the same mnemonic (without the size's dot) and the same length where it takes the words.
  const ProcessResult dump =
      run_process(M68K_OBJDUMP, {"-D", "-b", "binary", "-m", "m68k:68000", dir + "/sweep.bin"}, {});
  ASSERT_EQ(dump.exit_code, 0) << dump.err;
  const std::map<uint32_t, Listed> listing = objdump_listing(dump.out);
  std::vector<size_t> taken;  // slots objdump takes as a 68000 instruction
  int refused = 0, mnemonic_differs = 0, length_differs = 0;
  for (size_t i = 0; i < s.slots.size(); ++i) {
    auto it = listing.find(s.slots[i]);
    ASSERT_NE(it, listing.end()) << "objdump lost the slot of " << s.texts[i];
    const std::string theirs = it->second.text.substr(0, it->second.text.find(' '));
    // Left out: words that are no 68000 instruction for binutils (an EA the instruction does not have, 68010
    // forms) or for the decoder (line A and F, EA mode 7 with registers 5-7), and the branches with the
    // displacement byte $FF, which the decoder reads as the 68020's 32-bit form.
    const bool long_branch = (s.insns[i].words[0] & 0xF0FF) == 0x60FF;
    if (theirs == ".short" || s.texts[i].compare(0, 4, "dc.w") == 0 || long_branch) {
      ++refused;
      continue;
    }
    std::string ours = s.texts[i].substr(0, s.texts[i].find(' '));
    ours.erase(std::remove(ours.begin(), ours.end(), '.'), ours.end());
    if (ours != theirs && ++mnemonic_differs <= 20) ADD_FAILURE() << s.texts[i] << " / objdump: " << it->second.text;
    if (it->second.length != uint32_t(s.insns[i].length) && ++length_differs <= 20)
      ADD_FAILURE() << s.texts[i] << ": " << s.insns[i].length << " bytes, objdump " << it->second.length;
    taken.push_back(i);
  }
  EXPECT_EQ(mnemonic_differs, 0);
  EXPECT_EQ(length_differs, 0);
  EXPECT_GT(taken.size(), 40000u);
  std::printf("[disasm] %zu opcodes decoded, %zu of them 68000 instructions for both, %d left out\n", s.slots.size(),
              taken.size(), refused);

  // gas: each text assembles into the same words, or into words of the same text (an equivalent encoding, or
  // the immediate or quick form of the same operation).
  std::string source = " .text\n";
  std::vector<size_t> line_slot(2, SIZE_MAX);
  for (size_t i : taken) {
    char org[32];
    std::snprintf(org, sizeof org, " .org 0x%X\n", s.slots[i]);
    source += org;
    line_slot.push_back(SIZE_MAX);
    source += " " + for_gas(s.insns[i], s.texts[i]) + "\n";
    line_slot.push_back(i);
  }
  write_file_text(dir + "/sweep.s", source);
  const ProcessResult as =
      run_process(M68K_AS, {"-m68000", "--register-prefix-optional", "-o", dir + "/sweep.o", dir + "/sweep.s"}, {});
  int rejected = 0;
  std::istringstream err(as.err);
  static const std::regex kDiag(R"(^.*sweep\.s:(\d+): (Error|Warning): (.*)$)");
  for (std::string l; std::getline(err, l);) {
    std::smatch m;
    if (!std::regex_match(l, m, kDiag)) continue;
    const size_t line = std::stoul(m[1]);
    const size_t i = line < line_slot.size() ? line_slot[line] : SIZE_MAX;
    if (++rejected <= 20)
      ADD_FAILURE() << "gas: "
                    << (i == SIZE_MAX ? l : s.texts[i] + " (" + for_gas(s.insns[i], s.texts[i]) + "): " + m[3].str());
  }
  EXPECT_EQ(rejected, 0) << as.err.substr(0, 2000);
  ASSERT_EQ(as.exit_code, 0);
  const ProcessResult copy = run_process(M68K_OBJCOPY, {"-O", "binary", dir + "/sweep.o", dir + "/sweep.out"}, {});
  ASSERT_EQ(copy.exit_code, 0) << copy.err;
  const std::vector<uint8_t> back = read_file_bytes(dir + "/sweep.out");
  int differs = 0;
  for (size_t i : taken) {
    const uint32_t a = s.slots[i];
    ASSERT_LE(a + 16, back.size() + 16);
    std::vector<uint8_t> slot(s.image.begin() + a, s.image.begin() + a + 16);
    std::vector<uint8_t> mine(back.begin() + a, back.begin() + std::min<size_t>(a + 16, back.size()));
    mine.resize(16, 0);
    const uint32_t n = uint32_t(s.insns[i].length);
    if (std::equal(slot.begin(), slot.begin() + n, mine.begin())) continue;
    std::vector<uint8_t> image(a, 0);
    image.insert(image.end(), mine.begin(), mine.end());
    const std::string again = recomp::disassemble(decode_at(image, a));
    if (general_form(again) != general_form(s.texts[i]) && ++differs <= 20)
      ADD_FAILURE() << s.texts[i] << " assembles into " << again;
  }
  EXPECT_EQ(differs, 0);
}

}  // namespace
