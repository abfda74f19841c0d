// Checks the image against the manifest's sites and splits the code into routines: every instruction reachable
// from an entry without passing another entry is in that entry's routine (code reached from two entries is
// translated into both), a branch to another routine's entry being a tail call.
#include <algorithm>
#include <functional>

#include "tools/recompiler/recompiler.h"

namespace recomp {

// The walk stops at these types: flow() gives them no successor, so what follows one joins a
// routine only if another path leads there.
bool is_untranslatable(uint32_t type) {
  switch (type) {
    case M68K_UNKNOWN:
    case M68K_STOP:
    case M68K_TRAP:
    case M68K_ILLEGAL:
    case M68K_CHK:
    case M68K_RESET:
    case M68K_TRAPV:
    case M68K_MOVEC:
    case M68K_MOVEP: return true;
    default: return false;
  }
}

namespace {

// Formats n words for a mismatch message, for example "4EB9 0000 1234".
std::string words_of(const Image& img, uint32_t a, int n) {
  std::string s;
  char b[8];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%s%04X", i ? " " : "", img.word(a + 2 * i));
    s += b;
  }
  return s;
}

// The ea field holds the mode in bits 3-5 and the register in bits 0-2. 0x2B gives mode 5, while
// 0x3B is 7 * 8 + 3, mode 7 with register 3. In mode 7 the register selects the form, so the
// checks compare the whole field there.
int ea_mode(const M68kInsn& in) { return (in.ea >> 3) & 7; }


// One manifest check: the form expected at a site.
struct Check {
  uint32_t address;
  int line;
  std::string expected;
  std::function<bool(const M68kInsn&)> ok;
  // Carries the soft flag and the source position that misfit() needs when the check fails.
  Mark mark{};
  bool site = false;  // a listed site (dropped when a soft one does not fit)
};

// Checks every listed site; a soft one that does not fit is named and dropped, any other stops the build.
void check_sites(const Image& img, Manifest* mp) {
  Manifest& m = *mp;
  // Comes first so that a wrong image gives one clear message instead of a mismatch at some site.
  // A negative size turns the comparison off.
  if (m.image_size >= 0 && static_cast<int64_t>(img.bytes.size()) != m.image_size)
    throw Error("image " + img.path + " does not match the manifest: " + std::to_string(img.bytes.size()) +
                " bytes, the manifest is for " + std::to_string(m.image_size));
  // Checks are collected from sites, tables and expected words first and run afterwards in address
  // order. Sites are erased only at the very end, so the map stays unchanged while it is being
  // walked.
  std::vector<Check> checks;
  auto in_vectors = [&](uint32_t t) {
    t &= 0xFFFFFF;
    return t >= m.vector_lo && t <= m.vector_hi;
  };
  for (const auto& entry : m.sites) {
    // Named copies: lambdas below capture them (clang 14 cannot capture structured bindings).
    const uint32_t a = entry.first;
    const auto& s = entry.second;
    const uint32_t t = s.target & 0xFFFFFF;
    // Remembers where this site's checks begin, so that the loop after the switch can stamp them
    // with its mark.
    const size_t first = checks.size();
    switch (s.kind) {
      case SITE_DIRECT:
        // Targets are compared as 24-bit addresses, so a sign-extended operand equals the plain
        // form in the manifest.
        checks.push_back({a, s.line, "JSR or BSR to " + hex6(t), [t](const M68kInsn& in) {
                            return (in.type == M68K_JSR || in.type == M68K_BSR) && in.has_target &&
                                   (uint32_t(in.target) & 0xFFFFFF) == t;
                          }});
        break;
      case SITE_VECTOR:
        // Beyond the absolute short form and the matching target, the address must lie in the
        // range of the vectors statement; a vector call outside it is a mismatch.
        checks.push_back({a, s.line, "JSR abs.w to the RAM vector " + hex8(s.target), [=](const M68kInsn& in) {
                            return in.type == M68K_JSR && in.ea == 7 * 8 + 0 && (uint32_t(in.target) & 0xFFFFFF) == t &&
                                   in_vectors(t);
                          }});
        break;
      case SITE_COMPUTED:
        // Modes 2, 5 and 6 go through an address register and 7 * 8 + 3 is indexed from the PC.
        // Absolute and d16(PC) calls are left out because their target is fixed.
        checks.push_back({a, s.line, "JSR through a register or a table", [](const M68kInsn& in) {
                            const int mo = ea_mode(in);
                            return in.type == M68K_JSR && (mo == 2 || mo == 5 || mo == 6 || in.ea == 7 * 8 + 3);
                          }});
        break;
      case SITE_TAIL:
        checks.push_back({a, s.line, "BRA, Bcc or JMP to " + hex6(t), [t](const M68kInsn& in) {
                            return (in.type == M68K_BRA || in.type == M68K_BCC || in.type == M68K_JMP) &&
                                   in.has_target && (uint32_t(in.target) & 0xFFFFFF) == t;
                          }});
        break;
      case SITE_JUMP_TABLE:
        checks.push_back({a, s.line, "JMP d8(PC,Xn) into a branch table",
                          [](const M68kInsn& in) { return in.type == M68K_JMP && in.ea == 7 * 8 + 3; }});
        break;
      case SITE_POLL:
        // Looks at two instructions: the test of an absolute address, short or long, and the one
        // right after it, which must branch back to the test. With TST.W abs.w at $001000, 4 bytes
        // long, the Bcc is expected at $001004 with target $001000.
        checks.push_back({a, s.line, "TST.W abs.w followed by a Bcc back to it", [&img, a](const M68kInsn& in) {
                            if (in.type != M68K_TST || in.size != 1 || (in.ea != 7 * 8 + 0 && in.ea != 7 * 8 + 1))
                              return false;
                            M68kInsn b{};
                            img.decode(a + in.length, &b);
                            return b.type == M68K_BCC && uint32_t(b.target) == a;
                          }});
        break;
      case SITE_DIVU:
        // An immediate divisor is the word after the opcode: 80FC 000A divides by 10 and passes as
        // 'imm', while 80FC 0000 does not. In the 'trap' form the divisor is known only at run
        // time, so the operand's value is not examined.
        checks.push_back({a, s.line,
                          s.divu_trap ? "DIVU.W with a register or memory divisor" : "DIVU.W #imm with a non-zero divisor",
                          [trap = s.divu_trap](const M68kInsn& in) {
                            const bool imm = in.ea == 7 * 8 + 4;
                            return in.type == M68K_DIVU && (trap ? !imm : imm && in.words[1] != 0);
                          }});
        break;
      case SITE_RTE:
        checks.push_back({a, s.line, "RTE", [](const M68kInsn& in) { return in.type == M68K_RTE; }});
        break;
      case SITE_SR:
        checks.push_back({a, s.line, s.sr_window ? "a write of SR that can lower the mask" : "a write of SR",
                          [s](const M68kInsn& in) {
                            // Only MOVE #imm,SR shows the new mask in the instruction. 0x2300 &
                            // 0x0700 is 0x0300 and passes for a window; 0x2700 gives 0x0700 and is
                            // refused. ORI can only set bits, so it cannot lower the mask. ANDI
                            // and EORI pass whatever their operand.
                            const bool imm = in.type == M68K_MOVE_SR && !in.from_sr && in.ea == 7 * 8 + 4;
                            const bool write = (in.type == M68K_MOVE_SR && !in.from_sr) || in.type == M68K_ANDI_SR ||
                                               in.type == M68K_EORI_SR || in.type == M68K_ORI_SR;
                            if (!write) return false;
                            // A window needs a write that can lower the mask below 6.
                            if (s.sr_window && (in.type == M68K_ORI_SR || (imm && (in.words[1] & 0x0700) >= 0x0600)))
                              return false;
                            return true;
                          }});
        break;
    }
    for (size_t i = first; i < checks.size(); ++i) checks[i].mark = s.mark, checks[i].site = true;
  }
  for (const Table& tb : m.tables) {
    for (int i = 0; i < tb.slots; ++i) {
      const int bytes = tb.slot_bytes;
      // Every slot must hold a BRA that fills it exactly: 2 bytes for the short form, or 4 bytes
      // with a zero displacement byte in the opcode, which marks the word form. Any other length
      // would put the following slots out of step.
      checks.push_back({tb.address + uint32_t(i * bytes), tb.line,
                        std::string("branch-table slot ") + std::to_string(i) + (bytes == 4 ? " (BRA.W)" : " (BRA.S)"),
                        [bytes](const M68kInsn& in) {
                          return in.type == M68K_BRA && in.length == 2 && bytes == 2
                                     ? true
                                     : in.type == M68K_BRA && bytes == 4 && in.length == 4 && (in.words[0] & 0xFF) == 0;
                        }});
    }
  }
  for (const Expect& e : m.expects) {
    std::string want;
    for (uint16_t w : e.words) {
      char b[8];
      std::snprintf(b, sizeof b, "%s%04X", want.empty() ? "" : " ", w);
      want += b;
    }
    // Compares raw words and ignores the decoded instruction. The entry e is captured by value, so
    // the check owns its copy of the words.
    checks.push_back({e.address, e.line, "the words " + want,
                      [&img, e](const M68kInsn&) {
                        for (size_t i = 0; i < e.words.size(); ++i)
                          if (img.word(e.address + 2 * uint32_t(i)) != e.words[i]) return false;
                        return true;
                      },
                      e.mark});
  }
  // Address order makes the lowest hard mismatch the one that stops the run. Being stable, the
  // sort keeps site, table and expect checks at one address in that order.
  std::stable_sort(checks.begin(), checks.end(), [](const Check& x, const Check& y) { return x.address < y.address; });
  std::set<uint32_t> dropped;
  for (const Check& c : checks) {
    M68kInsn in{};
    // An odd address is not decoded at all, and c.ok sees an instruction only when it lies wholly
    // inside the image.
    const bool inside = c.address % 2 == 0 && img.decode(c.address, &in);
    if (inside && c.ok(in)) continue;
    const std::string found =
        inside ? words_of(img, c.address, std::max(1, int(in.word_count))) : "nothing (outside the image)";
    // Returns only for a soft mark, so what follows handles a mark that is to be left out.
    m.misfit(c.mark,
             "image " + img.path + " does not match the manifest at " + hex6(c.address) + " (line " +
                 std::to_string(c.line) + "): expected " + c.expected + ", found " + found,
             "at " + hex6(c.address) + " expected " + c.expected + ", found " + found);
    // Only a failed site check removes the site. A soft expect that fails is just reported, and a
    // site at the same address stays.
    if (c.site) dropped.insert(c.address);
  }
  for (uint32_t a : dropped) m.sites.erase(a);
}

// Follows control flow through the image. Decoded instructions are cached because partition()
// repeats its walks; std::map does not move its elements, so references handed out by at() stay
// valid as the cache grows.
struct Walker {
  const Image& img;
  const Manifest& m;
  std::map<uint32_t, M68kInsn> cache;

