// The game's twelve-digit password: a 22-byte record ("QVRPASS", version 1, digits 1..8, check byte) inside a
// save file, or one text line in a file of its own.
#include <sys/stat.h>
#include <unistd.h>

#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"
#include "loomkit/shell/file_write.h"

using namespace content;

namespace {

// Builds, reads and writes the password record, whose 22 bytes are the 8-byte tag with its
// terminating zero, the version at 8, the digits from 9 to 20 and the check byte at 21. Writing
// goes through password_record_build and reading repeats its rules, with check_byte shared by
// both. In both directions save_path wins over text_path, and a bad save does not fall back to the
// text file.
constexpr size_t kRecordSize = 22;

uint8_t check_byte(const uint8_t digits[12]) {
  // Each digit is mixed in after multiplying by 33 modulo 256, so the order of digits matters. Two
  // leading 1s give 0x9B, then 155 * 33 = 5115, which is 0xFB in its low byte, and 0xFA after the
  // second digit.
  uint8_t c = digits[0] ^ 0x9A;
  for (int i = 1; i < 12; ++i) c = uint8_t(c * 33) ^ digits[i];
  return c;
}

int32_t record_offset(const PasswordFiles& f) { return f.record_offset > 0 ? f.record_offset : 0; }

}  // namespace

bool password_record_build(const char* typed, uint8_t record[22]) {
  if (empty(typed)) return false;
  uint8_t digits[12];
  int count = 0;
  for (const char* p = typed; *p; ++p) {
    char c = *p;
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '-') continue;
    // A thirteenth digit is refused here before it could be stored past the array; too few are
    // caught after the loop. The record is untouched in both cases.
    if (c < '1' || c > '8' || count == 12) return false;
    // Digits are stored as the values 1 to 8, not as characters.
    digits[count++] = uint8_t(c - '0');
  }
  if (count != 12) return false;
  std::memcpy(record, "QVRPASS", 8);
  record[8] = 1;
  std::memcpy(record + 9, digits, 12);
  record[21] = check_byte(digits);
  return true;
}

void read_password_record(const PasswordFiles& files, char out[128]) {
  out[0] = '\0';
  if (!empty(files.save_path)) {
    int fd;
    uint64_t size;
    if (open_regular_file(files.save_path, UINT64_MAX, &fd, &size) != OpenResult::kOk) return;
    uint8_t r[kRecordSize];
    // A file that ends inside the record gives a short read, which counts as no password.
    const bool ok = ::pread(fd, r, kRecordSize, record_offset(files)) == static_cast<ssize_t>(kRecordSize);
    ::close(fd);
    if (!ok || std::memcmp(r, "QVRPASS", 8) != 0 || r[8] != 1) return;
    for (int i = 0; i < 12; ++i)
      if (r[9 + i] < 1 || r[9 + i] > 8) return;
    if (check_byte(r + 9) != r[21]) return;
    const uint8_t* d = r + 9;
    std::snprintf(out, 128, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9],
                  d[10], d[11]);
    return;
  }
  if (!empty(files.text_path)) {
    std::string head;
    if (launcher_read_head(files.text_path, 127, &head) != LauncherFileResult::kOk) return;
    copy_text(out, 128, head.substr(0, head.find('\n')).c_str());
    // The text was cut at the first line feed, so this mainly removes the carriage return of a
    // CRLF line.
    size_t n = std::strlen(out);
    while (n && (out[n - 1] == '\n' || out[n - 1] == '\r')) out[--n] = '\0';
  }
}

bool write_password_record(const PasswordFiles& files, const char* typed) {
  if (!empty(files.save_path)) {
    uint8_t record[kRecordSize];
    if (!password_record_build(typed, record)) return false;
    const int64_t offset = record_offset(files);
    // The size covers both the save and the record. With no save size and offset 0 it is 2048;
    // with offset 4000 it is 4022.
    const int64_t needed = std::max<int64_t>(files.save_size > 0 ? files.save_size : 2048, offset + int64_t(kRecordSize));
    // The save is rewritten whole with the record in place: every other byte is kept, and a missing or short
    // save is padded with zeros up to the save size.
    std::vector<uint8_t> save;
    struct stat st;
    // A save that exists but cannot be read ends the write, as going on would replace its contents
    // with zeros.
    if (::stat(files.save_path, &st) == 0 && !read_whole_file(files.save_path, &save, uint64_t(needed) + (64u << 20)))
      return false;
    if (int64_t(save.size()) < needed) save.resize(size_t(needed), 0);
    std::memcpy(save.data() + offset, record, kRecordSize);
    return launcher_write_file_atomic(files.save_path, save.data(), save.size());
  }
  if (!empty(files.text_path)) {
    // The text form is stored as typed, without the digit check; null writes an empty line.
    const std::string line = std::string(typed ? typed : "") + "\n";
    return launcher_write_file_atomic(files.text_path, line.data(), line.size());
  }
  return false;
}
