// Cover fetching: serials, templates and the picture check, then the system's curl against a local HTTPS server
// with a certificate made by the test (no outside network): redirects, plain http, an oversized answer, a hang.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "launcher/content_fixture.h"
#include "loomkit/content/content.h"
#include "loomkit/content/cover_gallery.h"

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

// A PNG header with the given size, padded to at least 1,100 bytes: all the picture check reads.
Bytes png(uint32_t w, uint32_t h, size_t size = 1100) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (uint32_t v : {w, h})
    for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
  b.resize(size, 0);
  return b;
}

// A JPEG with an APP0 segment and a frame header of the given type.
Bytes jpeg(uint8_t frame, uint16_t w, uint16_t h) {
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  Bytes sof = {0xFF, frame, 0, 17, 8, uint8_t(h >> 8), uint8_t(h), uint8_t(w >> 8), uint8_t(w), 3,
               1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
  b.insert(b.end(), sof.begin(), sof.end());
  b.resize(1200, 0);
  return b;
}

TEST(ContentCover, SerialsAndTemplates) {
  char out[11];
  for (const char* s : {"ABCD12345", "abcd-12345", "ABCD_123.45", "slus_012.34"}) {
    ASSERT_TRUE(normalise_disc_serial(s, out)) << s;
  }
  normalise_disc_serial("abcd-12345", out);
  EXPECT_STREQ(out, "ABCD-12345");
  for (const char* s : {"ABCD-1234.5", "ABC-12345", "ABCD-123456", "ABCD-1234", "ABCD--12345", "ABCD-12.345"})
    EXPECT_FALSE(normalise_disc_serial(s, out)) << s;

  EXPECT_TRUE(cover_url_template_valid("https://covers.example.org/psx/{serial}.jpg"));
  EXPECT_FALSE(cover_url_template_valid("https://covers.example.org/psx/cover.jpg"));
  EXPECT_FALSE(cover_url_template_valid("http://covers.example.org/{serial}.jpg"));
  EXPECT_FALSE(cover_url_template_valid("https://covers.example.org:8443/{serial}.jpg"));
  EXPECT_FALSE(cover_url_template_valid("https://covers.example.org/{serial}.jpg?size=big"));
  EXPECT_FALSE(cover_url_template_valid("https://-/{serial}"));
}

TEST(ContentCover, PictureCheckedBeforeDecoding) {
  TempFolder dir;
  struct Case {
    Bytes bytes;
    bool ok;
    const char* what;
  };
  const Case cases[] = {
      {png(600, 600), true, "png"},
      {png(600, 600, 1000), false, "under 1,024 bytes"},
      {png(4097, 600), false, "4,097 wide"},
      {png(63, 600), false, "63 high"},
      {png(4096, 64), true, "limits"},
      {jpeg(0xC2, 600, 600), true, "progressive jpeg"},
      {jpeg(0xC0, 5000, 600), false, "jpeg too wide"},
      {jpeg(0xC3, 600, 600), false, "lossless jpeg"},
      {Bytes(2000, 'x'), false, "text"},
  };
  for (const Case& c : cases) {
    write_file_bytes(dir / "p", c.bytes);
    EXPECT_EQ(cover_picture_valid((dir / "p").c_str()), c.ok) << c.what;
  }
  Bytes huge = png(600, 600, 8388609);
  write_file_bytes(dir / "p", huge);
  EXPECT_FALSE(cover_picture_valid((dir / "p").c_str()));
}

// --- The local server ---

// Starts args[0] with standard error to /dev/null and standard output to out (-1: /dev/null too).
pid_t spawn(const std::vector<std::string>& args, int out = -1) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (out >= 0)
    posix_spawn_file_actions_adddup2(&fa, out, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class CoverServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempFolder;
    curl_ = curl_system_path();
    if (curl_.empty()) return;
    std::string cert = *dir_ / "cert.pem", key = *dir_ / "key.pem";
    pid_t made = spawn({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    if (made < 0 || wait_for(made) != 0) return;
    ::mkdir((*dir_ / "files").c_str(), 0755);
    write_file_bytes(*dir_ / "files/cover.png", png(300, 400));
    write_file_bytes(*dir_ / "files/SLUS-00002.png", png(300, 400));
    // The server prints its port once it listens: read up to that line (an end of file: it did not start).
    int port_pipe[2];
    if (pipe2(port_pipe, O_CLOEXEC) != 0) return;
    server_ = spawn({"python3", TRELVANE_SOURCE_DIR "/tests/launcher/https_fixture_server.py", cert, key,
                     *dir_ / "files"},
                    port_pipe[1]);
    close(port_pipe[1]);
    std::string port;
    char c;
    while (server_ > 0 && ::read(port_pipe[0], &c, 1) == 1 && c != '\n') port.push_back(c);
    close(port_pipe[0]);
    if (!port.empty()) base_ = "https://127.0.0.1:" + port;
    // curl trusts the test's certificate through its usual environment variable; the arguments stay as shipped.
    setenv("CURL_CA_BUNDLE", cert.c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (server_ > 0) {
      kill(server_, SIGKILL);
      wait_for(server_);
    }
    delete dir_;
  }
  void SetUp() override {
    if (curl_.empty() || base_.empty()) GTEST_SKIP() << "curl, openssl or python3 missing";
  }
  int download(const std::string& path, const std::string& out, CurlLimits limits = CurlLimits()) {
    return curl_download(curl_.c_str(), (base_ + path).c_str(), out.c_str(), limits);
  }

  static TempFolder* dir_;
  static std::string curl_, base_;
  static pid_t server_;
};
TempFolder* CoverServer::dir_;
std::string CoverServer::curl_, CoverServer::base_;
pid_t CoverServer::server_ = -1;

TEST_F(CoverServer, DownloadsAndRefusals) {
  std::string out = *dir_ / "out.png";
  EXPECT_EQ(download("/files/cover.png", out), 0);
  EXPECT_EQ(read_file_bytes(out), png(300, 400));
  EXPECT_FALSE(std::filesystem::exists(out + ".code"));
  EXPECT_EQ(download("/missing", out), 1);
  EXPECT_FALSE(std::filesystem::exists(out));
  // A redirect to https is followed; one to plain http is refused.
  EXPECT_EQ(download("/to-https", out), 0);
  EXPECT_EQ(download("/to-http", out), 2);
  EXPECT_FALSE(std::filesystem::exists(out));
  // A plain-http address: refused by the URL rule before any child runs, and by curl itself.
  std::string plain = "http" + base_.substr(5) + "/files/cover.png";
  EXPECT_EQ(curl_fetch(curl_.c_str(), plain.c_str(), out.c_str()), 2);
  EXPECT_FALSE(run_curl(curl_.c_str(), plain.c_str(), out.c_str(), (out + ".code").c_str()));
  // The URL rule also refuses ports, queries and anything outside its characters.
  EXPECT_EQ(curl_fetch(curl_.c_str(), (base_ + "/files/cover.png").c_str(), out.c_str()), 2);
}

TEST_F(CoverServer, OversizedAnswerAndHangAreCutOff) {
  std::string out = *dir_ / "big.bin";
  CurlLimits limits;
  limits.max_bytes = 1 << 20;
  EXPECT_EQ(download("/big", out, limits), 2);  // 9 MiB without a length
  EXPECT_FALSE(std::filesystem::exists(out));

  limits.timeout_ms = 1500;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(download("/hang", out, limits), 2);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(40));  // the server holds its answer for a minute
  EXPECT_GE(took, std::chrono::milliseconds(1400));
  // The killed child was reaped: no zombie is left for this process to collect (the server still runs).
  int status;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), 0);
}

