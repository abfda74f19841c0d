// Game-image identification: the header rule, the three digests against the host's expectations, known dumps,
// archive sniffing, the verdict with its texts, the required-image phrase and the "Copy details" report.
#include <unistd.h>

#include <cinttypes>

#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"

using namespace content;

namespace {

const char* noun_of(const ImageContext& ctx) { return empty(ctx.media_noun) ? "ROM" : ctx.media_noun; }

// Looks only at the leading bytes, and each length test comes before the bytes it covers are read.
// The three ZIP forms are a first file entry, an empty archive and a split archive.
const char* archive_kind(const uint8_t* d, size_t n) {
  if (n >= 4 && d[0] == 'P' && d[1] == 'K' &&
      ((d[2] == 3 && d[3] == 4) || (d[2] == 5 && d[3] == 6) || (d[2] == 7 && d[3] == 8)))
    return "ZIP";
  static const uint8_t k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  if (n >= 6 && std::memcmp(d, k7z, 6) == 0) return "7-Zip";
  if (n >= 6 && std::memcmp(d, "Rar!\x1A\x07", 6) == 0) return "RAR";
  if (n >= 2 && d[0] == 0x1F && d[1] == 0x8B) return "gzip";
  return nullptr;
}

// A size of 0 leaves the text empty, which image_identity_select later turns into "--". 524,288
// bytes give "0.50 MB (4 Mbit)"; the Mbit figure is rounded down.
void set_size_text(ImageIdentity* id, uint64_t size) {
  if (size == 0) return;
  std::snprintf(id->size_text, sizeof id->size_text, "%.2f MB (%llu Mbit)", double(size) / 1048576.0,
                static_cast<unsigned long long>(size / 131072));
}

void set_unreadable(ImageIdentity* id, const char* detail) {
  id->verdict = kVerdictUnreadable;
  copy_text(id->detail, sizeof id->detail, detail);
}

}  // namespace

// Known dumps do not count here; expected_has_accepted_dump answers for them.
bool expected_identity_given(const ExpectedIdentity* e) {
  return e && (e->has_expected_crc32 || e->expected_sha256_count > 0 || e->expected_sha1_count > 0);
}

bool expected_has_accepted_dump(const ExpectedIdentity* e) {
  if (!e || !e->known_dumps) return false;
  for (int i = 0; i < e->known_dump_count; ++i)
    if (e->known_dumps[i].accepted) return true;
  return false;
}

// An entry with only a CRC-32 text matches on that alone. One with a SHA-1 and a CRC-32 text needs
// both, and one with no digest text matches nothing.
bool known_dump_matches(const KnownDump& dump, const char* sha256_hex, const char* sha1_hex, const char* crc32_hex) {
  const char* wanted[3] = {dump.sha256_text, dump.sha1_text, dump.crc32_text};
  const char* given[3] = {sha256_hex, sha1_hex, crc32_hex};
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    if (empty(wanted[i])) continue;
    any = true;
    if (!given[i] || !equal_nocase(wanted[i], given[i])) return false;
  }
  return any;
}

