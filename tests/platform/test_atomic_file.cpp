// Atomic file writer: replace, create-only and direct modes, failures that must leave the old file whole.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "support/run_process.h"

namespace {

class AtomicFile : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir(); }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  std::set<std::string> listing() const {
    std::set<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
      closedir(d);
    }
    return names;
  }
  static bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

  std::string dir_;
};

TEST_F(AtomicFile, ReplacesTheTargetAndLeavesNoTemporary) {
  const std::string target = at("save.srm");
  write_file_text(target, "old contents");
  struct Case {
    std::string data;
  };
  for (const Case& c : {Case{"new"}, Case{std::string(100000, 'x')}, Case{""}}) {
    ASSERT_TRUE(write_file_atomic(target.c_str(), c.data.data(), c.data.size())) << c.data.size();
    EXPECT_EQ(read_file_text(target), c.data);
    EXPECT_EQ(listing(), std::set<std::string>{"save.srm"});
  }
  // A missing pointer is only allowed with no bytes.
  EXPECT_TRUE(write_file_atomic(target.c_str(), nullptr, 0));
  EXPECT_FALSE(write_file_atomic(target.c_str(), nullptr, 4));
}

TEST_F(AtomicFile, RefusedPathsCreateNothing) {
  const std::string bad_utf8 = at("bad\xC3(.srm");
  const std::string overlong = at("bad\xC0\xAF.srm");
  for (const std::string& p : {std::string(""), at("missing/dir/save.srm"), bad_utf8, overlong}) {
    EXPECT_FALSE(write_file_atomic(p.c_str(), "abc", 3)) << p;
    EXPECT_EQ(atomic_write_open(p.c_str(), 3, kAtomicReplace), nullptr) << p;
  }
  EXPECT_TRUE(listing().empty());
  EXPECT_FALSE(write_file_atomic_mode(at("x").c_str(), "abc", 3, 7));
}

TEST_F(AtomicFile, RelativePathIsResolvedBeforeTheTemporaryIsNamed) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  AtomicWriteStream* s = atomic_write_open("rel.bin", 2, kAtomicReplace);
  const std::string temp = s ? atomic_write_file_name(s) : "";
  const bool appended = atomic_write_append(s, "hi", 2);
  const bool committed = atomic_write_commit(s);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(temp.rfind(dir_ + "/rel.bin.tmp-", 0), 0u) << temp;
  EXPECT_TRUE(appended);
  EXPECT_TRUE(committed);
  EXPECT_EQ(read_file_text(at("rel.bin")), "hi");
  EXPECT_EQ(listing(), std::set<std::string>{"rel.bin"});
}

TEST_F(AtomicFile, CreateOnlyAndDirectModesNeverReplace) {
  for (int mode : {kAtomicCreateOnly, kAtomicDirect}) {
    const std::string target = at("m" + std::to_string(mode));
    ASSERT_TRUE(write_file_atomic_mode(target.c_str(), "first", 5, mode)) << mode;
    EXPECT_FALSE(write_file_atomic_mode(target.c_str(), "second", 6, mode)) << mode;
    EXPECT_EQ(read_file_text(target), "first") << mode;
  }
  EXPECT_EQ(listing(), (std::set<std::string>{"m1", "m2"}));
}

TEST_F(AtomicFile, WritesBeyondTheCapacityFailAndKeepTheTarget) {
  const std::string target = at("cap.bin");
  write_file_text(target, "keep");
  AtomicWriteStream* s = atomic_write_open(target.c_str(), 4, kAtomicReplace);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(atomic_write_append(s, "abc", 3));
  EXPECT_FALSE(atomic_write_append(s, "de", 2));
  EXPECT_FALSE(atomic_write_commit(s));
  EXPECT_EQ(read_file_text(target), "keep");
  EXPECT_EQ(listing(), std::set<std::string>{"cap.bin"});
}

// The file-size limit makes the data write itself fail (also for root), as a full disk would.
TEST_F(AtomicFile, FailedDataWriteKeepsTheOldFileAndRemovesTheTemporary) {
  const std::string target = at("full.srm");
  const std::string old(64, 'o');
  write_file_text(target, old);
  const std::string big(8192, 'n');
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previous = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool replace = write_file_atomic(target.c_str(), big.data(), big.size());
  const bool direct = write_file_atomic_mode(at("direct.bin").c_str(), big.data(), big.size(), kAtomicDirect);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_FALSE(replace);
  EXPECT_FALSE(direct);
  EXPECT_EQ(read_file_text(target), old);
  // Direct mode has no temporary: its partial target stays.
  EXPECT_EQ(listing(), (std::set<std::string>{"direct.bin", "full.srm"}));
}

