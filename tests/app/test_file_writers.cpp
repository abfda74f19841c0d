// Writers of pictures, dumps and reports: a failed write keeps the old file byte for byte and says so; a write
// that succeeds replaces the file whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/stats.h"
#include "core/core.h"
#include "platform/platform.h"
#include "sound/sound.h"
#include "support/files.h"
#include "support/full_disk.h"
#include "support/run_process.h"
#include "video/video.h"

namespace {

struct Writer {
  const char* name;
  bool (*write)(const char* path);  // true when the writer says it wrote the file
  const char* failure;              // the line it says on a failed write, %s for the path
};

uint32_t g_pixels[kFrameStride * 8];

const Writer kWriters[] = {
    {"screenshot", [](const char* p) { return present_screenshot(p) == 1; }, "[SCREENSHOT] failed to write %s\n"},
    {"work-RAM dump", [](const char* p) { return present_dump_work_ram(p) == 1; },
     "[RAMDUMP] failed while writing %s\n"},
    {"VRAM dump", [](const char* p) { return present_dump_vram(p) == 1; }, "[VRAMDUMP] failed while writing %s\n"},
    // Frame captures and the HD capture.
    {"captured frame", [](const char* p) { return present_png_file(p, g_pixels, 300, 8, kFrameStride, false) == 0; },
     nullptr},
    {"delivery rings", [](const char* p) { return audio_write_delivery_rings(p) == 0; }, nullptr},
    {"coverage", [](const char* p) { return stats_exec_coverage_write(p) >= 0; }, "[EXECCOV] write failed for '%s'\n"},
    {"WAV capture",
     [](const char* p) {
       static int16_t psg[2 * 800];
       if (audio_wav_start(p) != 0) return false;
       for (int frame = 0; frame < 30; ++frame) audio_deliver_frame(frame, false, nullptr, 0, psg, 800);
       return audio_wav_stop();
     },
     "[audio] WAV capture write failed\n"},
};

class FileWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path.empty());
    g_frame.width = 320;
    g_frame.height = 224;
    for (uint32_t i = 0; i < kWorkRamSize; ++i) g_work_ram[i] = static_cast<uint8_t>(i * 7 + 1);
    for (uint32_t i = 0; i < kFrameStride * 8; ++i) g_pixels[i] = 0xFF000000u | i;
  }
  TempDir dir_;
};

int regular_files(const std::string& dir) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file() && !e.is_symlink() ? 1 : 0;
  return n;
}

// On a full file system of the test's own each writer fails over an old file: the file keeps its bytes, no
// temporary is left, and the failure is said.
TEST_F(FileWriters, OnAFullDiskTheOldFileIsKeptAndTheFailureSaid) {
  const std::string old = "the old file\n";
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    const std::string full = dir_.path + "/full", err = dir_.path + "/said.txt";
    std::filesystem::create_directory(full);
    const FullDiskRun run = on_a_full_disk(
        full, [&old](const std::string& d) { write_file_text(d + "/old.bin", old); },
        [&](const std::string& d) -> std::string {
          const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
          if (fd < 0 || dup2(fd, 2) < 0) return "no stderr file";
          close(fd);
          std::string said;
          if (w.write((d + "/old.bin").c_str())) said += "said written; ";
          if (read_file_text(d + "/old.bin") != old) said += "the old file changed; ";
          if (regular_files(d) != 2) said += std::to_string(regular_files(d)) + " files; ";
          return said;
        });
    if (run.unavailable) GTEST_SKIP() << "no file system of the test's own here: " << run.said;
    EXPECT_EQ(run.said, "");
    if (w.failure) {
      std::string line = w.failure;
      if (const size_t at = line.find("%s"); at != std::string::npos) line.replace(at, 2, full + "/old.bin");
      EXPECT_NE(read_file_text(err).find(line), std::string::npos) << read_file_text(err);
    }
    std::filesystem::remove_all(full);
  }
}

