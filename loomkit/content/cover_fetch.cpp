// Cover fetching: serial normalisation, the URL template and picture checks, the fetch loop over candidate serials
// and the one cover thread (joined, never detached); the artwork listing of the gallery.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <thread>

#include "loomkit/content/content.h"
#include "loomkit/content/content_util.h"
#include "loomkit/shell/file_write.h"

using namespace content;

namespace {

// Turns disc serials into cover downloads and keeps a file only once its header passes a picture
// check. start_cover_fetch copies its inputs into the one shared request and starts a thread; the
// thread runs fetch_cover, serial by serial, and publishes the outcome under cover_lock, where
// cover_fetch_take_state picks it up. The thread reads the inputs without the lock, which holds
// only because start_cover_fetch joins the old thread before rewriting them. cover_fetch_join must
// run before the program ends. The last functions list and sort the artwork of one folder.
struct CoverFetchRequest {
  char url_template[400];
  char serials[4][16];
  int32_t serial_count;
  std::string target;
  CoverFetchFn fetch;
  void* user;
  char found_serial[16];
  int32_t result;
  int32_t state;  // 0 idle, 1 running, 2 done
  // Set with a new result and cleared by the first cover_fetch_take_state after it, so a result is
  // announced once.
  int32_t result_unread;
};

CoverFetchRequest g_request;
// Guards the request's state and result, not the thread handle: start_cover_fetch and
// cover_fetch_join touch g_cover_thread unlocked and must be called from one thread.
std::mutex cover_lock;
std::thread g_cover_thread;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

bool dimensions_ok(uint32_t w, uint32_t h) { return w >= 64 && w <= 4096 && h >= 64 && h <= 4096; }

// Walks the marker segments from behind the two start bytes, which the caller has checked, to the
// first frame header and judges the size found there. No pixel is decoded.
bool jpeg_ok(const std::vector<uint8_t>& d) {
  size_t pos = 2;
  for (int markers = 0; markers < 4096; ++markers) {
    if (pos + 2 > d.size() || d[pos] != 0xFF) return false;
    uint8_t m = d[pos + 1];
    if (m == 0xFF) {  // fill byte
      pos += 1;
      continue;
    }
    // These markers stand alone with no length field, so only their two bytes are skipped.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
      pos += 2;
      continue;
    }
    // A scan or the end of the image before a frame header means no size was found.
    if (m == 0x00 || m == 0xD8 || m == 0xD9 || m == 0xDA) return false;
    if (pos + 4 > d.size()) return false;
    // The length counts its own two bytes but not the marker: a segment at 2 with length 16 puts
    // the next marker at 2 + 2 + 16 = 20.
    uint32_t length = be16(&d[pos + 2]);
    if (length < 2 || pos + 2 + length > d.size()) return false;
    // Baseline, extended and progressive frames. Height comes before width, and three components
    // need a length of exactly 8 + 9 = 17.
    if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
      if (length < 8) return false;
      const uint8_t* f = &d[pos + 4];
      uint32_t h = be16(f + 1), w = be16(f + 3), comps = f[5];
      if (comps < 1 || comps > 4 || length != 8 + 3 * comps) return false;
      return dimensions_ok(w, h);
    }
    // The other frame types (lossless, arithmetic) are refused; C4, C8 and CC share the range but
    // are not frame headers, so they are stepped over.
    if ((m & 0xF0) == 0xC0 && m != 0xC4 && m != 0xC8 && m != 0xCC) return false;
    pos += 2 + length;
  }
  return false;
}

}  // namespace

// Brings the spellings of a serial to one form: "slus_012.34" and "SLUS01234" both give
// "SLUS-01234". Its own output passes unchanged, so normalising twice does no harm. out is written
// only on success.
bool normalise_disc_serial(const char* text, char out[11]) {
  if (!text) return false;
  // The terminator is not a letter, so a text shorter than four characters stops here before
  // anything behind it is read.
  for (int i = 0; i < 4; ++i)
    if (!is_letter(text[i])) return false;
  const char* p = text + 4;
  if (*p == '-' || *p == '_') ++p;
  char digits[5];
  int count = 0;
  for (; *p; ++p) {
    // A sixth digit matches neither branch and is refused; one dot is accepted, only right after
    // the third digit.
    if (is_digit(*p) && count < 5) {
      digits[count++] = *p;
    } else if (*p == '.' && count == 3 && p[-1] != '.') {
      continue;
    } else {
      return false;
    }
  }
  if (count != 5) return false;
  for (int i = 0; i < 4; ++i) out[i] = char(std::toupper(uint8_t(text[i])));
  out[4] = '-';
  std::memcpy(out + 5, digits, 5);
  out[10] = '\0';
  return true;
}

