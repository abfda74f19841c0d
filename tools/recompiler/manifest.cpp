// Manifest and symbol-map reader, and the image reader.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/base.h"
#include "tools/recompiler/recompiler.h"

namespace recomp {

// Addresses on the 68000 bus are 24 bits wide, so the top byte is cut: 0xFFFF8000 and 0x00FF8000
// both print as $FF8000. Callers that build a rom_ name strip the '$' with substr(1).
std::string hex6(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "$%06X", v & 0xFFFFFF);
  return b;
}
std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "$%08X", v);
  return b;
}

// The set lives as long as the process, so a text reached twice is printed once. It returns
// normally and translation goes on; an error that must stop the run is thrown instead.
void build_line(const std::string& text) {
  static std::set<std::string> printed;
  if (printed.insert(text).second) std::fprintf(stderr, "recompiler: %s\n", text.c_str());
}

// Both bounds are inclusive, and where regions overlap the one listed first in the manifest wins.
// The result refers into the regions vector or to the static default, so a region added later can
// invalidate it.
const Region& Manifest::region_of(uint32_t address) const {
  static const Region kDefault;
  for (const Region& r : regions)
    if (address >= r.lo && address <= r.hi) return r;
  return kDefault;
}

// Starts from the region's rules and replaces only those the routine line spelled out. The named
// set is needed because an unnamed rule in the override still holds its default: with a region at
// fuse=3 and a routine line giving only poll=fiber, the result keeps fuse 3. Keys are 24-bit, as
// parse_routine stores them.
Region Manifest::rules_of(uint32_t entry) const {
  Region g = region_of(entry);
  auto it = routine_rules.find(entry);
  if (it == routine_rules.end()) return g;
  const Region& o = it->second.rules;
  const std::set<std::string>& n = it->second.named;
  if (n.count("accumulator")) g.accumulator = o.accumulator;
  if (n.count("fuse")) g.fuse_max = o.fuse_max;
  if (n.count("poll")) g.poll_scheduler = o.poll_scheduler;
  if (n.count("divu")) g.divu_clear_c = o.divu_clear_c;
  return g;
}

std::string Manifest::where(const Mark& k) const {
  const std::string& f = k.file < int(files.size()) ? files[size_t(k.file)] : std::string("manifest");
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole file name is
  // kept.
  return f.substr(f.find_last_of('/') + 1) + ":" + std::to_string(k.line);
}

// For a hard mark this does not return. For a soft one it prints and returns, and the caller must
// then drop the mark itself, or translation would still act on it.
void Manifest::misfit(const Mark& k, const std::string& refusal, const std::string& detail) const {
  if (!k.soft) throw Error(refusal);
  build_line(where(k) + ": soft mark left out, translated as the image has it: " + (detail.empty() ? refusal : detail));
}

// A name given to the address itself comes before a table position. With a table at $001000 of 4
// slots of 4 bytes, $001008 becomes "slot 2 of" that table, while $001002 lies inside a slot and
// matches nothing. The empty string means that no name is known.
std::string Manifest::name_of(uint32_t entry) const {
  entry &= 0xFFFFFF;
  if (auto it = names.find(entry); it != names.end()) return it->second;
  for (const Table& tb : tables) {
    const uint32_t base = tb.address & 0xFFFFFF;
    if (entry < base || entry >= base + uint32_t(tb.slots * tb.slot_bytes) || (entry - base) % uint32_t(tb.slot_bytes))
      continue;
    auto symbol = names.find(base);
    return "slot " + std::to_string((entry - base) / uint32_t(tb.slot_bytes)) + " of " +
           (!tb.name.empty() ? tb.name : symbol != names.end() ? symbol->second : "the table at " + hex6(base));
  }
  return "";
}

// One divu line anywhere in the manifests is enough to make partition() report each translated
// divide that has none.
bool Manifest::lists_divu() const {
  for (const auto& [a, s] : sites)
    if (s.kind == SITE_DIVU) return true;
  return false;
}