// Sets a verdict on each way out. The match flags for the two SHA digests are only ever raised
// here, so the identity must come in cleared, as image_identity_select leaves it, and the data
// must not be empty.
void identify_game_image(ImageIdentity* id, const ImageContext& ctx, const uint8_t* data, size_t size) {
  const ExpectedIdentity* e = ctx.expected;
  // The host that judges images itself reads the file as it is: nothing is skipped, and its answer is final.
  const bool host_judges = e && e->image_accepted;
  // Without a host test this is true, so the conditions below need no separate case for it.
  const bool host_accepts = !host_judges || e->image_accepted(e->image_accepted_user, data, size) != 0;
  // Header rule: an iNES header, else a 512-byte copier header (size modulo 1,024 is 512).
  size_t skip = 0;
  bool is_3ds = ctx.profile_key && std::strcmp(ctx.profile_key, "3ds") == 0;
  // A file of 524,800 bytes leaves 512 modulo 1,024, so its first 512 bytes are skipped and
  // 524,288 are hashed. An iNES file of 40,976 bytes is hashed from byte 16 on. The iNES test
  // comes first because it looks at content, not just at the size.
  if (!is_3ds && !host_judges) {
    if (size > 16 && std::memcmp(data, "NES\x1A", 4) == 0)
      skip = 16;
    else if (size % 1024 == 512)
      skip = 512;
  }
  const uint8_t* body = data + skip;
  size_t body_size = size - skip;

  uint32_t crc = hash_crc32(body, body_size);
  uint8_t sha256[32], sha1[20];
  hash_sha256(body, body_size, sha256);
  hash_sha1(body, body_size, sha1);
  // Each step writes two digits and a terminator that the next step overwrites, so the buffer
  // needs 65 bytes.
  for (int i = 0; i < 32; ++i) std::snprintf(id->sha256_hex + 2 * i, 3, "%02x", sha256[i]);
  std::snprintf(id->crc32_hex, sizeof id->crc32_hex, "%08X", crc);
  hash_hex_sha1(sha1, id->sha1_hex);

  if (e) {
    // The expected digests are compared with the body after the skipped header, so the host has to
    // give them for the image without it.
    id->crc_matched = e->has_expected_crc32 && e->expected_crc32 == crc;
    for (int i = 0; e->expected_sha256 && i < e->expected_sha256_count; ++i)
      if (std::memcmp(e->expected_sha256[i], sha256, 32) == 0) id->sha256_matched = true;
    for (int i = 0; e->expected_sha1 && i < e->expected_sha1_count; ++i)
      if (!empty(e->expected_sha1[i]) && equal_nocase(e->expected_sha1[i], id->sha1_hex)) id->sha1_matched = true;
  }

  const KnownDump* match = nullptr;
  for (int i = 0; e && e->known_dumps && i < e->known_dump_count; ++i) {
    const KnownDump& d = e->known_dumps[i];
    if (!known_dump_matches(d, id->sha256_hex, id->sha1_hex, id->crc32_hex)) continue;
    // The first match is kept unless a later one is accepted and it is not. If entry 0 is not
    // accepted, entry 2 is, and both match, entry 2 gives the name and decides the verdict.
    if (!match || (d.accepted && !match->accepted)) match = &d;
  }
  if (match) copy_text(id->identified_as, sizeof id->identified_as, match->name);

  if (expected_identity_given(e)) {
    // Several digests of one kind are alternatives, but each kind the host gives has to match.
    // With a CRC-32 and two SHA-256 values, the CRC-32 and one of the two must fit.
    bool all = (!e->has_expected_crc32 || id->crc_matched) && (e->expected_sha256_count <= 0 || id->sha256_matched) &&
               (e->expected_sha1_count <= 0 || id->sha1_matched);
    if (all && host_accepts) {
      id->verdict = kVerdictVerified;
      return;
    }
  }
  const char* noun = noun_of(ctx);
  // Tested on the file as read, header included, and only after the digests: an image the host
  // knows by its digest is not called an archive because of its first bytes.
  if (!match) {
    if (const char* kind = archive_kind(data, size)) {
      id->verdict = kVerdictArchive;
      std::snprintf(id->detail, sizeof id->detail,
                    "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.", kind,
                    noun, noun);
      return;
    }
  }
  // An accepted dump is enough even when the expected digests above did not all match.
  if (match && match->accepted && host_accepts) {
    id->verdict = kVerdictVerified;
    return;
  }
  // With nothing to compare against, a readable image is "not verified" rather than wrong, unless
  // the host's own test accepted it. A null e always returns here, so the code below may use e
  // without testing it.
  if (!expected_identity_given(e) && !expected_has_accepted_dump(e) && (!host_judges || host_accepts)) {
    id->verdict = host_judges ? kVerdictVerified : kVerdictNotVerified;
    return;
  }
  char phrase[640];
  image_required_text(ctx, phrase, sizeof phrase);
  if (!phrase[0]) copy_text(phrase, sizeof phrase, "the ROM it was built from");
  const char* game = empty(ctx.title) ? "This game" : ctx.title;
  id->detail[0] = '\0';
  // A match can also be an accepted dump at this point, when the host's own test refused the file.
  if (match) {
    id->verdict = kVerdictWrong;
    appendf(id->detail, sizeof id->detail, "This is %s. %s needs %s.",
            empty(match->name) ? "a different ROM" : match->name, game, phrase);
    if (!empty(match->note)) appendf(id->detail, sizeof id->detail, " %s", match->note);
  } else {
    id->verdict = kVerdictUnknown;
    char host_text[256] = {};
    // The callback gets the body without the skipped header. Its words are used only if it answers
    // nonzero and leaves some text; otherwise the general explanation follows.
    if (e->identify_unknown && e->identify_unknown(e->identify_unknown_user, body, body_size, host_text, sizeof host_text) &&
        host_text[0]) {
      host_text[sizeof host_text - 1] = '\0';
      appendf(id->detail, sizeof id->detail, "This file matches no known dump. %s %s needs %s.", host_text, game,
              phrase);
    } else {
      appendf(id->detail, sizeof id->detail,
              "This file matches no known dump: it may be another revision or region, a hack, a translation or a bad "
              "dump. %s needs %s.",
              game, phrase);
    }
  }
  // The right image behind a copier header: say so, the header is what stands in the way.
  if (host_judges && size > 512 && e->image_accepted(e->image_accepted_user, data + 512, size - 512))
    appendf(id->detail, sizeof id->detail,
            " This file has a 512-byte copier header in front of the %s: remove it, then select the file again.", noun);
  if (!empty(e->identity_note)) appendf(id->detail, sizeof id->detail, " %s", e->identity_note);
}

