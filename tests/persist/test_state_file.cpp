// Save-state files on the running test cartridge: round trip and continuation, refused files leave the machine
// as it was, failed saves keep the previous file; slots, thumbnails and the path rule.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/base.h"
#include "core/core.h"
#include "persist/state_digest.h"
#include "persist/state_file.h"
#include "platform/platform.h"
#include "sound/sound.h"
#include "support/files.h"
#include "support/game_fixture_util.h"
#include "support/run_process.h"

// Every sync the runtime asks for is counted (per thread: background writers have their own) on its way to the
// system's own.
thread_local int t_fsyncs;
extern "C" int fsync(int fd) {
  ++t_fsyncs;
  static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}

namespace {

std::vector<uint8_t> blob_now() {
  std::vector<uint8_t> b(rb_state_size());
  b.resize(rb_state_save(b.data(), b.size()));
  return b;
}
uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
  uint32_t v;
  std::memcpy(&v, d.data() + at, 4);
  return v;
}
std::string checksum_line(const std::vector<uint8_t>& d) {
  char line[48];
  std::snprintf(line, sizeof line, "CRC32 %08X %zu\n", crc32_ieee(d.data(), d.size()), d.size());
  return line;
}
// The line after the checksum that names who made the state.
std::string identity_line(uint32_t crc, uint32_t size, uint64_t build) {
  char line[80];
  std::snprintf(line, sizeof line, "IMAGE CRC32 %08X %u BUILD %016llX\n", crc, size,
                static_cast<unsigned long long>(build));
  return line;
}
std::string this_build() {
  const MachineHooks& h = g_machine_hooks;
  return identity_line(h.rom_expected_crc32, h.rom_expected_size, h.translation_hash);
}

class StateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir() + "/";
    state_set_directory(dir_.c_str());
    auto rom = read_file_bytes(TRELVANE_CART);
    ASSERT_FALSE(rom.empty());
    game_cold_machine(rom);
    glue_init_game_fiber(rom.data(), rom.size());
    ticks(30);
  }
  void TearDown() override {
    state_loads_end();
    glue_destroy_game_fiber();
    state_set_directory("");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  static void ticks(int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(runner_guest_tick(nullptr, nullptr, nullptr), 1);
      g_audio_events.head = g_audio_events.tail = 0;  // no synthesis here: drain like a frame would
    }
  }
  std::string dir_;
};