namespace {

// Parsing state for one file. The symbol map is a reference into the Manifest, so names read by
// one file resolve in those read after it; file and line serve the error messages.
struct Reader {
  std::string file;
  int line = 0;
  std::map<std::string, uint32_t>& symbols;
  Mark mark;  // of the line being read

  [[noreturn]] void fail(const std::string& what) const {
    throw Error("malformed manifest " + file + ":" + std::to_string(line) + ": " + what);
  }

  // Accepts a token only if all of it is a number of at most 32 bits, and writes *v only then.
  // Without a 0x or $ prefix the base is 10, not guessed from a leading zero, so "010" is ten.
  bool number(const std::string& t, uint32_t* v) const {
    std::string s = t;
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
      s = s.substr(2), base = 16;
    else if (s.size() > 1 && s[0] == '$')
      s = s.substr(1), base = 16;
    if (s.empty()) return false;
    size_t used = 0;
    unsigned long long n = 0;
    try {
      n = std::stoull(s, &used, base);
    } catch (...) {
      return false;
    }
    // stoull stops quietly at the first character it cannot use, so "12ab" would pass as 12
    // without the length comparison.
    if (used != s.size() || n > 0xFFFFFFFFull) return false;
    *v = static_cast<uint32_t>(n);
    return true;
  }

  // "0x1234", "$1234", "name", "name+0x10".
  uint32_t address(const std::string& t) const {
    uint32_t v;
    // Plain numbers are tried before symbols. Otherwise the text splits at the first '+': with
    // name at 0x1200, "name+0x10" gives 0x1210. All 32 bits are returned, and callers that need a
    // bus address mask it.
    if (number(t, &v)) return v;
    std::string name = t;
    uint32_t offset = 0;
    if (size_t plus = t.find('+'); plus != std::string::npos) {
      name = t.substr(0, plus);
      if (!number(t.substr(plus + 1), &offset)) fail("bad offset in '" + t + "'");
    }
    auto it = symbols.find(name);
    if (it == symbols.end()) fail("unknown symbol '" + name + "'");
    return it->second + offset;
  }

  int integer(const std::string& t) const {
    uint32_t v;
    if (!number(t, &v)) fail("expected a number, found '" + t + "'");
    return static_cast<int>(v);
  }
};

// Gives the directory against which a relative symbol map path is resolved, so a manifest works
// from whatever directory the tool is started in.
std::string dir_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Names go into the generated code's comments: letters, digits, '_', '.' and '$' only, so that none can end a
// comment's line early or continue it onto the next (a trailing backslash).
bool plain_name(const std::string& n) {
  // The cast to unsigned char is required: the cctype functions are undefined for negative values,
  // which a plain char can hold for bytes above 0x7F.
  if (n.empty() || std::isdigit(static_cast<unsigned char>(n[0]))) return false;
  for (char c : n)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '$') return false;
  return true;
}

// Reads lines of "address type name", the address in hex without a prefix. The counter n belongs
// to the map, while r.line stays on the manifest line that asked for it.
void read_symbols(Reader& r, const std::string& path, Manifest* m) {
  std::ifstream in(path);
  if (!in) r.fail("cannot read symbol map " + path);
  std::string text;
  int n = 0;
  while (std::getline(in, text)) {
    ++n;
    std::istringstream ls(text);
    std::string addr, type, name;
    // Lines with fewer than three fields, blank ones included, are skipped rather than refused.
    if (!(ls >> addr >> type >> name)) continue;
    uint32_t v;
    if (!r.number("0x" + addr, &v)) throw Error("malformed symbol map " + path + ":" + std::to_string(n));
    r.symbols[name] = v;
    // Only T and t symbols become candidate routine entries; the others just resolve names in
    // later statements. partition() discards the candidates that lie outside the image.
    if (type == "T" || type == "t") {
      m->symbol_entries.insert(v);
      if (plain_name(name)) m->names.emplace(v & 0xFFFFFF, name);  // the first of several names at one address
    }
  }
}

