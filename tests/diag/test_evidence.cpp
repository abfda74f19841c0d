// Evidence recorder: the sets, the TOML files across launches of one build, foreign and malformed files, and
// the background, periodic and final writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/base.h"
#include "core/core.h"
#include "diag/evidence.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Indexed by kind number, so the order must follow the recorder's kinds 0 to 4; file() adds
// ".toml" to get the name on disk.
const char* const kStems[] = {"dispatch_misses", "floor_coverage", "interior_label_misses", "floor_unsafe",
                              "return_mismatches"};

// Binary mode keeps the bytes exactly as given, which the malformed-file cases rely on. The ASSERT
// returns only from this helper: after a failed open the calling test goes on.
void write_text(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// The value of a "# label: value" header line.
std::string header(const std::string& file, const std::string& label) {
  // The pattern starts with a newline and "# ", so "frames" does not match inside
  // "session_frames", and a label on the very first line is not found. The value runs to the end
  // of its line, so session_frames comes back with its "(latest session)" suffix. A missing label
  // gives "?".
  std::smatch m;
  if (std::regex_search(file, m, std::regex("\n# " + label + ":? +([^\n]*)\n"))) return m[1];
  return "?";
}

// A file of this game as an earlier launch would have left it.
std::string stored_file(const std::string& game, const std::string& build_id, const std::string& entries,
                        int sessions = 3, int frames = 500) {
  return "# Dispatch misses\n#\n# game:           " + game + " (Zorbelin)\n# build_id:       " + build_id +
         "\n# sessions:       " + std::to_string(sessions) + "\n# frames:         " + std::to_string(frames) +
         "\n# session_frames: 100 (latest session)\n# first_updated:  2024-01-02T03:04:05Z\nformat_version = 1\n"
         "evidence_kind = \"dispatch_miss\"\n\n[functions]\nextra = [\n" +
         entries + "]\n";
}

// The recorder and scheduler state is global, so each test gets its own directory and resets what
// an earlier test may have left. Tests play several launches in one process by calling launch()
// repeatedly, with the files in dir_ as the only thing meant to carry over.
class Evidence : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir("trelvane-evidence");
    ASSERT_FALSE(dir_.empty());
    evidence_set_directory(dir_.c_str());
    g_evidence.fresh_start = false;
    // Entry comments quote this counter, so a value left by another test, such as 42, would change
    // the expected "frame 0" texts.
    g_sched.frame_counter = 0;
  }
  void TearDown() override {
    evidence_forget();
    fs::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // The kind indexes kStems without a range check, so only 0 to 4 may be passed.
  std::string file(int kind) const { return read_file_text(path(std::string(kStems[kind]) + ".toml")); }
  // One launch of the recorder; returns what it printed.
  std::string launch(const std::string& rom = "a") {
    // evidence_init does nothing when it has already run, so the recorder must be forgotten before
    // a further launch can read the files again. The default ROM text "a" is what yields the
    // "rom=e40c292c" that several tests spell out.
    evidence_forget();
    testing::internal::CaptureStderr();
    evidence_init(reinterpret_cast<const uint8_t*>(rom.data()), rom.size());
    evidence_write_complete(1);  // the start's files are written in the background
    return testing::internal::GetCapturedStderr();
  }
  // The build id this process writes.
  static std::string build_id(const std::string& file) { return header(file, "build_id"); }

  std::string dir_;
};

