// The generated source says what it is: the test cartridge translated with its symbol map and its manifest (a
// table and an entry named there): each instruction's comment ends in its assembly text, each routine and
// dispatch row carries its name, and the rc:: helpers are named by size and condition, folded where constant.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "recompiled/recompiled.h"
#include "support/files.h"
#include "support/run_process.h"

namespace {

std::string hex6(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "$%06X", v);
  return b;
}

TEST(RecompSource, SaysWhatEachRoutineAndInstructionIs) {
  const std::map<std::string, uint32_t> sym = read_symbol_map(TRELVANE_CART_SYM);
  ASSERT_TRUE(sym.count("reset") && sym.count("op_table") && sym.count("list_slots") && sym.count("vec_return"));
  std::string manifest = read_file_text(std::string(TRELVANE_SOURCE_DIR) + "/recompiled/cart.manifest");
  const size_t table = manifest.find("table op_table 8 4");
  ASSERT_NE(table, std::string::npos);
  manifest.insert(table + 18, " ops");
  manifest += "entry list_slots+10 tenth_slot\n";
  const TempDir temp;
  const std::string& dir = temp.path;
  write_file_text(dir + "/cart.manifest", manifest);
  const ProcessResult r = run_process(TRELVANE_RECOMPILER,
                                      {"--image", TRELVANE_CART, "--symbols", TRELVANE_CART_SYM, "--manifest",
                                       dir + "/cart.manifest", "--out", dir + "/out.cpp"},
                                      {});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string code = read_file_text(dir + "/out.cpp");

  // Every instruction comment: address, words, two blanks and the Motorola text (no raw words left).
  const std::regex note(R"(\n *// \$([0-9A-F]{6}): ([0-9A-F]{4}(?: [0-9A-F]{4})*)(.*))");
  int notes = 0;
  for (std::sregex_iterator it(code.begin(), code.end(), note), end; it != end; ++it, ++notes)
    EXPECT_TRUE(std::regex_match((*it)[3].str(), std::regex("  [a-z][a-z.]* ?.*")) &&
                (*it)[3].str().find("dc.w") == std::string::npos)
        << (*it)[0];
  EXPECT_GT(notes, 500);
  const uint32_t reset = sym.at("reset");
  EXPECT_NE(code.find("// " + hex6(reset) + ": 46FC 2700  move.w #$2700,sr\n"), std::string::npos);
  EXPECT_NE(code.find("movem.l d0-d7/a1-a5,-(sp)"), std::string::npos);  // list_run's save (its expect line)

  // Routine heads and dispatch rows: symbols, folded entries in address order, table slots, a named entry.
  EXPECT_NE(code.find("// entries: " + hex6(reset) + " reset\nvoid rom_"), std::string::npos);
  const std::regex folded("// entries: \\" + hex6(sym.at("vec_return")) + " vec_return, \\$[0-9A-F]{6} [a-z_]+, ");
  EXPECT_TRUE(std::regex_search(code, folded));
  const uint32_t ops = sym.at("op_table"), slots = sym.at("list_slots");
  EXPECT_NE(code.find("// entries: " + hex6(ops + 4) + " slot 1 of ops\n"), std::string::npos);
  EXPECT_NE(code.find(", " + hex6(slots + 2) + " slot 1 of list_slots\n"), std::string::npos);  // folded with slot 0
  EXPECT_NE(code.find("// entries: " + hex6(slots + 10) + " tenth_slot\n"), std::string::npos);
  char row[64];
  std::snprintf(row, sizeof row, "{0x%Xu, rom_%06X},  // reset\n", reset, reset);
  EXPECT_NE(code.find(row), std::string::npos);

  // Helpers by size and condition; nothing by a bare number, no test of a constant condition or result.
  EXPECT_FALSE(std::regex_search(code, std::regex(R"(rc::\w+<\d)"))) << "a helper takes a bare number";
  EXPECT_EQ(code.find("rc::cond<rc::kCondT>"), std::string::npos);
  EXPECT_EQ(code.find("rc::cond<rc::kCondF>"), std::string::npos);
  EXPECT_EQ(code.find("rc::sext<rc::kLong>"), std::string::npos);
  EXPECT_FALSE(std::regex_search(code, std::regex(R"(rc::(nz|sext)<[^>]*>\(0x)"))) << "a constant left to run time";
  for (const char* used : {"rc::nz<rc::kLong>(", "rc::set_d<rc::kWord>(", "rc::cond<rc::kCondNE>()",
                           "rc::nzvc(rc::kZ);", "rc::sub<rc::kWord>("})
    EXPECT_NE(code.find(used), std::string::npos) << used;
}

// The translation's hash: the same for the same image and manifests whatever the image's file is called (two
// builds of one source share it, and so their save states), another for any other translation.
TEST(RecompSource, TheTranslationHashNamesTheTranslation) {
  const TempDir temp;
  const std::string& dir = temp.path;
  std::filesystem::copy_file(TRELVANE_CART, dir + "/another_name.bin");
  const std::string manifest = read_file_text(std::string(TRELVANE_SOURCE_DIR) + "/recompiled/cart.manifest");
  write_file_text(dir + "/more.manifest", manifest + "entry list_slots+10 tenth_slot\n");
  const auto hash = [&](const std::string& image, const std::string& manifest_path) {
    const ProcessResult r = run_process(
        TRELVANE_RECOMPILER,
        {"--image", image, "--symbols", TRELVANE_CART_SYM, "--manifest", manifest_path, "--out", dir + "/out.cpp",
         "--namespace", "cart_translated", "--table-function", "table", "--identity-function", "identity",
         "--resume-function", "resume_table"},
        {});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::smatch m;
    const std::string code = read_file_text(dir + "/out.cpp");
    const std::regex line(R"(\nuint64_t recompiled_translation_hash\(\) \{ return 0x([0-9A-F]{16})ull; \}\n)");
    return std::regex_search(code, m, line) ? std::stoull(m[1].str(), nullptr, 16) : 0ull;
  };
  const std::string cart_manifest = std::string(TRELVANE_SOURCE_DIR) + "/recompiled/cart.manifest";
  const uint64_t built = hash(TRELVANE_CART, cart_manifest);
  ASSERT_NE(built, 0u);
  EXPECT_EQ(hash(dir + "/another_name.bin", cart_manifest), built);
  EXPECT_NE(hash(TRELVANE_CART, dir + "/more.manifest"), built);
#if defined(TRELVANE_CART_TRANSLATION)
  EXPECT_EQ(recompiled_translation_hash(), built);  // the program's own
#endif
}

}  // namespace