// The identity is wiped before the path is read, so the path must not point into the identity's
// own buffer.
void image_identity_select(ImageIdentity* id, const ImageContext& ctx, const char* path) {
  std::memset(id, 0, sizeof *id);
  id->has_image = !empty(path);
  if (!id->has_image) {
    copy_text(id->file_name, sizeof id->file_name, "(none)");
    copy_text(id->size_text, sizeof id->size_text, "--");
    return;
  }
  copy_text(id->file_name, sizeof id->file_name, file_name_part(path));
  const size_t length = std::strlen(path);
  // The smaller of the two limits counts, and the length must stay below it to leave room for the
  // terminator. With a limit of 512, a path of 511 bytes passes and one of 512 is refused.
  const size_t limit = ctx.path_limit < sizeof id->path ? ctx.path_limit : sizeof id->path;
  if (length >= limit) {
    // A cut path would name another file, and the game could not be given this one: refuse it whole.
    if (length < sizeof id->path) copy_text(id->path, sizeof id->path, path);
    char text[200];
    std::snprintf(text, sizeof text,
                  "The path of this file is too long (%zu bytes; at most %zu). Move the file to a shorter path.",
                  length, limit - 1);
    set_unreadable(id, text);
    copy_text(id->size_text, sizeof id->size_text, "--");
    return;
  }
  copy_text(id->path, sizeof id->path, path);
  const char* noun = noun_of(ctx);

  // Where only the size is shown, the host's reader is passed over, since it would load the whole
  // image for nothing.
  if (ctx.image_reader && !ctx.size_only) {
    uint8_t* data = nullptr;
    size_t size = 0;
    char error[1024] = {};
    // A reader that reports success without data or with a size of 0 is treated as failed.
    if (ctx.image_reader(ctx.image_reader_user, path, &data, &size, error, sizeof error) && data && size > 0) {
      std::snprintf(id->size_text, sizeof id->size_text, "%.2f MB (%zu Mbit)", double(size) / 1048576.0,
                    size / 131072);
      identify_game_image(id, ctx, data, size);
    } else {
      error[sizeof error - 1] = '\0';
      set_unreadable(id, error[0] ? error : "This file could not be read.");
    }
    // The buffer goes back only after identification, which works on it directly. It is also
    // returned after a failed read, if the reader set the pointer.
    if (data && ctx.image_release) ctx.image_release(ctx.image_reader_user, data);
  } else {
    int fd;
    uint64_t size;
    OpenResult r = open_regular_file(path, ctx.read_cap, &fd, &size);
    char text[160];
    switch (r) {
      case OpenResult::kOk: {
        set_size_text(id, size);
        // An empty file is not read, so its verdict stays unset and the test after the close
        // reports it as empty. Identification always sets a verdict, so that test cannot replace a
        // real result.
        if (!ctx.size_only && size > 0) {
          std::vector<uint8_t> data;
          if (read_fd_whole(fd, size, &data))
            identify_game_image(id, ctx, data.data(), data.size());
          else
            set_unreadable(id, "This file could not be read.");
        }
        ::close(fd);
        if (!ctx.size_only && id->verdict == kVerdictNone) set_unreadable(id, "This file is empty.");
        break;
      }
      case OpenResult::kMissing:
      case OpenResult::kUnreadable:
        // Where only the size is shown, a file that cannot be opened gets no verdict, just "--" as
        // its size. Folders, other special files and oversized files are marked unreadable in that
        // case too.
        if (!ctx.size_only) set_unreadable(id, "This file could not be opened. It may have been moved or deleted.");
        break;
      case OpenResult::kDirectory:
        std::snprintf(text, sizeof text, "This is a folder, not a %s file.", noun);
        set_unreadable(id, text);
        break;
      case OpenResult::kNotRegular:
        std::snprintf(text, sizeof text, "This is not a regular file, so it cannot be a %s.", noun);
        set_unreadable(id, text);
        break;
      case OpenResult::kTooLarge:
        // The size is known although the file is refused, so it is still shown. A cap of 128 << 20
        // bytes appears in the message as 128 MB.
        set_size_text(id, size);
        std::snprintf(text, sizeof text, "This file is too large to be a %s (more than %" PRIu64 " MB).", noun,
                      ctx.read_cap >> 20);
        set_unreadable(id, text);
        break;
    }
  }
  if (!id->size_text[0]) copy_text(id->size_text, sizeof id->size_text, "--");
}