// The rule properties of a region or routine line ("name=value" from field first on); returns the names given.
std::set<std::string> parse_rules(Reader& r, const std::vector<std::string>& t, size_t first, Region* out) {
  Region& g = *out;
  std::set<std::string> named;
  for (size_t i = first; i < t.size(); ++i) {
    const size_t eq = t[i].find('=');
    if (eq == std::string::npos) r.fail("rule property without '=': " + t[i]);
    const std::string k = t[i].substr(0, eq), v = t[i].substr(eq + 1);
    // Each property may appear once per line, so the result cannot depend on which of two values
    // came last.
    if (!named.insert(k).second) r.fail("rule property " + k + " given twice");
    // Returns the position of the value in the list, and that position is what gets stored:
    // accumulator=popcount yields 1. Reordering a list would therefore change the meaning of the
    // setting.
    auto pick = [&](std::initializer_list<const char*> names) {
      int idx = 0;
      for (const char* n : names) {
        if (v == n) return idx;
        ++idx;
      }
      r.fail("rule property " + k + " cannot be '" + v + "'");
    };
    if (k == "accumulator")
      g.accumulator = pick({"entry", "popcount", "zeroed"});
    else if (k == "fuse")
      g.fuse_max = pick({"0", "1", "2", "3", "4", "5", "6", "7"});
    else if (k == "poll")
      g.poll_scheduler = pick({"fiber", "scheduler"}) == 1;
    else if (k == "divu")
      g.divu_clear_c = pick({"keep_sr", "clear_c"}) == 1;
    else
      r.fail("unknown rule property " + k);
  }
  return named;
}

// Rules start after the name and the two addresses, hence index 4; those not given keep the
// defaults of Region. File order is kept because region_of takes the first match.
void parse_region(Reader& r, const std::vector<std::string>& t, Manifest* m) {
  if (t.size() < 4) r.fail("region needs a name, a first and a last address");
  Region g;
  g.name = t[1];
  g.lo = r.address(t[2]);
  g.hi = r.address(t[3]);
  parse_rules(r, t, 4, &g);
  m->regions.push_back(g);
}

// Besides storing the overrides this makes the address an entry, so partition() starts a routine
// there even if nothing calls it. A second line for the same entry is refused, also when it comes
// from another manifest.
void parse_routine(Reader& r, const std::vector<std::string>& t, Manifest* m) {
  if (t.size() < 3) r.fail("routine needs an entry and one or more rule properties");
  const uint32_t entry = r.address(t[1]) & 0xFFFFFF;
  if (m->routine_rules.count(entry)) r.fail("routine " + hex6(entry) + " has rules already");
  RoutineRules rr;
  rr.line = r.line;
  rr.named = parse_rules(r, t, 2, &rr.rules);
  m->routine_rules[entry] = rr;
  m->entries.insert(entry);
}

// Adds a site; two statements may not claim one address.
void add_site(Reader& r, Manifest* m, const Site& s) {
  auto it = m->sites.find(s.address);
  if (it != m->sites.end())
    r.fail("site " + hex6(s.address) + " is listed already (line " + std::to_string(it->second.line) + ")");
  m->sites[s.address] = s;
  // Sites are built without their mark, so it is filled in here from the current line. check_sites
  // needs it to tell a soft site from a hard one.
  m->sites[s.address].mark = r.mark;
}

// Statements that may be soft: the marks of one site or stretch of code.
bool may_be_soft(const std::string& k) {
  for (const char* s : {"call", "tail", "jumptable", "poll", "divu", "rte", "sr", "span", "guard", "expect"})
    if (k == s) return true;
  return false;
}