  // The routine is used only for the message, to name the entry whose walk ran off the image or
  // onto an odd address.
  const M68kInsn& at(uint32_t a, uint32_t routine) {
    auto it = cache.find(a);
    if (it != cache.end()) return it->second;
    M68kInsn in{};
    if (a % 2 != 0 || !img.decode(a, &in))
      throw Error("routine rom_" + hex6(routine).substr(1) + " runs outside the image at " + hex6(a));
    return cache.emplace(a, in).first->second;
  }

  bool in_vectors(uint32_t t) const {
    t &= 0xFFFFFF;
    return t >= m.vector_lo && t <= m.vector_hi;
  }
  bool in_image(uint32_t t) const { return (t & 0xFFFFFF) < img.bytes.size(); }

  // Successors inside the code (branch targets and fall-through) and call targets of one instruction.
  void flow(const M68kInsn& in, std::vector<uint32_t>* next, std::vector<uint32_t>* calls) {
    const uint32_t fall = in.address + uint32_t(in.length);
    const uint32_t t = uint32_t(in.target) & 0xFFFFFF;
    switch (in.type) {
      case M68K_BRA: next->push_back(t); return;
      case M68K_BCC:
      case M68K_DBCC:
        next->push_back(t);
        next->push_back(fall);
        return;
      case M68K_JMP:
        // A jump without a known target, or one to a RAM vector or outside the image, ends the
        // path here. The branch cases above pass their target on unchecked, and walk() refuses it
        // if it is outside the image.
        if (in.has_target && in_image(t) && !in_vectors(t)) next->push_back(t);
        return;
      case M68K_JSR:
      case M68K_BSR:
        if (in.has_target && in_image(t) && !in_vectors(t)) calls->push_back(t);
        next->push_back(fall);
        return;
      case M68K_RTS:
      case M68K_RTE:
      case M68K_RTR: return;
      default:
        if (!is_untranslatable(in.type)) next->push_back(fall);
        return;
    }
  }

