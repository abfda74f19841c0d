// The generator refuses inputs it cannot use: one message naming the fault, exit code 1 and no output file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_process.h"

namespace {

// The refusal cases run on a copy of this manifest, unchanged or with one line added; the closing
// run passes this file itself.
const std::string kManifest = std::string(TRELVANE_SOURCE_DIR) + "/tests/recomp/fixtures/recomp_rules.manifest";

// One faulty run: either the image is spoiled or one manifest line is added, so the message can be
// tied to a single fault.
struct Refusal {
  const char* what;
  bool truncate_image;     // the image cut to 100 bytes
  bool missing_image;      // the image path names no file
  // Must not be null, since the test reads its first character to tell "" from a line to add.
  const char* extra_line;  // appended to a copy of the fixture's manifest ("" keeps it as it is)
  // Each part must occur somewhere in stderr; their order is not checked.
  std::vector<std::string> message_parts;
};

TEST(RecompRefusals, BadInputsExitOneWithAMessageAndWriteNothing) {
  const std::vector<uint8_t> image = read_file_bytes(TRELVANE_FIXTURE_RECOMP_RULES);
  // Stops the test early if the fixture could not be read or is too short; the truncated case
  // copies its first 100 bytes and needs them to exist.
  ASSERT_GT(image.size(), 0x200u);
  const Refusal cases[] = {
      {"truncated image", true, false, "", {"is truncated (100 bytes"}},
      {"unreadable image", false, true, "", {"cannot read image", "missing.bin"}},
      {"unknown statement",
       false,
       false,
       "tabel call_table 3 4",
       {"malformed manifest", ":", "unknown statement 'tabel'"}},
      {"table without fields", false, false, "table call_table", {"malformed manifest", "'table' takes 3 fields"}},
      {"unknown symbol", false, false, "call no_such_label+2 direct add_two", {"unknown symbol 'no_such_label'"}},
      // sr_open holds MOVE #$2100,SR: the site and the expected form are both named.
      {"refused site",
       false,
       false,
       "expect sr_open 46FC 2700",
       {"does not match the manifest at $", "expected the words 46FC 2700, found 46FC"}},
      {"call site that is no call",
       false,
       false,
       "call sr_open direct add_two",
       {"does not match the manifest at $", "expected JSR or BSR to $"}},
      {"guard on an address register", false, false, "guard sr_open a0 3 clamp", {"checks a data register"}},
      {"guard inside an instruction",
       false,
       false,
       "guard sr_open+2 d0 3 clamp",
       {"guard at $", "is not the start of an instruction"}},
      {"guard refusing into another routine",
       false,
       false,
       "guard sr_open d0 3 refuse add_two",
       {"guard at $", "which is not an instruction of rom_"}},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = make_temp_dir();
    std::string image_path = dir + "/image.bin";
    // Nothing is written for this case: the fresh directory holds no missing.bin, so the path
    // cannot be opened.
    if (c.missing_image)
      image_path = dir + "/missing.bin";
    else if (c.truncate_image)
      write_file_bytes(image_path, std::vector<uint8_t>(image.begin(), image.begin() + 100));
    else
      write_file_bytes(image_path, image);
    std::string manifest = read_file_text(kManifest);
    // The line the added statement will land on, counted before it is appended: a manifest with 12
    // newlines gives 13. This relies on the fixture ending in a newline, as otherwise the
    // statement would join the last line.
    const int extra_line_number = static_cast<int>(std::count(manifest.begin(), manifest.end(), '\n')) + 1;
    if (*c.extra_line) manifest += std::string(c.extra_line) + "\n";
    write_file_text(dir + "/cart.manifest", manifest);
    const std::string out = dir + "/out.cpp";
    const ProcessResult r = run_process(TRELVANE_RECOMPILER,
                                        {"--image", image_path, "--symbols", TRELVANE_RECOMP_RULES_SYM, "--manifest",
                                         dir + "/cart.manifest", "--out", out},
                                        {});
    EXPECT_EQ(r.exit_code, 1);
    // rfind with position 0 can match only at the start, so the prefix must open the message.
    EXPECT_EQ(r.err.rfind("recompiler: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    for (const std::string& part : c.message_parts) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    // A manifest fault must also give its line; the number is looked for anywhere in the message.
    // The image cases add no line, so there is none to name.
    if (*c.extra_line && !c.missing_image && !c.truncate_image) {
      EXPECT_NE(r.err.find(std::to_string(extra_line_number)), std::string::npos)
          << "names the manifest line: " << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(out));
    // A refusal must not leave a partly written temporary beside the output path either.
    EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
    std::filesystem::remove_all(dir);
  }
  // The same inputs without a fault are accepted.
  const std::string dir = make_temp_dir();
  // The control run: with the image, symbols and manifest all unaltered the generator succeeds, so
  // the refusals above come from the altered input and not from the fixture.
  const ProcessResult ok = run_process(TRELVANE_RECOMPILER,
                                       {"--image", TRELVANE_FIXTURE_RECOMP_RULES, "--symbols",
                                        TRELVANE_RECOMP_RULES_SYM, "--manifest", kManifest, "--out", dir + "/out.cpp"},
                                       {});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_TRUE(std::filesystem::exists(dir + "/out.cpp"));
  std::filesystem::remove_all(dir);
}

}  // namespace
