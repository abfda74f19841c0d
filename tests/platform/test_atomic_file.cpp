// Atomic file writer: replace, create-only and direct modes, failures that must leave the old file whole.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "support/full_disk.h"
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

// A trial write (the check of whether a file can be written) writes the new bytes into one temporary of its own
// and removes just that: the target and the player's files named like a temporary stay as they were, and the
// folder holds nothing new.
TEST_F(AtomicFile, ATrialWriteRemovesOnlyItsOwnTemporary) {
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
  const std::string text(3000, 'n');
  const auto trial = [&](const std::string& name) {
    return write_file_atomic_mode(at(name).c_str(), text.data(), text.size(), kAtomicTrial);
  };
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(trial("settings.ini"));
  EXPECT_TRUE(trial("rom-Kravlin.cfg"));
  EXPECT_EQ(listing(), before);
  for (const std::string& name : mine) EXPECT_EQ(read_file_text(at(name)), "the player's " + name) << name;
  EXPECT_FALSE(trial("missing/settings.ini"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(listing(), before);
}

// Each way a write can fail once its temporary is made (the bytes refused by a full disk, the sync refused, the
// rename refused, a folder in the target's place): the trial fails there as the write itself does, with the same
// reason, and both leave the folder as it was.
int g_fault_step, g_fault_error;
int injected_fault(const char*, int step) { return step == g_fault_step ? g_fault_error : 0; }

TEST_F(AtomicFile, ATrialFailsWhereTheWriteFails) {
  const struct {
    const char* what;
    int step, error;
    bool folder;
  } kCases[] = {{"a full disk", kAtomicStepWritten, ENOSPC, false},
                {"a failed sync", kAtomicStepSynced, EIO, false},
                {"a refused rename", kAtomicStepRenamed, EPERM, false},
                {"a folder in the target's place", 0, EISDIR, true}};
  const std::string text(3000, 'n');
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string target = at(c.folder ? "rom-Kravlin.cfg" : "settings.ini");
    if (c.folder) ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    else write_file_text(target, "the player's settings");
    const std::set<std::string> before = listing();
    g_fault_step = c.step;
    g_fault_error = c.error;
    atomic_write_set_fault(injected_fault);
    for (const int mode : {kAtomicTrial, kAtomicReplace}) {
      errno = 0;
      EXPECT_FALSE(write_file_atomic_mode(target.c_str(), text.data(), text.size(), mode)) << mode;
      EXPECT_EQ(errno, c.error) << mode;
      EXPECT_EQ(listing(), before) << mode;
    }
    atomic_write_set_fault(nullptr);
    if (!c.folder) {
      EXPECT_EQ(read_file_text(target), "the player's settings");
    }
    std::system(("rm -rf '" + target + "'").c_str());
  }
}

// A temporary whose name was taken over while the write ran (the write's own file moved away, another put there)
// is not the writer's to remove when the write fails: the file at that name stays.
std::string g_moved_to;
int take_over_temporary(const char* target, int step) {
  if (step != kAtomicStepWritten) return 0;
  const std::string folder = std::string(target).substr(0, std::string(target).rfind('/'));
  const std::string prefix = std::string(target).substr(folder.size() + 1) + ".tmp-";
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind(prefix, 0) == 0) {
        const std::string name = folder + "/" + e->d_name;
        rename(name.c_str(), g_moved_to.c_str());
        write_file_text(name, "the player's file");
      }
    closedir(d);
  }
  return ENOSPC;
}

TEST_F(AtomicFile, AFailedWriteRemovesOnlyItsOwnTemporary) {
  g_moved_to = at("moved");
  atomic_write_set_fault(take_over_temporary);
  for (const int mode : {kAtomicTrial, kAtomicReplace, kAtomicCreateOnly}) {
    EXPECT_FALSE(write_file_atomic_mode(at("cart.srm").c_str(), "data", 4, mode)) << mode;
    const std::set<std::string> left = listing();
    ASSERT_EQ(left.size(), 2u) << mode;
    for (const std::string& name : left)
      if (name != "moved") {
        EXPECT_EQ(read_file_text(at(name)), "the player's file") << mode;
      }
    for (const std::string& name : left) unlink(at(name).c_str());
  }
  atomic_write_set_fault(nullptr);
}

// On a full file system of the test's own (new empty files still made, no bytes taken), the trial fails as the
// write does, though the empty temporary could be made; the file there keeps its bytes and nothing else is left.
TEST_F(AtomicFile, OnAFullDiskTheTrialFailsAsTheWriteDoes) {
  const std::string folder = at("disk");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const FullDiskRun run = on_a_full_disk(
      folder, [](const std::string& d) { write_file_text(d + "/settings.ini", "the player's settings"); },
      [](const std::string& d) -> std::string {
        const std::string target = d + "/settings.ini", text(3000, 'n');
        const int empty = open((d + "/empty").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (empty < 0) return "no empty file could be made: not the disk meant";
        close(empty);
        unlink((d + "/empty").c_str());
        for (const int mode : {kAtomicTrial, kAtomicReplace}) {
          errno = 0;
          if (write_file_atomic_mode(target.c_str(), text.data(), text.size(), mode))
            return "mode " + std::to_string(mode) + " wrote";
          if (errno != ENOSPC) return "mode " + std::to_string(mode) + ": " + std::strerror(errno);
        }
        if (read_file_text(target) != "the player's settings") return "settings.ini changed";
        DIR* dir = opendir(d.c_str());
        std::string left;
        while (dirent* e = dir ? readdir(dir) : nullptr)
          if (e->d_name[0] != '.' && std::string(e->d_name) != "settings.ini" && std::string(e->d_name) != "filler")
            left += std::string(" ") + e->d_name;
        if (dir) closedir(dir);
        return left.empty() ? "" : "left behind:" + left;
      });
  if (run.unavailable) GTEST_SKIP() << "no file system of the test's own here: " << run.said;
  EXPECT_EQ(run.said, "");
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
