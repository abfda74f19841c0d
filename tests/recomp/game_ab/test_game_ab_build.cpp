// The game manifests of regions A and B against the reconstruction: the translated dispatch table's totals,
// one stack-check message per listed call site, and the generator's refusal of images that are not the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "core/exec/dispatch.h"
#include "recomp/game_ab/soft_image.h"
#include "support/run_process.h"

namespace game_ab {
const DispatchEntry* table(size_t* count);
}

namespace {

bool in_ab(uint32_t a) { return a < 0x4100 || (a >= 0x21D0E && a < 0x22690); }

std::vector<std::string> manifest_files() {
  std::vector<std::string> out;
  std::stringstream s(TRELVANE_GAME_MANIFESTS);
  for (std::string f; std::getline(s, f, '|');) out.push_back(f);
  return out;
}

std::string regions_ab_manifest() {
  for (const std::string& f : manifest_files())
    if (f.find("regions_ab.manifest") != std::string::npos) return read_file_text(f);
  return {};
}

TEST(GameAbManifest, DispatchRowsAndRoutinesOfRegionsAAndB) {
  size_t n = 0;
  const DispatchEntry* rows = game_ab::table(&n);
  ASSERT_TRUE(dispatch_set_table(rows, n));
  std::set<uint32_t> entries;
  for (size_t i = 0; i < n; ++i)
    if (in_ab(rows[i].address)) entries.insert(rows[i].address);
  // Host routines by name, as the generated table lists them (the compiler may merge identical bodies).
  const std::string code = read_file_text(TRELVANE_GAME_AB_SOURCE);
  std::set<std::string> routines;
  const std::regex row(R"(\{0x([0-9A-F]+)u, (rom_[0-9A-F]{6})\})");
  for (std::sregex_iterator it(code.begin(), code.end(), row), end; it != end; ++it)
    if (in_ab(uint32_t(std::stoul((*it)[1], nullptr, 16)))) routines.insert((*it)[2]);
  // 242 rows served by 233 host routines, plus the nine computed targets made entries here ($0004E8, the four
  // continuations of $0036C0 and the four phase targets at $021F54).
  EXPECT_EQ(entries.size(), 242u + 9u);
  EXPECT_EQ(routines.size(), 233u + 9u);
  for (uint32_t a : {0x0004E8u, 0x00372Au, 0x003734u, 0x003740u, 0x00374Au, 0x021F54u, 0x021F58u, 0x021F5Cu, 0x021F60u})
    EXPECT_TRUE(entries.count(a)) << std::hex << a;
  for (uint32_t a : {0x002E80u, 0x002E84u}) EXPECT_FALSE(entries.count(a)) << std::hex << a;
  // Folded entries: one host routine each.
  EXPECT_TRUE(routines.count("rom_00266C"));
  const RecompiledRoutine bare = dispatch_find(0x00266C)->routine;
  for (uint32_t a : {0x002688u, 0x002E88u, 0x003544u, 0x003554u, 0x00356Cu, 0x00598Eu, 0x021DC8u})
    EXPECT_EQ(dispatch_find(a)->routine, bare) << std::hex << a;
  EXPECT_EQ(dispatch_find(0x0004B2)->routine, dispatch_find(0x0004B6)->routine);
  EXPECT_EQ(dispatch_find(0x003C76)->routine, dispatch_find(0x003C78)->routine);
  EXPECT_EQ(dispatch_find(0x003C7A)->routine, dispatch_find(0x003C7C)->routine);
  EXPECT_NE(dispatch_find(0x003C76)->routine, dispatch_find(0x003C7A)->routine);
}

TEST(GameAbManifest, EveryListedCallSiteHasItsOwnStackMessage) {
  const std::string code = read_file_text(TRELVANE_GAME_AB_SOURCE);
  const std::string manifest = regions_ab_manifest();
  ASSERT_FALSE(manifest.empty());
  std::set<std::string> messages;
  const std::regex msg(R"("((?:dynamic )?JSR stack mismatch at \$[0-9A-F]{6}[^"]*)\\n")");
  for (std::sregex_iterator it(code.begin(), code.end(), msg), end; it != end; ++it) messages.insert((*it)[1]);
  int statics = 0, dynamics = 0;
  std::stringstream lines(manifest);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream t(line);
    std::string kind, site, form, target;
    if (!(t >> kind) || (kind == "soft" && !(t >> kind)) || !(t >> site >> form) || kind != "call") continue;
    char want[96];
    const unsigned a = std::stoul(site, nullptr, 16);
    if (form == "computed") {
      std::snprintf(want, sizeof want, "dynamic JSR stack mismatch at $%06X: pre=$%%08X slot=$%%08X post=$%%08X", a);
      ++dynamics;
    } else {
      t >> target;
      const unsigned long to = std::stoul(target, nullptr, 16);
      if (form == "vector")
        std::snprintf(want, sizeof want, "JSR stack mismatch at $%06X -> $%08lX: pre=$%%08X slot=$%%08X post=$%%08X", a,
                      to);
      else
        std::snprintf(want, sizeof want, "JSR stack mismatch at $%06X -> $%06lX: pre=$%%08X slot=$%%08X post=$%%08X", a,
                      to);
      ++statics;
    }
    EXPECT_TRUE(messages.count(want)) << want;
  }
  EXPECT_EQ(dynamics, 11);
  EXPECT_GE(statics, 250);
  // Messages the routines' descriptions quote word for word.
  for (const char* quoted : {"JSR stack mismatch at $00269A -> $002650", "JSR stack mismatch at $000BB6 -> $FFFFFD2E",
                             "dynamic JSR stack mismatch at $0026EA", "JSR stack mismatch at $001FF4 -> $002558",
                             "JSR stack mismatch at $001FFC -> $FFFFFC20", "dynamic JSR stack mismatch at $002064",
                             "JSR stack mismatch at $000432 -> $FFFFFD52", "JSR stack mismatch at $00043C -> $0053D8",
                             "JSR stack mismatch at $000470 -> $0004E2", "dynamic JSR stack mismatch at $000486",
                             "JSR stack mismatch at $000F8C -> $0048F6", "JSR stack mismatch at $00333C -> $FFFFFB72",
                             "JSR stack mismatch at $00329A -> $0032A4", "JSR stack mismatch at $00355E -> $00356C"}) {
    bool found = false;
    for (const std::string& m : messages) found |= m.rfind(quoted, 0) == 0;
    EXPECT_TRUE(found) << quoted;
  }
}

// The generator run on a changed copy of the reconstruction: exit code 1, the site and the expected form named,
// and no output file.
ProcessResult translate(const std::vector<uint8_t>& image, const std::string& dir) {
  const std::string rom = dir + "/image.bin", out = dir + "/out.cpp";
  std::ofstream(rom, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  std::vector<std::string> args{"--image", rom, "--out", out};
  for (const std::string& m : manifest_files()) args.push_back("--manifest"), args.push_back(m);
  ProcessResult r = run_process(TRELVANE_RECOMPILER, args, {});
  std::ifstream written(out);
  EXPECT_FALSE(written.good()) << "output written for a refused image";
  return r;
}

TEST(GameAbManifest, ImagesThatAreNotTheGameAreRefused) {
  const std::string text = read_file_text(TRELVANE_RECONSTRUCTION);
  const std::vector<uint8_t> good(text.begin(), text.end());
  ASSERT_EQ(good.size(), 0x80000u);
  const std::string dir = make_temp_dir();
  struct Case {
    const char* what;
    uint32_t address;
    std::vector<uint8_t> bytes;  // written at address; empty: the image is cut there
    const char* message;
  };
  const Case cases[] = {
      {"computed call of the VBlank handler", 0x002E5E, {0x4E, 0x71}, "at $002E5E (line"},
      {"slot 4 of the mode table", 0x0004A2, {0x4E, 0x75}, "at $0004A2 (line"},
      {"BRA.S slot of $003C76", 0x003C80, {0x4E, 0x71}, "at $003C80 (line"},
      {"RAM vector of a call", 0x0021D6, {0xFC, 0xD6}, "at $0021D4 (line"},
      {"SR write of the state driver", 0x002636, {0x23, 0x00}, "at $002634 (line"},
      {"image cut before the graphics module", 0x021000, {}, "outside the image"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = good;
    if (c.bytes.empty())
      image.resize(c.address);
    else
      std::copy(c.bytes.begin(), c.bytes.end(), image.begin() + c.address);
    const ProcessResult r = translate(image, dir);
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_NE(r.err.find("does not match the manifest"), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
  }
  std::filesystem::remove_all(dir);
}

// An image that differs from the reconstruction only where soft lines stand builds: one line names each changed
// mark, the rest is translated.
TEST(GameAbManifest, ImagesThatDifferOnlyAtSoftMarksAreTranslated) {
  const std::string text = read_file_text(TRELVANE_RECONSTRUCTION);
  const std::vector<uint8_t> good(text.begin(), text.end());
  const std::vector<soft_image::SoftLine> lines = soft_image::soft_lines(manifest_files());
  EXPECT_GT(lines.size(), 120u);
  std::vector<uint8_t> image = good;
  soft_image::soften(&image, lines);
  const std::string dir = make_temp_dir();
  const std::string rom = dir + "/image.bin", out = dir + "/out.cpp";
  std::ofstream(rom, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  std::vector<std::string> args{"--image", rom, "--out", out};
  for (const std::string& m : manifest_files()) args.push_back("--manifest"), args.push_back(m);
  const ProcessResult r = run_process(TRELVANE_RECOMPILER, args, {});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(std::ifstream(out).good());
  for (const soft_image::SoftLine& l : lines) {
    SCOPED_TRACE(l.where);
    // Every soft site was changed, and the build names it on a line of its own.
    const uint32_t n = soft_image::covered_bytes(good, l);
    EXPECT_FALSE(std::equal(good.begin() + l.address, good.begin() + l.address + n, image.begin() + l.address));
    const size_t at = r.err.find("recompiler: " + l.where + ": soft mark left out");
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(": " + l.where + ":", at + 12), std::string::npos) << "named once";
  }
  // No other line: only the soft marks, the divides without a line of their own and the stack use the changed
  // code has outside the call model (a return turned into a NOP falls into code that pops its return address).
  std::stringstream err(r.err);
  for (std::string line; std::getline(err, line);)
    EXPECT_TRUE(line.find(": soft mark left out") != std::string::npos || line.find("has no divu line") != std::string::npos ||
                line.find("outside the call model") != std::string::npos)
        << line;
  std::filesystem::remove_all(dir);
}

// The whole game: regions A, B and C and the graphics module together, as the build binds them.
TEST(GameManifests, WholeGameTotals) {
  size_t n = 0;
  const DispatchEntry* rows = game_ab::table(&n);
  ASSERT_TRUE(dispatch_set_table(rows, n));
  int below_c = 0, region_c = 0, graphics = 0, ram = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t a = rows[i].address;
    if (a >= 0xFFFFFA70u) {
      ++ram;
      EXPECT_EQ(rows[i].routine, nullptr) << std::hex << a;  // a 24-bit key never selects a RAM slot
      EXPECT_LE(a, 0xFFFFFD58u) << std::hex << a;
    } else if (a < 0x4100) {
      ++below_c;
    } else if (a < 0x6000) {
      ++region_c;
    } else {
      EXPECT_TRUE(a >= 0x21D0E && a <= 0x22690) << std::hex << a;
      ++graphics;
    }
  }
  // 341 ROM rows: 213 below $004100, 99 of region C and 29 of the graphics module; plus the computed targets
  // made entries here ($0004E8 and four continuations of $0036C0 below region C, four phase targets at $021F54).
  EXPECT_EQ(below_c, 213 + 5);
  EXPECT_EQ(region_c, 99);
  EXPECT_EQ(graphics, 29 + 4);
  EXPECT_GT(ram, 0);
  // 329 host routines serve the 341 rows (plus one for each added target).
  const std::string code = read_file_text(TRELVANE_GAME_AB_SOURCE);
  std::set<std::string> routines;
  const std::regex row(R"(\{0x[0-9A-F]+u, (rom_[0-9A-F]{6})\})");
  for (std::sregex_iterator it(code.begin(), code.end(), row), end; it != end; ++it) routines.insert((*it)[1]);
  EXPECT_EQ(routines.size(), 329u + 9u);

  // Every call site the manifests list has its own stack-check message, none twice.
  std::multiset<std::string> messages;
  const std::regex msg(R"(RcSite s_[0-9A-F]{6} = \{"((?:dynamic )?JSR stack mismatch at \$[0-9A-F]{6}[^:]*):)");
  for (std::sregex_iterator it(code.begin(), code.end(), msg), end; it != end; ++it) messages.insert((*it)[1]);
  int statics = 0, dynamics = 0, c_vectors = 0;
  std::set<std::string> c_slots;
  for (const std::string& f : manifest_files()) {
    std::stringstream lines(read_file_text(f));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream t(line);
      std::string kind, site, form, target;
      if (!(t >> kind) || (kind == "soft" && !(t >> kind)) || !(t >> site >> form) || kind != "call") continue;
      const unsigned a = std::stoul(site, nullptr, 16);
      char want[80];
      if (form == "computed") {
        std::snprintf(want, sizeof want, "dynamic JSR stack mismatch at $%06X", a);
        ++dynamics;
      } else {
        t >> target;
        const unsigned long to = std::stoul(target, nullptr, 16);
        std::snprintf(want, sizeof want, form == "vector" ? "JSR stack mismatch at $%06X -> $%08lX"
                                                          : "JSR stack mismatch at $%06X -> $%06lX", a, to);
        ++statics;
        if (form == "vector" && a >= 0x4100 && a < 0x6000) ++c_vectors, c_slots.insert(target);
      }
      EXPECT_EQ(messages.count(want), 1u) << want;
    }
  }
  EXPECT_EQ(c_vectors, 79);  // region C: 79 RAM-vector JSR sites on 37 slots
  EXPECT_EQ(c_slots.size(), 37u);
  EXPECT_EQ(dynamics, 11 + 2);       // computed calls: eleven listed in A, B and the module; two in region C
  EXPECT_EQ(statics, 254 + 237);     // static sites: A, B and the module; region C (158 direct, 79 vector)
  for (const auto& m : messages) EXPECT_EQ(messages.count(m), 1u) << m;
}

}  // namespace