// Accepts an https URL of at most 399 characters with at least one {serial}. Leaving out ':', '@',
// '?' and '%' rules out ports, user names, queries and escapes.
bool cover_url_template_valid(const char* text) {
  if (!text || std::strncmp(text, "https://", 8) != 0 || std::strlen(text) >= 400) return false;
  const char* p = text + 8;
  if (!is_letter(*p) && !is_digit(*p)) return false;
  int placeholders = 0;
  while (*p) {
    if (std::strncmp(p, "{serial}", 8) == 0) {
      ++placeholders;
      p += 8;
    } else if (is_letter(*p) || is_digit(*p) || *p == '_' || *p == '.' || *p == '/' || *p == '-') {
      ++p;
    } else {
      return false;
    }
  }
  return placeholders > 0;
}

bool cover_picture_valid(const char* path) {
  std::vector<uint8_t> d;
  // The 1024 byte minimum also keeps the fixed header offsets read below inside the buffer.
  if (!read_whole_file(path, &d, 8388608) || d.size() < 1024) return false;
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (std::memcmp(d.data(), kPng, 8) == 0) {
    // A PNG must open with a 13 byte IHDR chunk; its data starts at 16 with the width, then the
    // height at 20.
    if (be32(&d[8]) != 13 || std::memcmp(&d[12], "IHDR", 4) != 0) return false;
    return dimensions_ok(be32(&d[16]), be32(&d[20]));
  }
  if (d[0] == 0xFF && d[1] == 0xD8) return jpeg_ok(d);
  return false;
}

const char* cover_status_text(int code) {
  switch (code) {
    case 1: return "Fetching the cover...";
    case 2: return "Cover saved.";
    case 3: return "No cover for this disc at the source.";
    case 4: return "The cover could not be fetched (no network?).";
    case 5: return "The file that came back is not a picture.";
    case 6: return "This disc has no serial to look up.";
    case 7: return "This system has no curl to fetch the cover with.";
    case 8: return "The cover could not be saved in the game folder.";
    case 9: return "This game does not name a place to fetch covers from.";
    default: return "";
  }
}

// Tries the serials in order and stops at the first one that yields a valid picture. The fetch
// callback returns 0 for a file, 1 for not found, 3 for no curl; other values count as a failed
// fetch.
int fetch_cover(const char* url_template, const char* const* serials, int serial_count, const char* target,
                CoverFetchFn fetch, void* user, char found_serial[16]) {
  if (found_serial) found_serial[0] = '\0';
  if (empty(target) || std::strlen(target) > 1024) return kCoverNotSaved;
  if (!cover_url_template_valid(url_template)) return kCoverNoTemplate;
  if (!serials || serial_count <= 0) return kCoverNoSerial;
  if (!fetch) fetch = curl_fetch_system;
  // The download's file is one of the writer's temporaries beside the cover: its name is this run's own, and a
  // killed run's is swept like every other.
  std::string part;
  const int part_fd = launcher_create_temporary(std::string(target) + ".part", 0666, &part);
  if (part_fd < 0) return kCoverNotSaved;
  ::close(part_fd);
  // Holds normalised serials, so two spellings of one disc cost a single request.
  std::vector<std::string> seen;
  int attempts = 0;
  bool no_curl = false, failed = false, not_picture = false;
  for (int i = 0; i < serial_count; ++i) {
    char serial[11];
    if (!normalise_disc_serial(serials[i], serial)) continue;
    if (std::find(seen.begin(), seen.end(), serial) != seen.end()) continue;
    seen.push_back(serial);
    std::string url = url_template;
    // Ends because a normalised serial contains no brace. Each replacement makes the URL two
    // characters longer, hence the length check afterwards; curl_fetch takes at most 447.
    for (size_t at; (at = url.find("{serial}")) != std::string::npos;) url.replace(at, 8, serial);
    if (url.size() >= 448) continue;
    ::unlink(part.c_str());
    ++attempts;
    int r = fetch(user, url.c_str(), part.c_str());
    // Without curl the remaining serials would fail the same way, so the loop ends.
    if (r == 3) {
      no_curl = true;
      ::unlink(part.c_str());
      break;
    }
    if (r == 1) {
      ::unlink(part.c_str());
      continue;
    }
    if (r != 0) {
      failed = true;
      ::unlink(part.c_str());
      continue;
    }
    if (!cover_picture_valid(part.c_str())) {
      not_picture = true;
      ::unlink(part.c_str());
      continue;
    }
    // rename replaces an existing cover in one step; only a checked picture ever does.
    if (::rename(part.c_str(), target) != 0) {
      ::unlink(part.c_str());
      return kCoverNotSaved;
    }
    if (found_serial) copy_text(found_serial, 16, serial);
    return kCoverSaved;
  }
  ::unlink(part.c_str());
  // The most telling failure wins: if one serial is not found and another fails to download, the
  // answer is kCoverFetchFailed. kCoverNotAtSource remains only when each attempt returned 1.
  if (!attempts) return kCoverNoSerial;
  if (not_picture) return kCoverNotPicture;
  if (failed) return kCoverFetchFailed;
  if (no_curl) return kCoverNoCurl;
  return kCoverNotAtSource;
}

