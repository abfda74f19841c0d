// Game-image identification: the host's expected identity and the verdicts over the record the launcher model
// keeps for the chosen image (ImageIdentity, shell.h). The PLAY gate and the content pages share this one
// implementation.
#pragma once
#include <cstddef>
#include <cstdint>

#include "loomkit/shell/shell.h"

struct ExpectedIdentity {
  uint32_t expected_crc32;
  int32_t has_expected_crc32;
  const uint8_t (*expected_sha256)[32];
  int32_t expected_sha256_count;
  const char* const* expected_sha1;  // hex text, any case
  int32_t expected_sha1_count;
  const KnownDump* known_dumps;
  int32_t known_dump_count;
  const char* identity_note;
  IdentifyUnknownFn identify_unknown;
  void* identify_unknown_user;
  // The host's acceptance test of the whole file; when given it must accept for a verdict of "verified".
  int (*image_accepted)(void* user, const uint8_t* data, size_t size);
  void* image_accepted_user;
};

// Largest image the launcher reads whole: larger files are refused with verdict 6.
inline constexpr uint64_t kImageReadCap = 128ull << 20;

// What identification needs besides the image: the host's words and expectations and the console profile.
struct ImageContext {
  const char* title = nullptr;       // game title; "This game" stands in when empty
  const char* media_noun = nullptr;  // "ROM" when empty
  const char* profile_key = nullptr;
  bool size_only = false;  // disc systems and "ps2": the size is shown, nothing hashed
  const ExpectedIdentity* expected = nullptr;
  ImageReaderFn image_reader = nullptr;
  ImageReleaseFn image_release = nullptr;
  void* image_reader_user = nullptr;
  uint64_t read_cap = kImageReadCap;
  size_t path_limit = 1024;  // a path this long or longer cannot be handed over and is refused
};

// True when the host gives an expected CRC-32, SHA-256 or SHA-1.
bool expected_identity_given(const ExpectedIdentity* e);
// True when the known-dump table has an accepted entry.
bool expected_has_accepted_dump(const ExpectedIdentity* e);
// True when at least one digest text of the entry is non-empty and every non-empty one equals the given text of
// the same kind, ignoring case.
bool known_dump_matches(const KnownDump& dump, const char* sha256_hex, const char* sha1_hex, const char* crc32_hex);
// Clears the identity and, for a non-empty path, reads and identifies the file (the selection steps up to the
// size text). A path of path_limit bytes or more is refused with verdict 6, never cut.
void image_identity_select(ImageIdentity* id, const ImageContext& ctx, const char* path);
// Identifies a whole image held in memory.
void identify_game_image(ImageIdentity* id, const ImageContext& ctx, const uint8_t* data, size_t size);
// "No %s loaded", "%s verified", ... into a 64-byte buffer.
void image_status_word(const ImageIdentity& id, const ImageContext& ctx, char out[64]);
// The required-image phrase (640 bytes); empty when nothing applies.
void image_required_text(const ImageContext& ctx, char* out, size_t size);
// The "Copy details" report (2,048 bytes); returns its length (0 when out is null).
size_t describe_image_status(const ImageIdentity& id, const ImageContext& ctx, char* out, size_t size);
// The host's expected identity and the identification context of the model (game_image.cpp).
ExpectedIdentity launcher_expected_identity(const LauncherModel* model);
ImageContext launcher_image_context(const LauncherModel* model, const ExpectedIdentity* expected);
