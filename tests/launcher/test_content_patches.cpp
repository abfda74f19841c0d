// IPS, IPS32 and BPS patches built by the tests, the output cap, and the patch step with its cache.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>

#include "launcher/content_fixture.h"
#include "launcher/failed_writes.h"
#include "loomkit/content/content.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }
void put(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void put_be(Bytes& b, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

// One IPS record; offset_bytes 3 (IPS) or 4 (IPS32).
void ips_record(Bytes& p, uint32_t offset, const Bytes& data, int offset_bytes = 3) {
  put_be(p, offset, offset_bytes);
  put_be(p, data.size(), 2);
  put(p, data);
}
void ips_run(Bytes& p, uint32_t offset, uint16_t length, uint8_t value) {
  put_be(p, offset, 3);
  put_be(p, 0, 2);
  put_be(p, length, 2);
  p.push_back(value);
}

bool ips(const Bytes& src, const Bytes& patch, Bytes* out, uint64_t cap = kPatchOutputCap) {
  return patch_apply_ips(src.data(), src.size(), patch.data(), patch.size(), out, cap);
}

TEST(ContentPatches, IpsRecords) {
  const Bytes src = pattern_bytes(16);
  Bytes out;
  Bytes empty_patch = text("PATCHEOF");
  ASSERT_TRUE(ips(src, empty_patch, &out));
  EXPECT_EQ(out, src);
  EXPECT_FALSE(ips(src, text("PATCHEO"), &out));  // 7 bytes: no room for the marker
  EXPECT_FALSE(ips(src, text("PATCX" "EOF"), &out));

  // Past the end: a record at 0x100 of 4 bytes on 16 bytes; the gap is zero.
  Bytes far = text("PATCH");
  ips_record(far, 0x100, {1, 2, 3, 4});
  put(far, text("EOF"));
  ASSERT_TRUE(ips(src, far, &out));
  ASSERT_EQ(out.size(), 0x104u);
  EXPECT_TRUE(std::equal(src.begin(), src.end(), out.begin()));
  for (size_t i = 16; i < 0x100; ++i) ASSERT_EQ(out[i], 0) << i;
  EXPECT_EQ(out[0x103], 4);

  // A run record; the same patch ending after a whole record but without its marker is refused (records may
  // have been lost), as are 1-2 stray bytes where the marker should be.
  Bytes run = text("PATCH");
  ips_run(run, 2, 3, 0xAA);
  Bytes marked = run;
  put(marked, text("EOF"));
  ASSERT_TRUE(ips(src, marked, &out));
  EXPECT_EQ(out[1], src[1]);
  EXPECT_EQ(out[2], 0xAA);
  EXPECT_EQ(out[4], 0xAA);
  EXPECT_EQ(out[5], src[5]);
  for (int trailing = 0; trailing <= 2; ++trailing) {
    Bytes p = run;
    p.resize(p.size() + size_t(trailing), 'x');
    const char* why = nullptr;
    Bytes kept = {7};
    EXPECT_FALSE(patch_apply_ips(src.data(), src.size(), p.data(), p.size(), &kept, kPatchOutputCap, &why))
        << trailing;
    EXPECT_STREQ(why, "the patch is cut short (its end mark is missing)");
    EXPECT_EQ(kept, Bytes{7});
  }

  // An empty source is built from the records alone; IPS32 takes 4-byte offsets and "EEOF".
  Bytes wide = text("IPS32");
  ips_record(wide, 0x10, {9, 9}, 4);
  put(wide, text("EEOF"));
  ASSERT_TRUE(patch_apply_ips(nullptr, 0, wide.data(), wide.size(), &out));
  EXPECT_EQ(out.size(), 0x12u);
  EXPECT_EQ(out[0x11], 9);
}

TEST(ContentPatches, IpsTruncationAndCap) {
  // Every cut of a patch before its end mark is refused whole and stores nothing: inside a record, between
  // records, and inside the mark; IPS and IPS32, data and run records.
  const Bytes src = pattern_bytes(64);
  for (int wide = 0; wide <= 1; ++wide) {
    const int offset_bytes = wide ? 4 : 3;
    Bytes p = text(wide ? "IPS32" : "PATCH");
    ips_record(p, 4, pattern_bytes(40, 2), offset_bytes);
    put_be(p, 50, offset_bytes);
    put_be(p, 0, 2);
    put_be(p, 9, 2);
    p.push_back(0x5A);
    ips_record(p, 70, {1, 2, 3}, offset_bytes);
    put(p, text(wide ? "EEOF" : "EOF"));
    Bytes whole;
    ASSERT_TRUE(ips(src, p, &whole));
    for (size_t cut = 5; cut < p.size(); ++cut) {
      Bytes t(p.begin(), p.begin() + long(cut));
      Bytes out = {7};
      const char* why = nullptr;
      EXPECT_FALSE(patch_apply_ips(src.data(), src.size(), t.data(), t.size(), &out, kPatchOutputCap, &why))
          << wide << " cut at " << cut;
      EXPECT_EQ(out, Bytes{7});
      EXPECT_EQ(std::string(why).rfind("the patch is cut short", 0), 0u) << why;
    }
  }
  Bytes out = {7};
  // A record far out (IPS32, 3 GiB) is refused by the output cap before anything is allocated.
  Bytes huge = text("IPS32");
  ips_record(huge, 0xC0000000u, {1}, 4);
  put(huge, text("EEOF"));
  EXPECT_FALSE(ips(src, huge, &out));
  Bytes small = text("PATCH");
  ips_record(small, 0x1000, {1});
  put(small, text("EOF"));
  EXPECT_FALSE(ips(src, small, &out, 0x1000));
  EXPECT_TRUE(ips(src, small, &out, 0x1001));
}

// --- BPS writer for the tests ---

void bps_number(Bytes& b, uint64_t v) {
  for (;;) {
    uint8_t x = v & 0x7F;
    v >>= 7;
    if (!v) {
      b.push_back(x | 0x80);
      return;
    }
    b.push_back(x);
    --v;
  }
}
void bps_action(Bytes& b, int action, uint64_t length) { bps_number(b, ((length - 1) << 2) | uint64_t(action)); }
void bps_offset(Bytes& b, int64_t delta) { bps_number(b, uint64_t(delta < 0 ? -delta : delta) << 1 | (delta < 0)); }
void put_le32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Header, body and footer; the body holds the actions.
Bytes bps_patch(const Bytes& src, const Bytes& target, const Bytes& body, uint64_t target_size) {
  Bytes p = text("BPS1");
  bps_number(p, src.size());
  bps_number(p, target_size);
  bps_number(p, 3);
  put(p, text("abc"));  // metadata, skipped unread
  put(p, body);
  put_le32(p, hash_crc32(src.data(), src.size()));
  put_le32(p, hash_crc32(target.data(), target.size()));
  put_le32(p, hash_crc32(p.data(), p.size()));
  return p;
}

bool bps(const Bytes& src, const Bytes& patch, Bytes* out, uint64_t cap = kPatchOutputCap) {
  return patch_apply_bps(src.data(), src.size(), patch.data(), patch.size(), out, cap);
}

struct BpsCase {
  Bytes src = pattern_bytes(32, 5);
  Bytes target;
  Bytes body;
  BpsCase() {
    // SourceRead 8, TargetRead "XYZ", SourceCopy 6 from offset 20, TargetCopy 5 starting one back (repeats).
    target.assign(src.begin(), src.begin() + 8);
    bps_action(body, 0, 8);
    bps_action(body, 1, 3);
    put(body, text("XYZ"));
    put(target, text("XYZ"));
    bps_action(body, 2, 6);
    bps_offset(body, 20);
    target.insert(target.end(), src.begin() + 20, src.begin() + 26);
    bps_action(body, 3, 5);
    bps_offset(body, int64_t(target.size()) - 1);
    for (int i = 0; i < 5; ++i) target.push_back(target.back());
  }
};

TEST(ContentPatches, BpsActions) {
  BpsCase c;
  Bytes patch = bps_patch(c.src, c.target, c.body, c.target.size());
  Bytes out;
  ASSERT_TRUE(bps(c.src, patch, &out));
  EXPECT_EQ(out, c.target);
  // The output cap refuses a target larger than it.
  EXPECT_FALSE(bps(c.src, patch, &out, c.target.size() - 1));
}

TEST(ContentPatches, BpsRefusals) {
  BpsCase c;
  Bytes out = {1};
  const Bytes good = bps_patch(c.src, c.target, c.body, c.target.size());

  Bytes wrong_footer = good;
  wrong_footer.back() ^= 1;  // patch CRC: refused before any number is decoded
  EXPECT_FALSE(bps(c.src, wrong_footer, &out));
  Bytes other_source = c.src;
  other_source[0] ^= 1;
  EXPECT_FALSE(bps(other_source, good, &out));  // source CRC
  Bytes shorter(c.src.begin(), c.src.end() - 1);
  EXPECT_FALSE(bps(shorter, good, &out));
  EXPECT_FALSE(bps(c.src, Bytes(good.begin(), good.begin() + 18), &out));  // 18 bytes or less
  EXPECT_FALSE(bps(c.src, Bytes(good.begin(), good.end() - 1), &out));    // truncated

  // Trailing bytes between the last action and the footer.
  Bytes trailing_body = c.body;
  trailing_body.push_back(0);
  EXPECT_FALSE(bps(c.src, bps_patch(c.src, c.target, trailing_body, c.target.size()), &out));

  // TargetCopy that reaches the byte being written.
  Bytes self = {};
  bps_action(self, 1, 1);
  self.push_back('Q');
  bps_action(self, 3, 2);
  bps_offset(self, 1);
  Bytes self_target = text("QQQ");
  EXPECT_FALSE(bps(c.src, bps_patch(c.src, self_target, self, 3), &out));

  // A correct-looking patch whose target CRC is off.
  Bytes wrong_target = c.target;
  wrong_target[0] ^= 1;
  EXPECT_FALSE(bps(c.src, bps_patch(c.src, wrong_target, c.body, c.target.size()), &out));
  EXPECT_EQ(out, Bytes{1});  // nothing stored by any refusal
}

// --- The patch step ---

struct PatchSetup {
  TempFolder dir;
  Bytes rom = pattern_bytes(4096, 11);
  ImageIdentity image{};
  RomPatchState state{};
  RomPatchHost host{};
  std::string cache_dir;
  PatchSetup() {
    write_file_bytes(dir / "game.bin", rom);
    ExpectedIdentity e{};
    e.has_expected_crc32 = 1;
    e.expected_crc32 = hash_crc32(rom.data(), rom.size());
    ImageContext ctx;
    ctx.expected = &e;
    image_identity_select(&image, ctx, (dir / "game.bin").c_str());
    cache_dir = dir / "cache";
    ::mkdir(cache_dir.c_str(), 0755);
    host.rom_patch_offered = 1;
    host.rom_patch_cache_dir = cache_dir.c_str();
    host.rom_patch_expected_sha1 = "";
    Bytes p = text("PATCH");
    ips_record(p, 0, {0x42});
    put(p, text("EOF"));
    write_file_bytes(dir / "fix.ips", p);
    std::snprintf(state.rom_patch_path, sizeof state.rom_patch_path, "%s", (dir / "fix.ips").c_str());
    state.rom_patch_enabled = 1;
  }
  std::string sha1(const Bytes& b) {
    uint8_t d[20];
    char t[41];
    hash_sha1(b.data(), b.size(), d);
    hash_hex_sha1(d, t);
    return t;
  }
};

TEST(ContentPatches, PatchStepWritesTheCache) {
  PatchSetup s;
  ASSERT_EQ(s.image.verdict, kVerdictVerified);
  Bytes expected = s.rom;
  expected[0] = 0x42;
  std::string out_sha1 = s.sha1(expected);
  std::string upper = out_sha1;
  for (char& c : upper) c = char(std::toupper(uint8_t(c)));
  s.host.rom_patch_expected_sha1 = upper.c_str();  // the host's digest may be upper case
  std::string cache = s.cache_dir + "/" + s.image.sha1_hex + "-" + s.sha1(read_file_bytes(s.dir / "fix.ips")) + ".bin";
  write_file_text(cache, "older cache");
  ASSERT_TRUE(rom_patch_apply(&s.state, s.host, s.image)) << s.state.rom_patch_status;
  // IPS has no checksum: the status says what was checked instead.
  EXPECT_STREQ(s.state.rom_patch_status,
               "Patch prepared: every IPS record and the end mark were checked (IPS has no checksum).");
  EXPECT_EQ(std::string(s.state.patched_image_path), cache);
  EXPECT_EQ(read_file_bytes(cache), expected);
  EXPECT_EQ(temporaries_in(s.cache_dir), 0);
  EXPECT_EQ(std::string(s.state.patched_image_sha1), out_sha1);
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", hash_crc32(expected.data(), expected.size()));
  EXPECT_STREQ(s.state.rom_patch_crc32, crc);

  s.host.rom_patch_expected_sha1 = "0000000000000000000000000000000000000000";
  EXPECT_FALSE(rom_patch_apply(&s.state, s.host, s.image));
  EXPECT_STREQ(s.state.rom_patch_status, "This executable was built for a different patch release.");
}

TEST(ContentPatches, PatchStepFailures) {
  PatchSetup s;
  // Disabled: always succeeds and forgets a patched image.
  RomPatchState off = s.state;
  off.rom_patch_enabled = 0;
  std::snprintf(off.patched_image_path, sizeof off.patched_image_path, "old");
  EXPECT_TRUE(rom_patch_apply(&off, s.host, s.image));
  EXPECT_STREQ(off.patched_image_path, "");
  EXPECT_STREQ(off.rom_patch_source_path, s.image.path);

  ImageIdentity unverified = s.image;
  unverified.verdict = kVerdictUnknown;
  EXPECT_FALSE(rom_patch_apply(&s.state, s.host, unverified));
  EXPECT_STREQ(s.state.rom_patch_status, "The source ROM must verify before applying a patch.");

  // What was refused is named: not a patch, or an IPS patch cut short.
  write_file_text(s.dir / "fix.ips", "garbage");
  EXPECT_FALSE(rom_patch_apply(&s.state, s.host, s.image));
  EXPECT_STREQ(s.state.rom_patch_status, "Patch rejected: it is not an IPS patch.");
  Bytes cut = text("PATCH");
  ips_record(cut, 0, {0x42, 0x43});
  write_file_bytes(s.dir / "fix.ips", cut);
  EXPECT_FALSE(rom_patch_apply(&s.state, s.host, s.image));
  EXPECT_STREQ(s.state.rom_patch_status, "Patch rejected: the patch is cut short (its end mark is missing).");
  cut.pop_back();
  write_file_bytes(s.dir / "fix.ips", cut);
  EXPECT_FALSE(rom_patch_apply(&s.state, s.host, s.image));
  EXPECT_STREQ(s.state.rom_patch_status, "Patch rejected: the patch is cut short (a record runs past its end).");

  // A cache name that is a folder cannot be replaced: the folder (an "older cache") stays.
  Bytes p = text("PATCHEOF");
  write_file_bytes(s.dir / "fix.ips", p);
  std::string cache = s.cache_dir + "/" + s.image.sha1_hex + "-" + s.sha1(p) + ".bin";
  ::mkdir(cache.c_str(), 0755);
  EXPECT_FALSE(rom_patch_apply(&s.state, s.host, s.image));
  EXPECT_STREQ(s.state.rom_patch_status, "Could not publish the patched-ROM cache.");
  EXPECT_TRUE(std::filesystem::is_directory(cache));
  EXPECT_EQ(temporaries_in(s.cache_dir), 0);
  EXPECT_STREQ(s.state.patched_image_path, "");
}

TEST(ContentPatches, CopiesCutShortLeaveTheOlderCopyWhole) {
  // The patched-image cache and the MSU-1 copy: a write that stops part-way (the disk fills) fails and the copy
  // from an earlier run stays byte for byte, with no partial file left beside it.
  PatchSetup s;
  s.rom = pattern_bytes(64 * 1024, 12);
  write_file_bytes(s.dir / "game.bin", s.rom);
  ExpectedIdentity e{};
  e.has_expected_crc32 = 1;
  e.expected_crc32 = hash_crc32(s.rom.data(), s.rom.size());
  ImageContext ctx;
  ctx.expected = &e;
  image_identity_select(&s.image, ctx, (s.dir / "game.bin").c_str());
  ASSERT_EQ(s.image.verdict, kVerdictVerified);
  const std::string cache =
      s.cache_dir + "/" + s.image.sha1_hex + "-" + s.sha1(read_file_bytes(s.dir / "fix.ips")) + ".bin";
  const std::string msu1 = s.dir / "game.msu1.bin";
  struct Case {
    const char* name;
    std::string older;
    std::function<bool()> write;
  };
  const Case cases[] = {
      {"patched cache", cache, [&] { return rom_patch_apply(&s.state, s.host, s.image); }},
      {"MSU-1 copy", msu1, [&] { return !msu1_write_copy((s.dir / "game.bin").c_str(), (s.dir / "fix.ips").c_str()).empty(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file_text(c.older, "the copy from an earlier run");
    {
      FileSizeCap cap(4096);
      EXPECT_FALSE(c.write());
    }
    EXPECT_EQ(read_file_text(c.older), "the copy from an earlier run");
    EXPECT_EQ(temporaries_in(std::filesystem::path(c.older).parent_path()), 0);
    ASSERT_TRUE(c.write());
    EXPECT_EQ(read_file_bytes(c.older).size(), s.rom.size());
  }
  EXPECT_STREQ(s.state.rom_patch_status,
               "Patch prepared: every IPS record and the end mark were checked (IPS has no checksum).");
}

TEST(ContentPatches, CacheNames) {
  const char* a = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  const char* b = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
  EXPECT_EQ(rom_patch_cache_name("C:\\cache\\", "D:\\roms\\game.bin", a, b), std::string("C:\\cache\\") + a + "-" + b + ".bin");
  EXPECT_EQ(rom_patch_cache_name("/cache", "/roms/game.bin", a, b), std::string("/cache/") + a + "-" + b + ".bin");
  EXPECT_EQ(rom_patch_cache_name("/cache", "/roms.d/game", a, b), std::string("/cache/") + a + "-" + b + ".rom");
  EXPECT_EQ(rom_patch_cache_name("/cache", "/roms/game.extension1234", a, b),
            std::string("/cache/") + a + "-" + b + ".rom");
  EXPECT_EQ(rom_patch_cache_name(std::string(450, 'd').c_str(), "/g.bin", a, b), "");  // refused, not cut
}

}  // namespace