// Maps the template's host to the local server and downloads through curl.
int local_fetch(void* user, const char* url, const char* output) {
  const std::string& base = *static_cast<const std::string*>(user);
  std::string u = url;
  const std::string host = "https://covers.test";
  if (u.rfind(host, 0) == 0) u = base + u.substr(host.size());
  return curl_download(curl_system_path().c_str(), u.c_str(), output);
}

// A link planted at the name of a download's file (the answer, its HTTP-code file, the cover's part file and its
// code file) is never written through: the file it points at keeps its text and the download still works.
TEST_F(CoverServer, NothingIsWrittenThroughALinkAtATemporarysName) {
  struct Case {
    const char* what;
    std::vector<std::string> links;  // names beside the file the download makes
    bool whole_fetch;                // fetch_cover to "cover.png", else curl_download to "cover.png"
  } cases[] = {
      {"the answer's code file", {"cover.png.code"}, false},
      {"the answer", {"cover.png"}, false},
      {"the cover's part file and its code file", {"cover.png.part", "cover.png.part.code"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder d;
    const std::string out = d / "cover.png";
    for (size_t i = 0; i < c.links.size(); ++i) {
      const std::string victim = d / ("victim" + std::to_string(i));
      write_file_text(victim, "mine");
      ASSERT_EQ(::symlink(victim.c_str(), (d / c.links[i]).c_str()), 0);
    }
    if (c.whole_fetch) {
      const char* serials[] = {"SLUS-00002"};
      char found[16];
      EXPECT_EQ(fetch_cover("https://covers.test/files/{serial}.png", serials, 1, out.c_str(), local_fetch, &base_,
                            found),
                kCoverSaved);
    } else {
      EXPECT_EQ(download("/files/cover.png", out), 0);
    }
    EXPECT_EQ(read_file_bytes(out), png(300, 400));
    for (size_t i = 0; i < c.links.size(); ++i)
      EXPECT_EQ(read_file_text(d / ("victim" + std::to_string(i))), "mine") << c.links[i];
  }
}

TEST_F(CoverServer, FetchLoopAndThread) {
  std::string target = *dir_ / "launcher-cover.jpg";
  const char* serials[] = {"slus_000.01", "SLUS00001", "SLUS-00002"};
  char found[16];
  // The first serial has no cover (404), the second is the same serial again, the third is saved.
  EXPECT_EQ(fetch_cover("https://covers.test/files/{serial}.png", serials, 3, target.c_str(), local_fetch, &base_,
                        found),
            kCoverSaved);
  EXPECT_STREQ(found, "SLUS-00002");
  EXPECT_EQ(read_file_bytes(target), png(300, 400));
  EXPECT_FALSE(std::filesystem::exists(target + ".part"));

  // An HTML page is not a picture: the saved cover stays.
  EXPECT_EQ(fetch_cover("https://covers.test/{serial}/html", serials, 1, target.c_str(),
                        [](void* user, const char* url, const char* out) {
                          (void)url;
                          const std::string& base = *static_cast<const std::string*>(user);
                          return curl_download(curl_system_path().c_str(), (base + "/html").c_str(), out);
                        },
                        &base_, found),
            kCoverNotPicture);
  EXPECT_EQ(read_file_bytes(target), png(300, 400));

  // The thread: one at a time, joined afterwards, the result read once.
  std::filesystem::remove(target);
  ASSERT_TRUE(start_cover_fetch("https://covers.test/files/{serial}.png", serials + 2, 1, target.c_str(), local_fetch,
                                &base_));
  EXPECT_FALSE(start_cover_fetch("https://covers.test/files/{serial}.png", serials + 2, 1, target.c_str(),
                                 local_fetch, &base_));
  cover_fetch_join();
  CoverFetchState s = cover_fetch_take_state();
  EXPECT_EQ(s.state, 2);
  EXPECT_EQ(s.result, kCoverSaved);
  EXPECT_TRUE(s.result_was_unread);
  EXPECT_FALSE(cover_fetch_take_state().result_was_unread);
  EXPECT_STREQ(cover_status_text(s.result), "Cover saved.");
}

TEST(ContentCover, FetchLoopOutcomes) {
  TempFolder dir;
  std::string target = dir / "cover.jpg";
  const char* serials[] = {"SLUS-00001", "SLUS-00002"};
  char found[16];
  auto no_curl = [](void*, const char*, const char*) { return 3; };
  auto missing = [](void*, const char*, const char*) { return 1; };
  auto failing = [](void*, const char*, const char*) { return 2; };
  const char* tpl = "https://covers.test/{serial}.jpg";
  EXPECT_EQ(fetch_cover(tpl, serials, 2, target.c_str(), no_curl, nullptr, found), kCoverNoCurl);
  EXPECT_EQ(fetch_cover(tpl, serials, 2, target.c_str(), missing, nullptr, found), kCoverNotAtSource);
  EXPECT_EQ(fetch_cover(tpl, serials, 2, target.c_str(), failing, nullptr, found), kCoverFetchFailed);
  EXPECT_EQ(fetch_cover("http://x/{serial}", serials, 2, target.c_str(), missing, nullptr, found), kCoverNoTemplate);
  EXPECT_EQ(fetch_cover(tpl, serials, 0, target.c_str(), missing, nullptr, found), kCoverNoSerial);
  const char* bad[] = {"not a serial"};
  EXPECT_EQ(fetch_cover(tpl, bad, 1, target.c_str(), missing, nullptr, found), kCoverNoSerial);
  EXPECT_EQ(fetch_cover(tpl, serials, 2, "", missing, nullptr, found), kCoverNotSaved);
}

TEST(ContentCover, LauncherCloseJoinsTheFetchThread) {
  // A fetch keeps its thread handle, finished or not, until the next start; the launcher's close must join it, or
  // the program aborts when the handle is destroyed at exit.
  TempFolder dir;
  const std::string target = dir / "cover.jpg";
  EXPECT_EXIT(
      {
        const char* serials[] = {"SLUS-00001"};
        auto missing = [](void*, const char*, const char*) { return 1; };
        if (!start_cover_fetch("https://covers.test/{serial}.jpg", serials, 1, target.c_str(), missing, nullptr))
          std::exit(3);
        cover_gallery_shutdown();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ContentCover, GalleryListing) {
  TempFolder dir;
  ::mkdir((dir / "SLUS-00001").c_str(), 0755);
  for (const char* n : {"back.png", "Front.jpg", "disc.tga", "notes.png", "readme.txt"})
    write_file_text(dir / (std::string("SLUS-00001/") + n), "x");
  std::vector<std::string> list = list_cover_images(dir.path.c_str(), "SLUS-00001");
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], dir / "SLUS-00001/Front.jpg");
  EXPECT_EQ(list[1], dir / "SLUS-00001/back.png");
  EXPECT_EQ(list[2], dir / "SLUS-00001/disc.tga");
  EXPECT_EQ(list[3], dir / "SLUS-00001/notes.png");
  EXPECT_TRUE(list_cover_images(dir.path.c_str(), ".hidden").empty());
  EXPECT_TRUE(list_cover_images(dir.path.c_str(), "SLUS 00001").empty());
  EXPECT_TRUE(list_cover_images(dir.path.c_str(), "../x").empty());
}

}  // namespace