void image_status_word(const ImageIdentity& id, const ImageContext& ctx, char out[64]) {
  const char* noun = noun_of(ctx);
  switch (id.verdict) {
    case kVerdictVerified: std::snprintf(out, 64, "%s verified", noun); break;
    case kVerdictNotVerified: std::snprintf(out, 64, "%s not verified", noun); break;
    case kVerdictWrong: std::snprintf(out, 64, "Wrong %s", noun); break;
    case kVerdictArchive: std::snprintf(out, 64, "Archive, not a %s", noun); break;
    case kVerdictUnreadable: std::snprintf(out, 64, "%s unreadable", noun); break;
    case kVerdictUnknown: std::snprintf(out, 64, "%s not recognized", noun); break;
    // An image without a verdict ends up here, for example one of which only the size was taken.
    default:
      if (id.has_image)
        std::snprintf(out, 64, "%s not recognized", noun);
      else
        std::snprintf(out, 64, "No %s loaded", noun);
  }
}

// Accepted dumps come first, joined by " or ", each with one digest: SHA-256, else SHA-1, else
// CRC-32. The expected digests are named only when no dump is accepted, in the same order of
// preference.
void image_required_text(const ImageContext& ctx, char* out, size_t size) {
  if (!out || !size) return;
  out[0] = '\0';
  const ExpectedIdentity* e = ctx.expected;
  if (!e) return;
  bool wrote = false;
  for (int i = 0; e->known_dumps && i < e->known_dump_count; ++i) {
    const KnownDump& d = e->known_dumps[i];
    if (!d.accepted) continue;
    appendf(out, size, "%s%s", wrote ? " or " : "", empty(d.name) ? "the supported ROM" : d.name);
    if (!empty(d.sha256_text))
      appendf(out, size, " (SHA-256 %s)", d.sha256_text);
    else if (!empty(d.sha1_text))
      appendf(out, size, " (SHA-1 %s)", d.sha1_text);
    else if (!empty(d.crc32_text))
      appendf(out, size, " (CRC32 %s)", d.crc32_text);
    wrote = true;
  }
  if (wrote) return;
  if (e->expected_sha256 && e->expected_sha256_count > 0) {
    char hex[65];
    // Only the first expected SHA-256 is named, even when the host accepts several.
    for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", e->expected_sha256[0][i]);
    appendf(out, size, "the ROM it was built from (SHA-256 %s)", hex);
  } else if (e->expected_sha1 && e->expected_sha1_count > 0 && e->expected_sha1[0]) {
    appendf(out, size, "the ROM it was built from (SHA-1 %s)", e->expected_sha1[0]);
  } else if (e->has_expected_crc32) {
    appendf(out, size, "the ROM it was built from (CRC32 %08X)", e->expected_crc32);
  }
}

size_t describe_image_status(const ImageIdentity& id, const ImageContext& ctx, char* out, size_t size) {
  if (!out || !size) return 0;
  out[0] = '\0';
  char word[64];
  image_status_word(id, ctx, word);
  appendf(out, size, "%s: %s\n", ctx.title ? ctx.title : "", word);
  appendf(out, size, "File: %s\n", id.has_image ? id.path : "(none)");
  // The three digests are written together during identification, so one test covers them all.
  // They are absent when the file was refused or only its size was taken.
  if (id.sha256_hex[0]) {
    appendf(out, size, "SHA-256: %s\n", id.sha256_hex);
    appendf(out, size, "SHA-1: %s\n", id.sha1_hex);
    appendf(out, size, "CRC32: %s\n", id.crc32_hex);
  }
  if (id.identified_as[0]) appendf(out, size, "Identified as: %s\n", id.identified_as);
  char phrase[640];
  image_required_text(ctx, phrase, sizeof phrase);
  if (phrase[0]) appendf(out, size, "Required: %s\n", phrase);
  if (id.detail[0]) appendf(out, size, "%s\n", id.detail);
  return std::strlen(out);
}
