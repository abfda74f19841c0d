// Digests and game-image identification: the record the launcher model keeps for the chosen image, the host's
// expected identity and the verdicts. The shell's PLAY gate and the content pages share this one implementation.
#pragma once
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------------------------
// Digests (hashes.cpp)

uint32_t hash_crc32(const void* data, uint64_t length);
void hash_sha256(const void* data, uint64_t length, uint8_t out[32]);
void hash_sha1(const void* data, uint64_t length, uint8_t out[20]);
// 40 lower-case hexadecimal characters and a NUL.
void hash_hex_sha1(const uint8_t digest[20], char out[41]);

// ---------------------------------------------------------------------------------------------------------------
// Game-image identification (image_identity.cpp, game_image_file.cpp)

enum ImageVerdict : int32_t {
  kVerdictNone = 0,
  kVerdictVerified = 1,
  kVerdictNotVerified = 2,
  kVerdictWrong = 3,
  kVerdictUnknown = 4,
  kVerdictArchive = 5,
  kVerdictUnreadable = 6,
};

struct KnownDump {
  const char* name;
  const char* sha256_text;
  const char* sha1_text;
  const char* crc32_text;
  int32_t accepted;  // a valid image for the build
  const char* note;  // appended to the wrong-dump text
};

// Host explanation of an unrecognised image: non-zero with a text when it has one.
using IdentifyUnknownFn = int (*)(void* user, const uint8_t* data, size_t size, char* text, size_t text_size);
// Host image reader: non-zero with a block and its size; the block goes back through the release call.
using ImageReaderFn = int (*)(void* user, const char* path, uint8_t** data, size_t* size, char* error,
                              size_t error_size);
using ImageReleaseFn = void (*)(void* user, uint8_t* data);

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

struct ImageIdentity {
  bool has_image;
  char path[1024];
  char sha1_hex[41];
  char file_name[128];
  char size_text[48];
  bool crc_matched;
  bool sha256_matched;
  bool sha1_matched;
  int32_t verdict;  // ImageVerdict
  char sha256_hex[65];
  char crc32_hex[9];
  char identified_as[128];
  char detail[1024];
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

// ---------------------------------------------------------------------------------------------------------------
// Disc identity (disc_identity.cpp): what the host's probe said about the chosen disc of a disc console.

struct DiscIdentity {
  char serial[16];
  char region[8];
  bool header_ok;
  int32_t check_state;  // 0 none, 1 verified, 2 verified with warnings, 3 failed
  int32_t track_count;
  int32_t netplay_ready;
  char disc_fingerprint[65];
  char netplay_note[160];
  int32_t sbi_state;     // 2 present, 1 missing, else not applicable
  int32_t serial_state;  // 2: the serial belongs to another disc
  char expected_disc[96];
};