TEST_F(AtomicFile, TakenTemporaryNameMovesToTheNextAttempt) {
  const std::string target = at("busy.srm");
  // A freed stream's address is normally handed to the next stream, so its first temporary name repeats.
  AtomicWriteStream* probe = atomic_write_open(target.c_str(), 0, kAtomicReplace);
  ASSERT_NE(probe, nullptr);
  const std::string first = atomic_write_file_name(probe);
  atomic_write_abort(probe);
  EXPECT_FALSE(exists(first));
  write_file_text(first, "squatter");
  ASSERT_TRUE(write_file_atomic(target.c_str(), "data", 4));
  EXPECT_EQ(read_file_text(target), "data");
  EXPECT_EQ(read_file_text(first), "squatter");
  EXPECT_EQ(listing().size(), 2u);
}

// A folder the start-up did not sweep (a save behind a link, say) is swept of a killed run's temporaries before the
// first temporary is made there: a dead writer's old one goes, one changed since this run began or whose writer
// runs stays.
TEST_F(AtomicFile, AWritersFolderIsSweptAtItsFirstUse) {
  const std::string dead = "2147483646", alive = std::to_string(getppid());  // above any pid limit: no such process
  const struct {
    std::string name;
    long age;  // seconds before now
    bool removed;
  } kCases[] = {{"cart.srm.tmp-" + dead + "-0x55d0c0ffee10-0", 3600, true},
                {"settings.ini.tmp-" + dead + "-l3", 3600, true},
                {"cart.srm.tmp-" + dead + "-0x1-1", -3600, false},
                {"cart.srm.tmp-" + alive + "-0x1-2", 3600, false},
                {"native_save_1.bin.backup", 3600, false},
                {"report.tmp-" + dead + "-backup", 3600, false},
                {"cart.srm.tmp-" + dead + "-0x55-16", 3600, false}};
  for (const auto& c : kCases) {
    write_file_text(at(c.name), "x");
    const struct timespec times[2] = {{time(nullptr) - c.age, 0}, {time(nullptr) - c.age, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, at(c.name).c_str(), times, 0), 0);
  }
  ASSERT_TRUE(write_file_atomic(at("cart.srm").c_str(), "data", 4));
  for (const auto& c : kCases) EXPECT_EQ(!exists(at(c.name)), c.removed) << c.name;
}

// The check of whether a file can be written makes one temporary of its own and removes just that: the target and
// the player's files named like a temporary stay as they were, and the folder holds nothing new.
TEST_F(AtomicFile, TheWriteCheckRemovesOnlyItsOwnTemporary) {
  const std::string pid = std::to_string(getpid());
  const std::vector<std::string> mine = {"settings.ini",
                                         "settings.ini.tmp",
                                         "settings.ini.tmp-" + pid,
                                         "settings.ini.tmp-" + pid + "-0x1-0",
                                         "settings.ini.tmp-" + pid + "-backup",
                                         "settings.ini~",
                                         ".settings.ini.swp"};
  for (const std::string& name : mine) write_file_text(at(name), "the player's " + name);
  const std::set<std::string> before = listing();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(atomic_write_problem(at("settings.ini")), "");
  EXPECT_EQ(atomic_write_problem(at("rom-Kravlin.cfg")), "");
  EXPECT_EQ(listing(), before);
  for (const std::string& name : mine) EXPECT_EQ(read_file_text(at(name)), "the player's " + name) << name;
  EXPECT_NE(atomic_write_problem(at("missing/settings.ini")), "");
  EXPECT_EQ(listing(), before);
}

TEST_F(AtomicFile, ConcurrentWritersLeaveOneCompleteContents) {
  const std::string target = at("race.bin");
  std::vector<std::string> contents;
  for (char c = 'a'; c < 'a' + 6; ++c) contents.push_back(std::string(50000, c));
  std::vector<std::thread> threads;
  for (const std::string& data : contents)
    threads.emplace_back([&target, &data] {
      for (int i = 0; i < 10; ++i) EXPECT_TRUE(write_file_atomic(target.c_str(), data.data(), data.size()));
    });
  for (std::thread& t : threads) t.join();
  const std::string got = read_file_text(target);
  EXPECT_NE(std::find(contents.begin(), contents.end(), got), contents.end());
  EXPECT_EQ(listing(), std::set<std::string>{"race.bin"});
}

}  // namespace