// Expects at least one word. The list is taken by value because a leading "soft" is erased from
// it, after which both forms of a statement have the same field positions.
void parse_line(Reader& r, std::vector<std::string> t, const std::string& base, Manifest* m) {
  r.mark.line = r.line;
  r.mark.soft = t[0] == "soft";
  if (r.mark.soft) {
    t.erase(t.begin());
    if (t.empty() || !may_be_soft(t[0])) r.fail("'soft' stands before a call, tail, jumptable, poll, divu, rte, sr, span, guard or expect line");
  }
  // Bound after the erase above, so that it refers to the statement word and not to "soft".
  const std::string& k = t[0];
  // The count n includes the statement word, which is why the message says n - 1.
  auto need = [&](size_t n) {
    if (t.size() != n) r.fail("'" + k + "' takes " + std::to_string(n - 1) + " fields");
  };
  if (k == "symbols") {
    need(2);
    read_symbols(r, t[1][0] == '/' ? t[1] : base + "/" + t[1], m);
  } else if (k == "size") {
    need(2);
    m->image_size = r.integer(t[1]);
  } else if (k == "region") {
    parse_region(r, t, m);
  } else if (k == "entry") {
    if (t.size() != 2 && t.size() != 3) r.fail("'entry' takes an address and optionally the routine's name");
    const uint32_t a = r.address(t[1]);
    m->entries.insert(a);
    if (t.size() == 3) {
      if (!plain_name(t[2])) r.fail("routine name '" + t[2] + "' has characters other than letters, digits, _ . $");
      // Assigned, whereas read_symbols uses emplace, so a name given on an entry line beats the
      // symbol map's whichever is read first.
      m->names[a & 0xFFFFFF] = t[2];
    }
  } else if (k == "vectors") {
    need(3);
    // An inclusive range in 24-bit form; the checks in partition.cpp mask a target the same way
    // before comparing, so a sign-extended RAM address still falls inside it.
    m->vector_lo = r.address(t[1]) & 0xFFFFFF;
    m->vector_hi = r.address(t[2]) & 0xFFFFFF;
  } else if (k == "table") {
    if (t.size() != 4 && t.size() != 5)
      r.fail("'table' takes 3 fields (address, slots, bytes per slot) and optionally a 4th, its name");
    Table tb{r.address(t[1]), r.integer(t[2]), r.integer(t[3]), r.line, t.size() == 5 ? t[4] : ""};
    // The upper limit keeps slots * slot_bytes well inside an int: 8388608 * 4 is 33554432.
    if (tb.slots < 1 || tb.slots > 0x800000 || (tb.slot_bytes != 2 && tb.slot_bytes != 4))
      r.fail("table needs 1 to 8388608 slots and 2 or 4 bytes");
    if (!tb.name.empty() && !plain_name(tb.name))
      r.fail("table name '" + tb.name + "' has characters other than letters, digits, _ . $");
    m->tables.push_back(tb);
  } else if (k == "fold") {
    if (t.size() < 3) r.fail("fold names two or more entries");
    std::vector<uint32_t> f;
    for (size_t i = 1; i < t.size(); ++i) f.push_back(r.address(t[i]));
    m->folds.push_back(f);
  } else if (k == "routine") {
    parse_routine(r, t, m);
  } else if (k == "call") {
    if (t.size() < 3) r.fail("call needs a site and a kind");
    Site s;
    s.address = r.address(t[1]);
    s.line = r.line;
    if (t[2] == "direct" && t.size() == 4) {
      s.kind = SITE_DIRECT, s.target = r.address(t[3]);
    } else if (t[2] == "vector" && (t.size() == 4 || t.size() == 5)) {
      s.kind = SITE_VECTOR, s.target = r.address(t[3]);
      if (t.size() == 5) {
        if (t[4] == "frame")
          s.via = VIA_FRAME;
        else if (t[4] != "by_address")
          r.fail("a vector call goes 'by_address' or through a 'frame', not '" + t[4] + "'");
      }
    } else if (t[2] == "computed" && t.size() == 3) {
      s.kind = SITE_COMPUTED;
    } else {
      r.fail("call kind must be 'direct <target>', 'vector <slot> [by_address|frame]' or 'computed'");
    }
    add_site(r, m, s);
  } else if (k == "tail") {
    need(3);
    add_site(r, m, Site{r.address(t[1]), SITE_TAIL, r.address(t[2]), r.line});
  } else if (k == "jumptable") {
    need(2);
    add_site(r, m, Site{r.address(t[1]), SITE_JUMP_TABLE, 0, r.line});
  } else if (k == "poll") {
    need(2);
    add_site(r, m, Site{r.address(t[1]), SITE_POLL, 0, r.line});
  } else if (k == "divu") {
    need(3);
    Site s{r.address(t[1]), SITE_DIVU, 0, r.line};
    if (t[2] != "trap" && t[2] != "imm") r.fail("a divide is 'trap' (divisor from a register or memory) or 'imm'");
    // Selects the form check_sites will demand: any divisor but an immediate, or an immediate
    // other than zero.
    s.divu_trap = t[2] == "trap";
    add_site(r, m, s);
  } else if (k == "rte") {
    need(2);
    add_site(r, m, Site{r.address(t[1]), SITE_RTE, 0, r.line});
  } else if (k == "sr") {
    need(3);
    Site s{r.address(t[1]), SITE_SR, 0, r.line};
    if (t[2] != "window" && t[2] != "nowindow") r.fail("an SR write has a 'window' or 'nowindow'");
    s.sr_window = t[2] == "window";
    add_site(r, m, s);
  } else if (k == "span") {
    if (t.size() != 3 && t.size() != 4) r.fail("span needs a site, an instruction count and optionally 'budget4'");
    Span sp{r.address(t[1]) & 0xFFFFFF, r.integer(t[2]), false, r.line, r.mark};
    if (sp.count < 2 || sp.count > 7) r.fail("a span has 2 to 7 instructions");
    if (t.size() == 4) {
      if (t[3] != "budget4") r.fail("unknown span option '" + t[3] + "'");
      if (sp.count != 4) r.fail("budget4 asks for a span of four instructions");
      sp.budget4 = true;
    }
    // Spans have a map of their own, so one may start at an address that is also a site; only a
    // second span there is refused.
    if (m->spans.count(sp.address)) r.fail("span " + hex6(sp.address) + " is listed already");
    m->spans[sp.address] = sp;
  } else if (k == "guard") {
    if (t.size() != 5 && t.size() != 6) r.fail("guard needs a site, a data register, a maximum and 'clamp' or 'refuse <site>'");
    Guard g{r.address(t[1]) & 0xFFFFFF, 0, 0, false, 0, r.line, r.mark};
    if (t[2].size() != 2 || (t[2][0] != 'd' && t[2][0] != 'D') || t[2][1] < '0' || t[2][1] > '7')
      r.fail("a guard checks a data register d0-d7, not '" + t[2] + "'");
    g.reg = t[2][1] - '0';
    // A number too large for int turns negative in integer() and is restored by this cast, so
    // 0xFFFFFFFF still fails the word limit below.
    g.max = static_cast<uint32_t>(r.integer(t[3]));
    if (g.max > 0xFFFF) r.fail("a guard's maximum is a word");
    if (t[4] == "refuse" && t.size() == 6) {
      g.refuse = true;
      g.target = r.address(t[5]) & 0xFFFFFF;
    } else if (t[4] != "clamp" || t.size() != 5) {
      r.fail("an out-of-range value is 'clamp'ed or sent to 'refuse <site>'");
    }
    if (m->guards.count(g.address)) r.fail("guard " + hex6(g.address) + " is listed already");
    m->guards[g.address] = g;
  } else if (k == "serve") {
    need(3);
    Serve sv{r.address(t[1]) & 0xFFFFFF, r.address(t[2]) & 0xFFFFFF, r.line};
    if (sv.entry == sv.by) r.fail("a row cannot be served by its own entry");
    m->serves.push_back(sv);
    // The served entry becomes a routine of its own; the one serving it is not added here.
    m->entries.insert(sv.entry);
  } else if (k == "counter") {
    need(3);
    if (t[2] != "vbla_music_entries") r.fail("unknown counter " + t[2]);
    m->counters[r.address(t[1])] = t[2];
  } else if (k == "expect") {
    if (t.size() < 3) r.fail("expect needs a site and one or more words");
    Expect e{r.address(t[1]), {}, r.line, r.mark};
    for (size_t i = 2; i < t.size(); ++i) {
      uint32_t w;
      // Words are hex without a prefix, as in "4E75", so the prefix is added for number() to read
      // them that way.
      if (!r.number("0x" + t[i], &w) || w > 0xFFFF) r.fail("bad word '" + t[i] + "'");
      e.words.push_back(static_cast<uint16_t>(w));
    }
    m->expects.push_back(e);
  } else {
    r.fail("unknown statement '" + k + "'");
  }
}

}  // namespace