TEST_F(StateFile, RoundTripRestoresTheMachineAndTheRunContinuesTheSame) {
  const uint64_t at30 = digest_machine(nullptr);
  ASSERT_EQ(state_file_write("a.bin"), 1);  // relative: into the state directory
  const std::vector<uint8_t> file = read_file_bytes(dir_ + "a.bin");
  ASSERT_GE(file.size(), 156230u + 44 + 64);
  EXPECT_EQ(std::memcmp(file.data(), "GROWNS4\0", 8), 0);
  const uint32_t fm_len = le32(file, 156230);
  EXPECT_EQ(file.size(), 156230u + 4 + fm_len + 40 + 64);
  EXPECT_EQ(std::memcmp(file.data() + 102, g_work_ram, kWorkRamSize), 0);

  ticks(20);
  const uint64_t at50 = digest_machine(nullptr);
  ASSERT_NE(at50, at30);
  audio_event_push(1, 4, 0x9F);
  testing::internal::CaptureStderr();
  ASSERT_EQ(state_file_read((dir_ + "a.bin").c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[LOAD] loaded " + dir_ + "a.bin\n");
  EXPECT_EQ(g_audio_events.head, 0u);
  EXPECT_EQ(g_audio_events.tail, 0u);
  EXPECT_EQ(digest_machine(nullptr), at30);
  ticks(20);
  EXPECT_EQ(digest_machine(nullptr), at50);
}

// Two syncs a save: the state before it replaces the previous one, and the folder once both renames are done
// (the save is reported only once it is durable). The checksum's data is not synced (a crash leaves it missing,
// empty or zeroed, and the state then loads unchecked).
TEST_F(StateFile, ASaveSyncsTheStateAndItsFolderOnce) {
  for (int round = 0; round < 2; ++round) {  // a new file, then one replaced
    const int before = t_fsyncs;
    ASSERT_EQ(state_file_write("once.bin"), 1);
    EXPECT_EQ(t_fsyncs - before, 2) << "round " << round;
    const std::vector<uint8_t> file = read_file_bytes(dir_ + "once.bin");
    EXPECT_EQ(read_file_text(dir_ + "once.bin.sum"), checksum_line(file) + this_build());
    ticks(2);
  }
}

TEST_F(StateFile, RefusedFilesLeaveTheMachineAsItWas) {
  ASSERT_EQ(state_file_write("good.bin"), 1);
  const std::vector<uint8_t> good = read_file_bytes(dir_ + "good.bin");
  const size_t fm_at = 156230, fm_len = le32(good, fm_at);
  const size_t fm_mask = fm_at + 4 + fm_len + 4 + 16, psg_at = good.size() - 64;
  ticks(7);
  const std::vector<uint8_t> now = blob_now();

  auto with = [&](size_t at, uint32_t v) {
    auto d = good;
    std::memcpy(d.data() + at, &v, 4);
    return d;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    const char* message;
  };
  std::vector<Case> cases = {
      {"magic only", {good.begin(), good.begin() + 8}, "[LOAD] failed/truncated "},
      {"one byte short", {good.begin(), good.end() - 1}, "[LOAD] failed/truncated "},
      {"half the RAM", {good.begin(), good.begin() + 102 + 30000}, "[LOAD] failed/truncated "},
      {"FM chip length too large", with(fm_at, 1048577), "[LOAD] failed/truncated "},
      {"FM channel mask 128", with(fm_mask, 128), "[LOAD] failed/truncated "},
      {"PSG residual 240", with(psg_at + 48, 240), "[LOAD] failed/truncated "},
      {"PSG mask 16", with(psg_at + 52, 16), "[LOAD] failed/truncated "},
      {"empty", {}, "[LOAD] "},
  };
  auto extra = good;
  extra.push_back(0);
  cases.push_back({"one byte more", extra, "[LOAD] failed/truncated "});
  auto magic = good;
  magic[7] = '!';
  cases.push_back({"magic's final byte", magic, "not an own-backend save (old format?)"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file_bytes(dir_ + "bad.bin", c.data);
    testing::internal::CaptureStderr();
    EXPECT_EQ(state_file_read("bad.bin"), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(blob_now(), now);
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(state_file_read("missing.bin"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[LOAD] empty/missing " + dir_ + "missing.bin\n");
  EXPECT_EQ(blob_now(), now);
  // A loop of links is said to be one, not a missing file.
  ASSERT_EQ(symlink("loop.bin", (dir_ + "loop.bin").c_str()), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(state_file_read("loop.bin"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[LOAD] " + dir_ + "loop.bin is a loop of links\n");
  EXPECT_STREQ(state_file_error(), kLinkLoop);
  EXPECT_EQ(blob_now(), now);
}

TEST_F(StateFile, FailedSavesReportFailureAndKeepThePreviousFile) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(state_file_write("/dev/full"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[SAVE] failed while writing /dev/full\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(state_file_write((dir_ + "no/such/dir/x.bin").c_str()), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[SAVE] failed to open "), std::string::npos);
  // A folder that is a loop of links is said to be one, in the path's folders.
  ASSERT_EQ(symlink("round", (dir_ + "round").c_str()), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(state_file_write((dir_ + "round/x.bin").c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[SAVE] failed to open " + dir_ + "round/x.bin\n");
  EXPECT_STREQ(state_file_error(), kLinkLoopInFolders);
  ASSERT_EQ(std::remove((dir_ + "round").c_str()), 0);

  ASSERT_EQ(state_file_write("keep.bin"), 1);
  const std::vector<uint8_t> before = read_file_bytes(dir_ + "keep.bin");
  ticks(3);
  {
    // A file-size limit makes the write fail part-way, as a full disk would (root included).
    rlimit saved, small;
    getrlimit(RLIMIT_FSIZE, &saved);
    small = saved;
    small.rlim_cur = 100000;
    auto previous = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    testing::internal::CaptureStderr();
    EXPECT_EQ(state_file_write("keep.bin"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[SAVE] failed while writing " + dir_ + "keep.bin\n");
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
  }
  EXPECT_EQ(read_file_bytes(dir_ + "keep.bin"), before);
  std::string leftovers;
  if (std::FILE* p = popen(("ls '" + dir_ + "'").c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, p)) leftovers += line;
    pclose(p);
  }
  EXPECT_EQ(leftovers, "keep.bin\nkeep.bin.sum\n");  // no temporary left behind
}

// A checksum is written beside every state; a state that no longer matches it is refused as damaged, and one
// written before checksums existed (or whose checksum a crash left empty) still loads.
TEST_F(StateFile, ChecksumRefusesADamagedSlot) {
  const std::string slot = state_slot_path(2), sum = slot + ".sum";
  ASSERT_EQ(state_file_write(slot.c_str()), 1);
  const std::vector<uint8_t> good = read_file_bytes(slot);
  EXPECT_EQ(read_file_text(sum), checksum_line(good) + this_build());
  state_slots_scan();
  EXPECT_EQ(g_state_slots[1].usable, 1);
  ticks(5);
  const std::vector<uint8_t> now = blob_now();

  struct Case {
    const char* name;
    size_t flip;            // byte whose lowest bit is flipped (SIZE_MAX: none)
    const char* sum_text;   // the checksum file's text (null: as written)
    bool loads;
    bool removed = false;   // no checksum file at all
    size_t zeros = 0;       // the checksum file holds this many zero bytes instead
  };
  const Case cases[] = {
      {"one bit of work RAM", 102 + 500, nullptr, false},
      {"one bit of the CPU block", 9, nullptr, false},
      {"unreadable checksum", SIZE_MAX, "garbage\n", false},
      {"no checksum (an older save)", 102 + 500, nullptr, true, true},
      {"empty checksum (its write never reached the disk)", 102 + 500, "", true},
      {"zeroed checksum (its data never reached the disk)", 102 + 500, nullptr, true, false, 30},
      {"intact", SIZE_MAX, nullptr, true},
  };
  const std::string written = read_file_text(sum);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = good;
    if (c.flip != SIZE_MAX) data[c.flip] ^= 1;
    write_file_bytes(slot, data);
    if (c.removed)
      ::unlink(sum.c_str());
    else
      write_file_text(sum, c.zeros ? std::string(c.zeros, '\0') : c.sum_text ? c.sum_text : written);
    state_slots_scan();
    EXPECT_EQ(g_state_slots[1].usable, c.loads ? 1 : 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(state_file_read(slot.c_str()), c.loads ? 1 : 0);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.loads) {
      EXPECT_EQ(err, "[LOAD] loaded " + slot + "\n");
      ASSERT_TRUE(rb_state_load(now.data(), now.size()));
    } else {
      EXPECT_EQ(err, "[LOAD] " + slot + " is DAMAGED (checksum mismatch); not loaded\n");
      EXPECT_EQ(blob_now(), now);
    }
  }
}

// Beside every state, after its checksum, the image and the build that made it: a state of another image or
// build, or whose program cannot go on from its registers, is refused on one line before anything changes, and
// its slot shows as refused with the reason. A state saved without that line loads as before.
TEST_F(StateFile, AStateOfAnotherImageOrBuildOrOutsideTheProgramIsRefused) {
  const std::string slot = state_slot_path(4), sum = slot + ".sum";
  ASSERT_EQ(state_file_write(slot.c_str()), 1);
  const std::vector<uint8_t> good = read_file_bytes(slot);
  ticks(5);
  const std::vector<uint8_t> now = blob_now();
  const MachineHooks& h = g_machine_hooks;
  const uint32_t size = h.rom_expected_size, crc = h.rom_expected_crc32;
  const uint64_t build = h.translation_hash;
  ASSERT_GT(size, 0x400u);
  ASSERT_EQ(size % 2, 0u);
  const auto text = [](const char* fmt, auto... v) {
    char b[160];
    std::snprintf(b, sizeof b, fmt, v...);
    return std::string(b);
  };
  const std::string this_image = text("this build runs CRC32 %08X, %u bytes)", crc, size);
  const std::string outside = ", outside the image and work RAM", unreadable = "unreadable identity (.sum)";
  // The program's error trap: where the bus-error vector leads (a STOP and the branch back to it).
  const uint32_t trap = uint32_t{g_rom_area[8]} << 24 | uint32_t{g_rom_area[9]} << 16 |
                        uint32_t{g_rom_area[10]} << 8 | g_rom_area[11];
  constexpr uint32_t kAsSaved = 0xFFFFFFFF;
  uint16_t unknown = 0;  // a word that is no 68000 instruction
  while (m68k_decode_table()[unknown].type != M68K_UNKNOWN) ++unknown;
  const auto pc_refused = [&text](uint32_t pc, const char* why) {
    return std::make_pair(text("continues at PC $%06X, %s", pc, why), text("PC $%06X: %s", pc, why));
  };
  const auto sp_refused = [&text](uint32_t sp, const char* why) {
    return std::make_pair(text("has its stack pointer at $%06X, %s", sp, why), text("stack pointer $%06X: %s", sp, why));
  };
  const char* older = "an older build's save, which kept no resume point";
  const char* vectors = "in the vector table and header";

  struct Case {
    const char* name;
    std::string identity;  // the checksum file's text after its checksum line
    bool no_sum;           // no checksum file at all
    uint32_t pc;           // the state's PC (kAsSaved: as saved)
    std::pair<std::string, std::string> refused;  // the "[LOAD]" line's words between the file's name and
                                                  // "; not loaded", and what the player is told (empty: loads)
    uint32_t a7 = kAsSaved;                       // the stack pointer
    std::vector<uint16_t> code = {};              // words put into work RAM at PC
    uint32_t event_target = kAsSaved;             // the scheduler's
  };
  const std::vector<Case> cases = {
      {"made by this build", this_build(), false, kAsSaved, {}},
      {"no checksum file (an older save)", "", true, kAsSaved, {}},
      {"a checksum without identity (an older save)", "", false, kAsSaved, {}},
      {"another image's CRC", identity_line(crc ^ 0x10, size, build), false, kAsSaved,
       {text("was made with another image (CRC32 %08X, %u bytes; ", crc ^ 0x10, size) + this_image,
        "made with another game image"}},
      {"another image's size", identity_line(crc, size + 2, build), false, kAsSaved,
       {text("was made with another image (CRC32 %08X, %u bytes; ", crc, size + 2) + this_image,
        "made with another game image"}},
      {"another build", identity_line(crc, size, build ^ 1), false, kAsSaved,
       {text("was made by another build (translation %016llX; this build's is %016llX)",
             static_cast<unsigned long long>(build ^ 1), static_cast<unsigned long long>(build)),
        "made by another build"}},
      {"a garbled identity", "IMAGE CRC32 zz\n", false, kAsSaved,
       {"has an unreadable identity line in its .sum file", unreadable}},
      {"an identity cut short", this_build().substr(0, 30), false, kAsSaved,
       {"has an unreadable identity line in its .sum file", unreadable}},
      {"an identity in lower case", this_build().replace(0, 5, "image"), false, kAsSaved,
       {"has an unreadable identity line in its .sum file", unreadable}},
      {"lines after the identity (left for others)", this_build() + "MORE 1\n", false, kAsSaved, {}},
      {"PC just past the image", this_build(), false, size,
       {text("continues at PC $%06X", size) + outside, text("PC $%06X: outside the image and work RAM", size)}},
      {"PC below work RAM", this_build(), false, 0xFEFFFE,
       {"continues at PC $FEFFFE" + outside, "PC $FEFFFE: outside the image and work RAM"}},
      {"PC past the image, no checksum file", "", true, 0x400000,
       {"continues at PC $400000" + outside, "PC $400000: outside the image and work RAM"}},
      {"odd PC", this_build(), false, 0x000201, pc_refused(0x000201, "an odd address")},
      {"odd PC in work RAM", this_build(), false, 0xFF0101, pc_refused(0xFF0101, "an odd address")},
      {"PC $000000 of an older build (no identity)", "", true, 0, pc_refused(0, older)},
      {"PC $000000 of an older build (a checksum only)", "", false, 0, pc_refused(0, older)},
      {"PC $000000 of this build", this_build(), false, 0, pc_refused(0, vectors)},
      {"PC in the vectors", this_build(), false, 0x0000C0, pc_refused(0x0000C0, vectors)},
      {"PC in the header", "", true, 0x0001FE, pc_refused(0x0001FE, vectors)},
      {"PC at the error trap", this_build(), false, trap,
       pc_refused(trap, "in the program's error trap")},
      {"PC in the error trap's loop", "", true, trap + 4,
       pc_refused(trap + 4, "in the program's error trap")},
      {"PC at the image's last word (data running past its end)", "", true, size - 2,
       pc_refused(size - 2, "at an instruction that runs past the end of the image")},
      {"PC at an illegal instruction in work RAM", this_build(), false, 0xFF8000,
       pc_refused(0xFF8000, "at an illegal instruction, which ends the run ($4AFC)"), kAsSaved, {0x4AFC}},
      {"PC at a line-F word in work RAM", this_build(), false, 0xFF8000,
       pc_refused(0xFF8000, "at an illegal instruction, which ends the run ($FFFF)"), kAsSaved, {0xFFFF}},
      {"PC at no instruction in work RAM", this_build(), false, 0xFF8000,
       pc_refused(0xFF8000, text("at no instruction the program can run ($%04X)", unknown).c_str()), kAsSaved,
       {unknown}},
      {"PC at code in work RAM", this_build(), false, 0xFF8000, {}, kAsSaved, {0x4E71, 0x60FC}},
      {"PC at the top of work RAM", this_build(), false, 0xFFFFFE, {}, kAsSaved, {0x4E71}},
      {"odd stack pointer", "", true, kAsSaved, sp_refused(0xFFFE01, "an odd address"), 0x00FFFE01},
      {"stack pointer in the image", "", true, kAsSaved, sp_refused(0x001000, "outside work RAM"), 0x00001000},
      {"stack pointer below work RAM", this_build(), false, kAsSaved, sp_refused(0xFEFFFE, "outside work RAM"),
       0x00FEFFFE},
      {"stack pointer empty at the top of work RAM", this_build(), false, kAsSaved, {}, 0x01000000},
      {"stack pointer at the bottom of work RAM", this_build(), false, kAsSaved, {}, 0x00FF0000},
      {"a damaged event target", "", true, kAsSaved,
       {"has a damaged event target (2147483647 cycles; this program keeps 109312)",
        "a damaged event target (2147483647 cycles)"},
       kAsSaved, {}, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = good;
    if (c.pc != kAsSaved) std::memcpy(data.data() + 8 + 68, &c.pc, 4);
    if (c.a7 != kAsSaved) std::memcpy(data.data() + 8 + 60, &c.a7, 4);
    if (c.event_target != kAsSaved) std::memcpy(data.data() + 96, &c.event_target, 4);
    for (size_t i = 0; i < c.code.size(); ++i) {
      data[102 + ((c.pc + 2 * i) & 0xFFFF)] = static_cast<uint8_t>(c.code[i] >> 8);
      data[102 + ((c.pc + 2 * i + 1) & 0xFFFF)] = static_cast<uint8_t>(c.code[i]);
    }
    write_file_bytes(slot, data);
    if (c.no_sum)
      ::unlink(sum.c_str());
    else
      write_file_text(sum, checksum_line(data) + c.identity);
    const bool loads = c.refused.first.empty();
    state_slots_scan();
    const StateSlotInfo& scanned = g_state_slots[3];
    EXPECT_EQ(scanned.present, 1);
    EXPECT_EQ(scanned.usable, loads ? 1 : 0);
    EXPECT_EQ(scanned.refused, loads ? 0 : 1);
    EXPECT_EQ(scanned.why, c.refused.second);  // said before a load is tried
    testing::internal::CaptureStderr();
    EXPECT_EQ(state_file_read(slot.c_str()), loads ? 1 : 0);
    const std::string err = testing::internal::GetCapturedStderr();
    if (loads) {
      EXPECT_EQ(err, "[LOAD] loaded " + slot + "\n");
      ASSERT_TRUE(rb_state_load(now.data(), now.size()));
    } else {
      EXPECT_EQ(err, "[LOAD] " + slot + " " + c.refused.first + "; not loaded\n");
      EXPECT_EQ(state_file_error(), c.refused.second);
      EXPECT_EQ(blob_now(), now);
    }
  }
}

TEST_F(StateFile, SlotsThumbnailsAndPaths) {
  static uint32_t pixels[kStateThumbPixels];
  for (size_t i = 0; i < kStateThumbPixels; ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 37);
  ASSERT_EQ(state_file_write(state_slot_path(3).c_str()), 1);
  state_thumb_write(3, pixels);
  EXPECT_EQ(read_file_bytes(dir_ + "native_save_3.bin.thumb").size(), kStateThumbFileSize);
  EXPECT_EQ(g_state_slots[2].present, 1);
  EXPECT_EQ(g_state_slots[2].thumb_valid, 1);
  EXPECT_EQ(std::memcmp(g_state_slots[2].pixels, pixels, sizeof pixels), 0);
  EXPECT_EQ(g_state_slots[0].present, 0);

  std::vector<uint8_t> thumb = read_file_bytes(dir_ + "native_save_3.bin.thumb");
  thumb.pop_back();
  write_file_bytes(dir_ + "native_save_3.bin.thumb", thumb);
  state_slots_scan();
  EXPECT_EQ(g_state_slots[2].present, 1);
  EXPECT_EQ(g_state_slots[2].thumb_valid, 0);
  ::unlink((dir_ + "native_save_3.bin.thumb").c_str());
  state_slots_scan();
  EXPECT_EQ(g_state_slots[2].present, 1);
  EXPECT_EQ(g_state_slots[2].thumb_valid, 0);
  state_thumb_write(0, pixels);
  state_thumb_write(10, pixels);
  EXPECT_NE(::access((dir_ + "native_save_0.bin.thumb").c_str(), F_OK), 0);

  EXPECT_EQ(state_slot_path(3), dir_ + "native_save_3.bin");
  EXPECT_EQ(state_resolve_path("/abs/x.bin"), "/abs/x.bin");
  EXPECT_EQ(state_resolve_path("\\x.bin"), "\\x.bin");
  EXPECT_EQ(state_resolve_path("C:x.bin"), "C:x.bin");
  EXPECT_EQ(state_resolve_path("sub/x.bin"), dir_ + "sub/x.bin");
  EXPECT_EQ(state_resolve_path(std::string(600, 'a').c_str()), dir_ + std::string(600, 'a'));  // whole
}

// A slot in a state folder so long that the slot's path passes 511 characters: the save and the load are refused
// with one line naming the path's start and its length, and the failure says why. The player's file at the name
// the path would have been cut to keeps its bytes and is never loaded (the machine stays as it was).
TEST_F(StateFile, SlotsWhosePathDoesNotFitAreRefusedNeverCut) {
  ASSERT_EQ(state_file_write("mine.bin"), 1);
  const std::string state = read_file_text(dir_ + "mine.bin");
  std::string folder = dir_ + "d";
  while (folder.size() < 500) folder += "/" + std::string(std::min<size_t>(200, 499 - folder.size()), 'd');
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  state_set_directory((folder + "/").c_str());
  const std::string asked = folder + "/native_save_1.bin", cut = asked.substr(0, 511);
  ASSERT_EQ(asked.size(), 518u);
  ticks(5);
  const uint64_t before = digest_machine(nullptr);
  const struct {
    const char* what;
    int (*run)(int slot);
    const char* tag;
  } cases[] = {{"save", state_slot_save, "[SAVE]"}, {"load", state_slot_load, "[LOAD]"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file_text(cut, state);
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.run(1), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string(c.tag) + " refused a path of 518 characters (at most 511): " + asked.substr(0, 64) +
                       "...\n"),
              std::string::npos)
        << err;
    EXPECT_STREQ(state_file_error(), "the path to it has 518 characters, at most 511");
    EXPECT_EQ(read_file_text(cut), state);
    EXPECT_EQ(digest_machine(nullptr), before);
    EXPECT_NE(::access(asked.c_str(), F_OK), 0);
    std::remove((cut + ".sum").c_str());  // a checksum a cut save left would refuse the next case's file
  }
}

}  // namespace