TEST_F(Evidence, FirstLaunchWritesAnEmptyFileOfEachKind) {
  const std::string err = launch();
  // regex_match has to cover the whole output, so any further line on a first launch, for example
  // about a file that does not exist yet, fails the test.
  EXPECT_TRUE(std::regex_match(err, std::regex("\\[evidence\\] build exe=[0-9a-f]{8} rom=e40c292c "
                                               "\\(game 0\\.1\\.0 git [^\n]*; release\\); session 1 of this build\n")))
      << err;
  const std::string f = file(kEvidenceDispatchMisses);
  // The executable's hash, the git text and the time differ between builds and runs, so only their
  // form is checked. The \1 back-reference demands that last_updated equals first_updated in a
  // file written for the first time.
  const std::regex whole(
      "# Dispatch misses: computed-dispatch targets that had no generated function\\.\n"
      "# Validate every address against disassembly before adding this file to game\\.discovery_files\\.\n"
      "# Accumulates across launches of this build only; a different build\n"
      "# \\(executable or ROM\\) starts a fresh file and keeps the old one as\n"
      "# dispatch_misses\\.prev\\.toml\\. Each entry comment gives the session and frame it was\n"
      "# first seen in\\.\n"
      "#\n"
      "# game:           Kravlin \\(Zorbelin\\)\n"
      "# build_id:       exe=[0-9a-f]{8} rom=e40c292c\n"
      "# build_info:     game 0\\.1\\.0 git [^\n]*\n"
      "# sessions:       1\n"
      "# frames:         0\n"
      "# session_frames: 0 \\(latest session\\)\n"
      "# entries:        0\n"
      "# first_updated:  (\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ)\n"
      "# last_updated:   \\1\n"
      "format_version = 1\n"
      "evidence_kind = \"dispatch_miss\"\n"
      "\n"
      "\\[functions\\]\n"
      "extra = \\[\n"
      "\\]\n");
  EXPECT_TRUE(std::regex_match(f, whole)) << f;
  // Both arrays go by kind number. The first two kinds share the [functions] table and its extra
  // list, so only evidence_kind tells those two files apart; the other three have a table of their
  // own.
  const char* const tails[] = {"\n[functions]\nextra = [\n]\n", "\n[functions]\nextra = [\n]\n",
                               "\n[interior_labels]\naddresses = [\n]\n", "\n[floor_unsafe]\naddresses = [\n]\n",
                               "\n[return_mismatches]\nroutines = [\n]\n"};
  const char* const kinds[] = {"dispatch_miss", "tier3_floor", "interior_label_miss", "floor_unsafe",
                               "return_mismatch"};
  for (int k = 0; k < kEvidenceKindCount; ++k) {
    const std::string fk = file(k);
    EXPECT_NE(fk.find(std::string("evidence_kind = \"") + kinds[k] + "\"\n"), std::string::npos) << k;
    // A file shorter than its expected tail makes the subtraction wrap round, and substr then
    // throws, which also fails the test.
    EXPECT_EQ(fk.substr(fk.size() - std::strlen(tails[k])), tails[k]) << k;
  }
  EXPECT_TRUE(g_evidence.enabled);
  // A second init in the same process does nothing.
  testing::internal::CaptureStderr();
  // Even a null ROM of size 0 must leave no trace here: silence shows that the call returned
  // before it announced a session.
  evidence_init(nullptr, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Evidence, RecordAddsEachAddressOnce) {
  launch();
  g_sched.frame_counter = 42;
  struct Case {
    // The result is 1 for a new entry and 0 for an address already in the set or a kind out of
    // range. A null comment marks the cases that add nothing.
    int kind;
    uint32_t address;
    const char* note;
    int result;
    const char* comment;  // stored comment of a new entry
  };
  // The order matters, because later cases build on the sets left by earlier ones: 0xFF0012AC is
  // stored as 0x0012AC, so the next case is a duplicate. In the note "a, b # [c]" the comma, the
  // hash and both brackets each become one space, which gives "a  b    c ". A null or empty note
  // adds no trailing space.
  const Case cases[] = {
      {0, 0x0012AB, "sp_ret $000280", 1, "session 1 frame 42 sp_ret $000280"},
      {0, 0x0012AB, "again", 0, nullptr},
      {1, 0x0012AB, "", 1, "session 1 frame 42"},  // kinds are separate sets
      {1, 0xFF0012AC, nullptr, 1, "session 1 frame 42"},
      {1, 0x0012AC, nullptr, 0, nullptr},  // cut to 24 bits above
      {2, 0x000504, "a, b # [c]", 1, "session 1 frame 42 a  b    c "},
      {4, 0x000100, "", 1, "session 1 frame 42"},
      {5, 0x000100, "", 0, nullptr},
      {-1, 0x000100, "", 0, nullptr},
  };
  for (const Case& c : cases) {
    // Entries are appended, so the count before the call is the index a new entry will get. It is
    // also asked for kinds 5 and -1, so the count function has to accept kinds out of range.
    const int before = evidence_entry_count(c.kind);
    EXPECT_EQ(evidence_record(c.kind, c.address, c.note), c.result) << c.kind << " " << c.address;
    if (!c.comment) continue;
    uint32_t address = 0;
    const char* comment = nullptr;
    ASSERT_TRUE(evidence_entry(c.kind, before, &address, &comment));
    EXPECT_EQ(address, c.address & 0xFFFFFF);
    EXPECT_STREQ(comment, c.comment);
    // The lookup gets the uncut address: 0xFF0012AC must find the entry stored as 0x0012AC, so
    // searching masks to 24 bits just as recording does.
    EXPECT_EQ(evidence_set_find(c.kind, c.address), before);
  }
  EXPECT_EQ(evidence_set_find(3, 0x0012AB), -1);
  // Two records of 0x0012AB went to kind 0, but only the one that added an entry is counted.
  EXPECT_EQ(g_evidence.dispatch_miss_count, 1);
  // Enough addresses to grow the entries and the index several times.
  for (uint32_t a = 0; a < 5000; ++a) EXPECT_EQ(evidence_record(3, a * 2, nullptr), 1);
  // Kind 3 was empty before, so address a * 2 sits at index a, and growth must not reorder
  // entries. Address 0 is a normal entry, not an empty marker.
  for (uint32_t a = 0; a < 5000; ++a) ASSERT_EQ(evidence_set_find(3, a * 2), int(a));
  EXPECT_EQ(evidence_set_find(3, 10001), -1);
}

TEST_F(Evidence, LaterLaunchOfTheSameBuildKeepsEntries) {
  launch();
  evidence_record(0, 0x000340, "sp_ret $000280");
  evidence_record(0, 0x000360, nullptr);
  // The frames total is the stored total plus this session's ticks: 0 + 250 here, then 250 + 10 =
  // 260 after the second launch. Setting the counter directly saves running the ticks.
  g_evidence.tick_count = 250;
  evidence_final_write();
  std::string f = file(0);
  EXPECT_EQ(header(f, "frames"), "250");
  EXPECT_EQ(header(f, "entries"), "2");
  const std::string first = header(f, "first_updated");

  const std::string err = launch();
  EXPECT_NE(err.find("[evidence] dispatch_misses.toml: 2 entries from 1 earlier session(s) of this build\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("floor_coverage.toml:"), std::string::npos) << err;  // empty files say nothing
  EXPECT_NE(err.find("session 2 of this build\n"), std::string::npos) << err;
  EXPECT_EQ(evidence_entry_count(0), 2);
  // The address came back from the file, so it counts as known, and its session 1 comment and note
  // stay as they were.
  EXPECT_EQ(evidence_record(0, 0x000340, nullptr), 0);
  // The comment says frame 0 although ticks were counted, because the frame comes from
  // g_sched.frame_counter and not from tick_count.
  EXPECT_EQ(evidence_record(0, 0x000380, nullptr), 1);
  g_evidence.tick_count = 10;
  evidence_final_write();
  f = file(0);
  EXPECT_EQ(header(f, "sessions"), "2");
  EXPECT_EQ(header(f, "frames"), "260");
  EXPECT_EQ(header(f, "first_updated"), first);
  EXPECT_NE(f.find("extra = [\n  0x000340, # session 1 frame 0 sp_ret $000280\n  0x000360, # session 1 frame 0\n"
                   "  0x000380, # session 2 frame 0\n]\n"),
            std::string::npos)
      << f;
}

TEST_F(Evidence, OtherBuildsAndFreshStartsMoveTheOldFileAside) {
  launch();
  const std::string mine = build_id(file(0));
  struct Case {
    const char* name;
    std::string build;
    bool fresh;
    std::string entries;
    std::string line;  // expected message; empty: none
  };
  // The first 17 characters of a build id are "exe=", eight hex digits, a space and "rom=", so the
  // "other ROM" case keeps this executable's hash and changes the ROM part alone. The last case
  // has no entries: such a file is replaced silently and leaves no .prev file.
  const Case cases[] = {
      {"other build", "exe=00000001 rom=e40c292c", false, "  0x000100, # x\n",
       "[evidence] dispatch_misses.toml: written by a different build (exe=00000001 rom=e40c292c); moved 1 entries to "
       "dispatch_misses.prev.toml\n"},
      {"other ROM", mine.substr(0, 17) + "00000000", false, "  0x000100,\n  0x000102,\n",
       "[evidence] dispatch_misses.toml: written by a different build (" + mine.substr(0, 17) +
           "00000000); moved 2 entries to dispatch_misses.prev.toml\n"},
      {"unstamped", "", false, "  0x000100,\n",
       "[evidence] dispatch_misses.toml: no build stamp (older runner) (unstamped); moved 1 entries to "
       "dispatch_misses.prev.toml\n"},
      {"fresh", mine, true, "  0x000100,\n",
       "[evidence] dispatch_misses.toml: fresh evidence requested (" + mine +
           "); moved 1 entries to "
           "dispatch_misses.prev.toml\n"},
      {"empty file of another build", "exe=00000001 rom=00000000", false, "", ""},
  };
  for (const Case& c : cases) {
    // Without this, a .prev file from the case before could satisfy the check, or break the one
    // that expects none.
    fs::remove(path("dispatch_misses.prev.toml"));
    const std::string old = stored_file("Kravlin", c.build, c.entries);
    write_text(path("dispatch_misses.toml"), old);
    // The flag must be set before launch(), whose init acts on it, and cleared afterwards so that
    // it does not reach the next case.
    g_evidence.fresh_start = c.fresh;
    const std::string err = launch();
    g_evidence.fresh_start = false;
    if (c.line.empty()) {
      EXPECT_EQ(err.find("dispatch_misses.toml:"), std::string::npos) << c.name << "\n" << err;
      EXPECT_FALSE(fs::exists(path("dispatch_misses.prev.toml"))) << c.name;
    } else {
      EXPECT_NE(err.find(c.line), std::string::npos) << c.name << "\n" << err;
      EXPECT_EQ(read_file_text(path("dispatch_misses.prev.toml")), old) << c.name;
    }
    const std::string f = file(0);
    // The stored file claims 3 sessions and 500 frames; starting again at 1 and 0 shows that
    // nothing was taken over from it.
    EXPECT_EQ(header(f, "sessions"), "1") << c.name;
    EXPECT_EQ(header(f, "frames"), "0") << c.name;
    EXPECT_EQ(header(f, "entries"), "0") << c.name;
    EXPECT_EQ(build_id(f), mine) << c.name;
    EXPECT_EQ(evidence_entry_count(0), 0) << c.name;
  }
}

TEST_F(Evidence, AnotherGamesFileIsParkedAndOursComesBack) {
  launch();
  const std::string mine = build_id(file(0));
  const std::string theirs = stored_file("Other-Game", "exe=00000001 rom=00000002", "  0x000200,\n");
  // 4 sessions and 900 frames differ from the helper's defaults, so the 5 and 900 expected below
  // can only come from this parked file.
  const std::string ours = stored_file("Kravlin", mine, "  0x000300, # kept\n", 4, 900);
  write_text(path("dispatch_misses.toml"), theirs);
  write_text(path("dispatch_misses.Kravlin.toml"), ours);
  const std::string err = launch();
  EXPECT_NE(err.find("[evidence] dispatch_misses.toml belongs to Other-Game; parked it as "
                     "dispatch_misses.Other-Game.toml\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("[evidence] dispatch_misses.toml: 1 entries from 4 earlier session(s) of this build\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(read_file_text(path("dispatch_misses.Other-Game.toml")), theirs);
  // The parked file is moved back, not copied. Their file has to leave the plain name first, then
  // ours takes it and is loaded as an ordinary earlier session.
  EXPECT_FALSE(fs::exists(path("dispatch_misses.Kravlin.toml")));
  const std::string f = file(0);
  EXPECT_EQ(header(f, "sessions"), "5");
  EXPECT_EQ(header(f, "frames"), "900");
  EXPECT_EQ(header(f, "first_updated"), "2024-01-02T03:04:05Z");
  EXPECT_NE(f.find("  0x000300, # kept\n"), std::string::npos) << f;
}

// The "# game:" key names a file only in the form this program writes it; any other key sets the file aside as
// an unreadable one is, and nothing is moved out of the user folder (a folder "floor_coverage.a" is there so
// that "a/../../victim" would reach the file beside it).
TEST_F(Evidence, OnlyAKeyOfTheProgramsFormNamesAFile) {
  const std::string user = path("user");
  fs::create_directories(user + "/floor_coverage.a");
  // The recorder works one level below dir_, so a key that climbs out lands where the test can see
  // it: "floor_coverage." + "a/../../victim" + ".toml" resolves to victim.toml in dir_.
  evidence_set_directory(user.c_str());
  launch();
  const std::string mine = build_id(read_file_text(user + "/floor_coverage.toml"));
  const std::string victim = "a player's file\n";
  struct Case {
    const char* name;
    std::string key;     // the text after "# game:", before the title
    std::string parked;  // the name it is parked under; "": set aside
  };
  const std::string k63(63, 'k');
  // A key has at most 63 characters. "prev" and "bad" are reserved because the parked name would
  // be that of the previous-build or set-aside file; "BAD" shows that letter case does not matter,
  // as the two names are one on a file system that ignores case.
  const Case cases[] = {
      {"slash", "a/../../victim", ""},
      {"up", "../victim", ""},
      {"dots", "..", ""},
      {"leading dot", ".hidden", ""},
      {"blank", "my game", ""},
      {"tab", "my\tgame", ""},
      {"vertical tab", "my\vgame", ""},
      {"no key before the title", "", ""},
      {"64 characters", std::string(64, 'k'), ""},
      {"previous-build name", "prev", ""},
      {"set-aside name", "BAD", ""},
      {"valid", "Other-Game_2", "floor_coverage.Other-Game_2.toml"},
      {"63 characters", k63, "floor_coverage." + k63 + ".toml"},
  };
  for (const Case& c : cases) {
    const std::string& parked = c.parked;
    // Emptying the folder for each case lets the listing below be compared exactly. The subfolder
    // has to be made again, or the climbing path would fail merely for lack of it.
    fs::remove_all(user);
    fs::create_directories(user + "/floor_coverage.a");
    write_text(path("victim.toml"), victim);
    const std::string text = "# Floor\n#\n# game:           " + c.key + " (Zorbelin)\n# build_id:       " + mine +
                             "\nformat_version = 1\n\n[functions]\nextra = [\n  0x000200,\n]\n";
    write_text(user + "/floor_coverage.toml", text);
    const std::string err = launch();
    const std::string set_aside = "[evidence] floor_coverage.toml is not readable evidence (line 3: not a game key); "
                                  "kept it as floor_coverage.bad.toml\n";
    if (parked.empty()) {
      EXPECT_NE(err.find(set_aside), std::string::npos) << c.name << "\n" << err;
      EXPECT_EQ(read_file_text(user + "/floor_coverage.bad.toml"), text) << c.name;
    } else {
      EXPECT_NE(err.find("[evidence] floor_coverage.toml belongs to " + c.key + "; parked it as " + parked + "\n"),
                std::string::npos)
          << c.name << "\n"
          << err;
      EXPECT_EQ(read_file_text(user + "/" + parked), text) << c.name;
    }
    EXPECT_EQ(evidence_entry_count(1), 0) << c.name;
    EXPECT_EQ(read_file_text(path("victim.toml")), victim) << c.name;
    // Comparing both complete listings catches a stray file under any name, not just the expected
    // ones. They are sorted because directory_iterator gives no fixed order.
    std::vector<std::string> outside, inside;
    for (const auto& e : fs::directory_iterator(dir_)) outside.push_back(e.path().filename().string());
    for (const auto& e : fs::directory_iterator(user)) inside.push_back(e.path().filename().string());
    std::sort(outside.begin(), outside.end());
    std::sort(inside.begin(), inside.end());
    EXPECT_EQ(outside, (std::vector<std::string>{"user", "victim.toml"})) << c.name;
    std::vector<std::string> expected = {"dispatch_misses.toml", "floor_coverage.a",
                                         parked.empty() ? "floor_coverage.bad.toml" : parked, "floor_coverage.toml",
                                         "floor_unsafe.toml", "interior_label_misses.toml", "return_mismatches.toml"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(inside, expected) << c.name;
    EXPECT_TRUE(fs::is_empty(user + "/floor_coverage.a")) << c.name;
  }
}

// A file that is not an evidence file is never overwritten: it is kept aside (or left alone) with a clear line.
TEST_F(Evidence, MalformedFilesAreKeptAsideAndNotLoaded) {
  launch();
  const std::string mine = build_id(file(0));
  struct Case {
    const char* name;
    std::string text;
    std::string reason;
  };
  const std::string good = stored_file("Kravlin", mine, "  0x000100,\n");
  const Case cases[] = {
      {"truncated", good.substr(0, good.size() - 2), "the address list is not closed (truncated file)"},
      {"bad entry", stored_file("Kravlin", mine, "  0x000100,\n  0xZZ12,\n"), "line 15: not an address entry"},
      {"trailing junk", stored_file("Kravlin", mine, "  0x000100 junk\n"), "line 14: not an address entry"},
      {"too many digits", stored_file("Kravlin", mine, "  0x123456789,\n"), "line 14: not an address entry"},
      {"binary",
       std::string("\x7F"
                   "ELF\0\0\x01",
                   7) +
           good,
       "binary data"},
      {"long line", "# " + std::string(2000, 'x') + "\n" + good, "line 1: longer than 1023 characters"},
  };
  for (const Case& c : cases) {
    fs::remove(path("dispatch_misses.bad.toml"));
    write_text(path("dispatch_misses.toml"), c.text);
    const std::string err = launch();
    EXPECT_NE(err.find("[evidence] dispatch_misses.toml is not readable evidence (" + c.reason +
                       "); kept it as dispatch_misses.bad.toml\n"),
              std::string::npos)
        << c.name << "\n"
        << err;
    EXPECT_EQ(read_file_text(path("dispatch_misses.bad.toml")), c.text) << c.name;
    EXPECT_EQ(evidence_entry_count(0), 0) << c.name;
    EXPECT_EQ(header(file(0), "entries"), "0") << c.name;
  }

  // A malformed file that cannot be moved aside stays as it is for the whole run.
  fs::remove(path("dispatch_misses.bad.toml"));
  // A directory with something in it cannot be replaced by renaming a file onto it, so setting the
  // file aside must fail.
  fs::create_directories(path("dispatch_misses.bad.toml/in-the-way"));
  write_text(path("dispatch_misses.toml"), cases[0].text);
  const std::string err = launch();
  EXPECT_NE(err.find("[evidence] dispatch_misses.toml is not readable evidence (the address list is not closed "
                     "(truncated file)); left unchanged and not written this run\n"),
            std::string::npos)
      << err;
  // Recording in memory still works; only this kind's file is barred from writing. Both the
  // background and the final write are then tried against it.
  EXPECT_EQ(evidence_record(0, 0x000500, nullptr), 1);
  g_evidence.write_pending = 1;
  evidence_write_async();
  evidence_write_complete(1);
  evidence_final_write();
  EXPECT_EQ(file(0), cases[0].text);
  EXPECT_EQ(header(file(1), "entries"), "0");  // the other kinds are written as usual
}

// A link at a kind's name, dangling or naming an evidence file elsewhere, is said on one line and kept aside as it
// is: the file it names is neither loaded nor written, a dangling link's target is not made.
TEST_F(Evidence, ALinkAtAKindsNameIsKeptAsideUnfollowed) {
  launch();
  const std::string outside = path("outside.toml"), nowhere = path("nowhere.toml");
  const std::string stored = stored_file("Kravlin", build_id(file(0)), "  0x000100,\n");
  for (const bool dangling : {true, false}) {
    const std::string what = dangling ? "dangling link" : "link to an evidence file";
    const std::string target = dangling ? nowhere : outside;
    // The outside file is written in both rounds, so the comparison after the launch also holds
    // for the dangling link.
    write_text(outside, stored);
    // fs::remove deletes a link itself and not what it names, so the link kept aside in the first
    // round goes without touching its target.
    fs::remove(path("dispatch_misses.toml"));
    fs::remove(path("dispatch_misses.bad.toml"));
    ASSERT_EQ(symlink(target.c_str(), path("dispatch_misses.toml").c_str()), 0) << what;
    const std::string err = launch();
    EXPECT_NE(err.find("[evidence] dispatch_misses.toml is not readable evidence (not a regular file); kept it as "
                       "dispatch_misses.bad.toml\n"),
              std::string::npos)
        << what << "\n"
        << err;
    // Reading the link's own text proves that the link was renamed as it stood, rather than its
    // target copied.
    EXPECT_EQ(read_link_text(path("dispatch_misses.bad.toml")), target) << what;
    EXPECT_EQ(read_file_text(outside), stored) << what;
    EXPECT_FALSE(fs::exists(nowhere)) << what;
    EXPECT_EQ(evidence_entry_count(0), 0) << what;
    // symlink_status does not follow links, so this fails if a link is still at the name, even one
    // that leads to a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path("dispatch_misses.toml")))) << what;
    EXPECT_EQ(header(file(0), "entries"), "0") << what;
  }
}

TEST_F(Evidence, BackgroundWritesRetryAfterAFailure) {
  launch();
  EXPECT_EQ(evidence_record(0, 0x000700, "first"), 1);
  EXPECT_TRUE(evidence_kind_changed(0));
  EXPECT_FALSE(evidence_kind_changed(1));
  // write_pending is a bit mask with one bit per kind: 1 asks for kind 0, 1u << 2 for kind 2.
  g_evidence.write_pending |= 1;
  evidence_write_async();
  EXPECT_FALSE(evidence_kind_changed(0));  // the snapshot in flight holds the change
  evidence_write_complete(1);
  EXPECT_EQ(g_evidence.in_flight, nullptr);
  EXPECT_FALSE(evidence_kind_changed(0));
  EXPECT_NE(file(0).find("  0x000700, # session 1 frame 0 first\n"), std::string::npos);

  // The file cannot be replaced: the previous one stays and the change waits for a retry.
  fs::remove(path("dispatch_misses.toml"));
  // The non-empty directory at the file's own name makes replacing it fail, whoever runs the test.
  fs::create_directories(path("dispatch_misses.toml/in-the-way"));
  EXPECT_EQ(evidence_record(0, 0x000702, nullptr), 1);
  g_evidence.write_pending |= 1;
  testing::internal::CaptureStderr();
  evidence_write_async();
  evidence_write_complete(1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[evidence] write failed; previous files retained, changes kept for retry\n");
  // The changed mark was cleared when the snapshot was taken, so a failed write has to set it
  // again or the new entry would never reach the disk.
  EXPECT_TRUE(evidence_kind_changed(0));
  testing::internal::CaptureStderr();
  evidence_final_write();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[evidence] final write failed; changes retained for retry\n");

  fs::remove_all(path("dispatch_misses.toml"));
  // Nothing was recorded or marked pending since the failure, so this write rests on the retained
  // change alone.
  evidence_final_write();
  EXPECT_NE(file(0).find("  0x000702, # session 1 frame 0\n"), std::string::npos) << file(0);
  // Nothing is left to write: a later final write does not touch the files.
  fs::remove(path("floor_coverage.toml"));
  evidence_final_write();
  // The file was deleted just before, so any write of this kind would show by bringing it back.
  EXPECT_FALSE(fs::exists(path("floor_coverage.toml")));
}

TEST_F(Evidence, FatalExitStillWritesTheEvidence) {
  // The "fast" style forks and runs the statement at once. The "threadsafe" style would run the
  // test again in a new process, SetUp included, and the parent would look in a different
  // directory.
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this test's directory
  // The child asks for no write itself, so the entry can reach the file only through
  // runtime_fatal_exit. The parent never starts the recorder; it just reads what the child left.
  EXPECT_EXIT(
      {
        evidence_init(nullptr, 0);
        evidence_record(0, 0x000900, "last words");
        runtime_fatal_exit(2);
      },
      testing::ExitedWithCode(2), "");
  EXPECT_NE(file(0).find("  0x000900, # session 1 frame 0 last words\n"), std::string::npos) << file(0);
}

TEST_F(Evidence, TicksWriteEveryKindOncePerMinute) {
  launch();
  // With the file deleted, its return is the sign that a full write took place.
  fs::remove(path("floor_unsafe.toml"));
  // 600 ticks within the minute: nothing is written.
  for (int i = 0; i < 600; ++i) evidence_tick();
  // Waiting first matters: a write wrongly started in the background could otherwise finish after
  // the check.
  evidence_write_complete(1);
  EXPECT_FALSE(fs::exists(path("floor_unsafe.toml")));
  // A minute later the next 600th tick writes all the files.
  g_evidence.last_write_seconds -= 61;
  // A full write needs both a tick count that is a multiple of 600 and a minute since the last
  // one. Moving the stored time back 61 seconds meets the second, so tick 1200 writes, and both
  // checks below expect 1200.
  for (int i = 0; i < 600; ++i) evidence_tick();
  evidence_write_complete(1);
  EXPECT_EQ(header(file(3), "session_frames"), "1200 (latest session)");
  EXPECT_EQ(g_evidence.full_write_ticks, 1200u);
  // A pending kind is written by the next tick.
  evidence_record(2, 0x000504, nullptr);
  g_evidence.write_pending |= 1u << 2;
  // This is tick 1201, not a multiple of 600, so only the pending bit can cause the write.
  evidence_tick();
  evidence_write_complete(1);
  EXPECT_NE(file(2).find("  0x000504, # session 1 frame 0\n"), std::string::npos) << file(2);
}

}  // namespace