namespace {

void cover_thread_main() {
  const char* serials[4];
  for (int i = 0; i < 4; ++i) serials[i] = g_request.serials[i];
  char found[16];
  int result = fetch_cover(g_request.url_template, serials, g_request.serial_count, g_request.target.c_str(),
                           g_request.fetch, g_request.user, found);
  // Taken only after the download, so polling never waits for the network.
  std::lock_guard<std::mutex> hold(cover_lock);
  g_request.result = result;
  copy_text(g_request.found_serial, sizeof g_request.found_serial, found);
  g_request.result_unread = 1;
  g_request.state = 2;
}

}  // namespace

// Returns false for an unusable target, a fetch still running or a thread that cannot start. Other
// bad input is reported later through the result.
bool start_cover_fetch(const char* url_template, const char* const* serials, int serial_count, const char* target,
                       CoverFetchFn fetch, void* user) {
  if (empty(target) || std::strlen(target) > 1024) return false;
  {
    std::lock_guard<std::mutex> hold(cover_lock);
    if (g_request.state == 1) return false;
  }
  // The previous thread has set state 2 and is ending: join it before reusing the record.
  if (g_cover_thread.joinable()) g_cover_thread.join();
  {
    std::lock_guard<std::mutex> hold(cover_lock);
    g_request.serial_count = 0;
    // Keeps the first four distinct valid serials; a null list leaves none.
    for (int i = 0; serials && i < serial_count && g_request.serial_count < 4; ++i) {
      char s[11];
      if (!normalise_disc_serial(serials[i], s)) continue;
      bool dup = false;
      for (int k = 0; k < g_request.serial_count; ++k) dup |= std::strcmp(g_request.serials[k], s) == 0;
      if (!dup) copy_text(g_request.serials[g_request.serial_count++], 16, s);
    }
    // An overlong template is dropped whole, since a cut one could still look like a valid URL.
    bool template_ok = url_template && std::strlen(url_template) < 400;
    copy_text(g_request.url_template, sizeof g_request.url_template, template_ok ? url_template : "");
    g_request.target = target;
    g_request.fetch = fetch ? fetch : curl_fetch_system;
    g_request.user = user;
    g_request.found_serial[0] = '\0';
    g_request.result = kCoverFetchFailed;
    g_request.result_unread = 0;
    // Set before the thread exists, so a poll right after the start already sees it running.
    g_request.state = 1;
  }
  try {
    g_cover_thread = std::thread(cover_thread_main);
  } catch (...) {
    std::lock_guard<std::mutex> hold(cover_lock);
    // Without this step back a failed start would leave state 1 and block later fetches.
    g_request.state = 0;
    return false;
  }
  return true;
}

CoverFetchState cover_fetch_take_state() {
  std::lock_guard<std::mutex> hold(cover_lock);
  CoverFetchState s{};
  s.state = g_request.state;
  s.result = g_request.result;
  copy_text(s.found_serial, sizeof s.found_serial, g_request.found_serial);
  s.result_was_unread = g_request.result_unread != 0;
  g_request.result_unread = 0;
  return s;
}

// Waits for a running download to finish; nothing here cancels it.
void cover_fetch_join() {
  if (g_cover_thread.joinable()) g_cover_thread.join();
}

// The first match decides: "Back_of_disc.png" is 1, not 2. Folder names play no part.
int cover_role(const char* path) {
  std::string name = file_name_part(path ? path : "");
  for (char& c : name) c = char(std::tolower(uint8_t(c)));
  if (name.find("front") != std::string::npos) return 0;
  if (name.find("back") != std::string::npos) return 1;
  if (name.find("disc") != std::string::npos) return 2;
  return 3;
}

bool cover_sort_compare(const std::string& a, const std::string& b) {
  int ra = cover_role(a.c_str()), rb = cover_role(b.c_str());
  if (ra != rb) return ra < rb;
  return std::strcmp(file_name_part(a.c_str()), file_name_part(b.c_str())) < 0;
}

// child must be one plain folder name of 1 to 64 characters; with no slash and no leading dot it
// cannot lead out of base.
std::vector<std::string> list_cover_images(const char* base, const char* child) {
  std::vector<std::string> list;
  size_t n = child ? std::strlen(child) : 0;
  if (n < 1 || n > 64 || child[0] == '.') return list;
  for (size_t i = 0; i < n; ++i) {
    char c = child[i];
    if (!is_letter(c) && !is_digit(c) && c != '.' && c != '_' && c != '-') return list;
  }
  std::string folder = std::string(base ? base : "");
  if (!folder.empty() && folder.back() != '/') folder += '/';
  folder += child;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string ext = it->path().extension().string();
    for (char& c : ext) c = char(std::tolower(uint8_t(c)));
    if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".tga") continue;
    // An entry whose size cannot be read is skipped; the next successful increment clears ec, so
    // the listing goes on.
    if (it->file_size(ec) > 33554432 || ec) continue;
    list.push_back(it->path().string());
  }
  // Here ec can only come from opening or advancing the directory; a partial list is not returned.
  if (ec) return {};
  std::sort(list.begin(), list.end(), cover_sort_compare);
  return list;
}