  // Instructions reachable from an entry without passing another entry (code that two entries reach belongs to
  // both routines).
  void walk(uint32_t entry, const std::set<uint32_t>& entries, std::set<uint32_t>* seen, std::set<uint32_t>* calls) {
    // An explicit work list instead of recursion, so long routines cannot exhaust the stack.
    std::vector<uint32_t> work{entry};
    while (!work.empty()) {
      const uint32_t a = work.back();
      work.pop_back();
      // The start address is exempt, being an entry itself. Reaching another entry, by branch or
      // by falling through, stops this path: with entries $001000 and $001010, the first routine
      // ends before $001010.
      if (a != entry && entries.count(a)) continue;
      if (!seen->insert(a).second) continue;
      const M68kInsn& in = at(a, entry);
      std::vector<uint32_t> next, call;
      flow(in, &next, &call);
      for (uint32_t c : call) calls->insert(c);
      for (uint32_t n : next) {
        if (!in_image(n)) throw Error("branch at " + hex6(a) + " leaves the image (" + hex6(n) + ")");
        work.push_back(n);
      }
    }
  }
};

}  // namespace

// Sites are checked first, so later steps see only those that fit the image. Next come the set of
// entries, the walks, and the Program built from them. The manifest is changed on the way: soft
// sites and spans that do not fit are removed.
Program partition(const Image& img, Manifest* mp) {
  check_sites(img, mp);
  const Manifest& m = *mp;
  std::set<uint32_t> entries;
  for (uint32_t e : m.entries) entries.insert(e & 0xFFFFFF);
  // Symbols outside the image, such as RAM labels, are passed over, whereas an entry named by the
  // manifest itself must lie inside it or the loop below throws.
  for (uint32_t e : m.symbol_entries)
    if (e < img.bytes.size()) entries.insert(e);
  for (const Table& tb : m.tables)
    for (int i = 0; i < tb.slots; ++i) entries.insert(tb.address + uint32_t(i * tb.slot_bytes));
  for (uint32_t e : entries)
    if (e % 2 || e >= img.bytes.size()) throw Error("entry " + hex6(e) + " is not an even address inside the image");

  Walker w{img, m, {}};
  // Call targets become entries of their own, until no walk finds a new one.
  std::map<uint32_t, std::set<uint32_t>> members;  // entry -> its instructions
  // A new entry also cuts short the routines that ran through it, so all members are computed
  // again each round. If A calls B, round one finds B, round two walks both, and the loop ends
  // once no call target is new. The last round used the final entries, so the members agree with
  // them.
  for (;;) {
    std::set<uint32_t> calls;
    members.clear();
    for (uint32_t e : entries) w.walk(e, entries, &members[e], &calls);
    size_t before = entries.size();
    entries.insert(calls.begin(), calls.end());
    if (entries.size() == before) break;
  }
  std::map<uint32_t, uint32_t> owner;  // instruction -> the first routine that has it
  // The map is in address order and emplace keeps the first value, so code shared by several
  // routines is owned by the one with the lowest entry.
  for (const auto& [e, set] : members)
    for (uint32_t a : set) owner.emplace(a, e);

  // With divides listed, every translated divide must be one of them.
  if (m.lists_divu())
    for (const auto& [a, e] : owner) {
      const M68kInsn& in = w.cache.at(a);
      auto s = m.sites.find(a);
      if ((in.type == M68K_DIVU || in.type == M68K_DIVS) && (s == m.sites.end() || s->second.kind != SITE_DIVU))
        build_line("divide at " + hex6(a) + " in routine rom_" + hex6(e).substr(1) +
                   " has no divu line: translated by its own form");
    }
  // The iterator advances by hand because erase invalidates the current one and returns the next.
  // A hard span outside all routines throws in misfit(); a soft one is reported and erased.
  for (auto it = mp->spans.begin(); it != mp->spans.end();) {
    if (owner.count(it->first)) {
      ++it;
      continue;
    }
    m.misfit(it->second.mark, "span at " + hex6(it->first) + " (line " + std::to_string(it->second.line) +
                                  ") is not an instruction of any routine");
    it = mp->spans.erase(it);
  }

  Program p;
  for (uint32_t e : entries) p.routines[e].entry = e;
  // Each instruction is stored once even when several routines contain it; the routines refer to
  // it by address.
  for (const auto& [a, e] : owner) {
    Insn i;
    i.d = w.cache.at(a);
    i.owner = e;
    p.insns[a] = i;
  }
  // Copied from an ordered set, so a routine's instructions are in ascending address order.
  for (const auto& [e, set] : members) p.routines[e].insns.assign(set.begin(), set.end());
  for (auto& [e, r] : p.routines) {
    for (uint32_t a : r.insns) {
      const M68kInsn& in = p.insns[a].d;
      std::vector<uint32_t> next, calls;
      w.flow(in, &next, &calls);
      const uint32_t fall = a + uint32_t(in.length);
      // A label is needed where control arrives other than by falling through. For a 2-byte Bcc at
      // $001000 to $001010, $001002 gets none and $001010 gets one, unless it is another routine's
      // entry, which makes the branch a tail call. A branch back to the routine's own entry does
      // get a label.
      for (uint32_t n : next)
        if (n != fall && (n == e || !entries.count(n))) r.labels.insert(n);
      // Records which RAM vectors the code calls or jumps through, in 24-bit form so that one
      // vector appears once.
      if ((in.type == M68K_JSR || in.type == M68K_JMP) && in.has_target && w.in_vectors(uint32_t(in.target)))
        p.vectors_used.insert(uint32_t(in.target) & 0xFFFFFF);
    }
  }
  return p;
}

}  // namespace recomp