// Adds to whatever the Manifest already holds, so several files build one result and duplicates
// are caught across them. Names must be defined before the line that uses them, since each line is
// resolved as it is read.
void manifest_read(const std::string& path, Manifest* m) {
  std::ifstream in(path);
  if (!in) throw Error("cannot read manifest " + path);
  m->files.push_back(path);
  Reader r{path, 0, m->symbols, {}};
  // The index of the file just pushed, from which where() later finds the name to print.
  r.mark.file = int(m->files.size()) - 1;
  std::string text;
  while (std::getline(in, text)) {
    ++r.line;
    // A '#' starts a comment wherever it stands, even inside a word.
    if (size_t hash = text.find('#'); hash != std::string::npos) text.resize(hash);
    std::istringstream ls(text);
    std::vector<std::string> t;
    for (std::string w; ls >> w;) t.push_back(w);
    if (!t.empty()) parse_line(r, t, dir_of(path), m);
  }
  // getline also ends the loop on a read error; without this test a manifest cut short would be
  // taken as complete.
  if (in.bad()) throw Error("cannot read manifest " + path);
}

// main calls this before it reads the manifests, so that their first line can already use the
// names.
void manifest_read_symbols(const std::string& path, Manifest* m) {
  Reader r{path, 0, m->symbols, {}};
  read_symbols(r, path, m);
}