// A write that succeeds puts a new file in place: one opened before still reads the old bytes whole, the name
// reads the new ones only (no tail of a longer old file).
TEST_F(FileWriters, AWriteReplacesTheFileWhole) {
  const std::string old(300000, 'o');
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    const std::string path = dir_.path + "/file.bin";
    write_file_text(path, old);
    const int before = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(before, 0);
    ASSERT_TRUE(w.write(path.c_str()));
    std::string kept(old.size() + 1, '\0');
    EXPECT_EQ(pread(before, kept.data(), kept.size(), 0), static_cast<ssize_t>(old.size()));
    close(before);
    EXPECT_EQ(kept.substr(0, old.size()), old);
    const std::string now = read_file_text(path);
    EXPECT_FALSE(now.empty());
    EXPECT_EQ(now.find(std::string(64, 'o')), std::string::npos);
    EXPECT_EQ(regular_files(dir_.path), 1);
  }
  // The dumps hold exactly the machine's bytes.
  const std::string ram = dir_.path + "/ram.bin";
  ASSERT_EQ(present_dump_work_ram(ram.c_str()), 1);
  const std::vector<uint8_t> bytes = read_file_bytes(ram);
  ASSERT_EQ(bytes.size(), kWorkRamSize);
  EXPECT_EQ(std::memcmp(bytes.data(), g_work_ram, kWorkRamSize), 0);
}

// A link at the path stays and the file it names is replaced; a pipe, which cannot be replaced, is written.
TEST_F(FileWriters, ALinkStaysAndAPipeIsWritten) {
  const std::string target = dir_.path + "/target.bin", link = dir_.path + "/link.bin";
  write_file_text(target, "old");
  ASSERT_EQ(symlink("target.bin", link.c_str()), 0);
  ASSERT_EQ(present_dump_vram(link.c_str()), 1);
  EXPECT_EQ(read_link_text(link), "target.bin");
  EXPECT_EQ(read_file_bytes(target).size(), sizeof g_machine.vdp.vram);

  const std::string fifo = dir_.path + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(fcntl(reader, F_SETPIPE_SZ, static_cast<int>(kWorkRamSize)) >= static_cast<int>(kWorkRamSize), true);
  ASSERT_EQ(present_dump_work_ram(fifo.c_str()), 1);
  std::vector<uint8_t> got(kWorkRamSize + 1);
  EXPECT_EQ(read(reader, got.data(), got.size()), static_cast<ssize_t>(kWorkRamSize));
  close(reader);
  EXPECT_EQ(std::memcmp(got.data(), g_work_ram, kWorkRamSize), 0);
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(regular_files(dir_.path), 1);
}

// A player's files named like the writer's own temporaries, beside the file: a write that succeeds and one that
// fails at each step leave every one of them with its bytes, and nothing else behind.
TEST_F(FileWriters, APlayersLookAlikeFilesBesideTheFileSurvive) {
  const std::string pid = std::to_string(getpid());
  const std::vector<std::string> alikes = {"shot.bin.tmp",        "shot.bin.tmp-" + pid, "shot.bin.tmp-" + pid + "-0x1-0",
                                           "shot.bin.tmp-1-0x1-0", "shot.bin~",           ".shot.bin.swp",
                                           "shot.bin.bak"};
  for (const std::string& a : alikes) write_file_text(dir_.path + "/" + a, "the player's " + a);
  static int g_fail_at = 0;
  const AtomicWriteFault fault = [](const char*, int step) { return step == g_fail_at ? ENOSPC : 0; };
  for (const Writer& w : kWriters)
    for (const int step : {0, int{kAtomicStepWritten}, int{kAtomicStepSynced}}) {
      SCOPED_TRACE(std::string(w.name) + ", failing at step " + std::to_string(step));
      g_fail_at = step;
      atomic_write_set_fault(fault);
      const bool wrote = w.write((dir_.path + "/shot.bin").c_str());
      atomic_write_set_fault(nullptr);
      EXPECT_EQ(wrote, step == 0);
      for (const std::string& a : alikes) EXPECT_EQ(read_file_text(dir_.path + "/" + a), "the player's " + a) << a;
      EXPECT_EQ(regular_files(dir_.path), static_cast<int>(alikes.size()) + 1);
    }
}

}  // namespace