// Big-endian, as the 68000 stores words: bytes 4E 75 give 0x4E75. At the end of the image, where
// no full word is left, it gives 0xFFFF instead of failing.
uint16_t Image::word(uint32_t a) const {
  if (a + 1 >= bytes.size()) return 0xFFFF;
  return static_cast<uint16_t>(bytes[a] << 8 | bytes[a + 1]);
}

// False means that the instruction runs past the end of the image, such as a 4-byte one starting
// at the last word. The instruction is filled in either way, so callers must look at the result
// before relying on it.
bool Image::decode(uint32_t address, M68kInsn* insn) const {
  const M68kFetch fetch{bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr, 0};
  m68k_decode(&fetch, address, insn);
  return address + static_cast<uint32_t>(insn->length) <= bytes.size();
}

Image image_read(const std::string& path) {
  Image img;
  img.path = path;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw Error("cannot read image " + path);
  uint8_t buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) img.bytes.insert(img.bytes.end(), buf, buf + n);
  // The error flag has to be read before fclose, after which the stream may not be used.
  const bool bad = std::ferror(f);
  std::fclose(f);
  if (bad) throw Error("cannot read image " + path);
  if (img.bytes.size() < 0x200)
    throw Error("image " + path + " is truncated (" + std::to_string(img.bytes.size()) +
                " bytes; a cartridge has at least the vectors and the header)");
  img.crc32 = crc32_ieee(img.bytes.data(), img.bytes.size());
  return img;
}

}  // namespace recomp
