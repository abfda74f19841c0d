// Command server over a real loopback socket: framing, replies, malformed input, clients.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "diag/cmd_files.h"
#include "diag/cmd_history.h"
#include "diag/cmd_server.h"
#include "diag/evidence.h"
#include "persist/persist.h"
#include "diag/json_text.h"
#include "diag/mem_write_log.h"
#include "support/game_fixture_util.h"
#include "support/process_folder.h"
#include "support/run_process.h"
#include "support/state_files.h"

namespace {

// Drives the command server over a real loopback socket with client and server in the same thread,
// so a request is served only when a helper calls cmd_poll. The fixture boots the cartridge, opens
// the server on a free port and connects one client. Tests then send lines, poll until replies
// arrive and compare them with the exact text. Frames run only when a test ticks the game, which
// matters for replies that wait for a frame. Server, machine and log state are globals that SetUp
// puts back to known values. The last tests use the memory-write log, the JSON helpers and the
// listening socket without the fixture.
int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Succeeds before the server has accepted anything, because the kernel completes the handshake
  // for a listening socket. That is why one thread can connect first and poll afterwards.
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Owns one client connection and the temporary folder. A test that brings in a second connection
// hands it over by storing it in client_, so that TearDown closes it.
class CmdServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ends in a slash because later paths are made by plain concatenation, such as files_dir_ +
    // "cmd-out/".
    files_dir_ = make_temp_dir() + "/";
    cmd_files_set_directory(files_dir_.c_str());
    glue_set_base_dir(files_dir_.c_str());  // the evidence files
    const auto rom = read_file_bytes(TRELVANE_CART);
    ASSERT_FALSE(rom.empty());
    // The machine is reset before the fiber is made on it; the tests then start with no frame run.
    game_cold_machine(rom);
    glue_init_game_fiber(rom.data(), rom.size());
    // Frames, watchpoints and the memory-write log's counts of earlier tests are gone, as in a new process.
    cmd_history_forget();
    trace_mem_write_stop();
    g_mem_write_log = MemWriteLogState{};
    // Back to the default, as g_cmd outlives each test.
    g_cmd.idle_timeout_ms = kCmdIdleTimeoutMs;
    g_cmd.enabled = true;
    g_cmd.owner_review = false;
    g_cmd.paused = false;
    g_cmd.pending_request_id = -1;
    g_cmd.step_pending = g_cmd.step_requested = 0;
    g_cmd.last_capture_frame = 0;
    // Port 0 lets the kernel choose a free port, so test programs running side by side do not
    // collide; the chosen number is read back on the next line.
    ASSERT_TRUE(cmd_server_listen(0));
    port_ = cmd_server_port();
    ASSERT_GT(port_, 0);
    client_ = connect_to(port_);
    ASSERT_GE(client_, 0);
    // One poll is enough to accept the client, since its connection is already complete in the
    // backlog.
    poll_once();
    ASSERT_GE(g_cmd.client_socket, 0);
  }
  // A few frames of the game: a state is saved at once only from a running game (one stopped where a state can
  // continue); before that the save waits for the first frame end that can.
  static void play(int frames) {
    // A fatal assertion in a void helper leaves only that helper, not the test that called it; the
    // failure is still recorded.
    for (int i = 0; i < frames; ++i) ASSERT_EQ(runner_guest_tick(nullptr, nullptr, nullptr), 1);
  }
  void TearDown() override {
    // Below zero when a test closed the connection itself and put no other in its place.
    if (client_ >= 0) close(client_);
    cmd_server_close();
    g_cmd.enabled = false;
    glue_destroy_game_fiber();
    evidence_forget();
    // The base folder is process-wide, so it is pointed elsewhere before the temporary one is
    // deleted.
    glue_set_base_dir(test_process_folder());
    std::system(("rm -rf '" + files_dir_ + "'").c_str());
  }
  CmdPollResult poll_once() { return cmd_poll(); }
  // The client's last activity moved back past the idle limit: as if it had been silent that long.
  static void go_idle() { g_cmd.last_activity_ms -= g_cmd.idle_timeout_ms; }
  // Replaces the client by a new one. The server holds one client at a time and has to notice the
  // old close before it accepts, so this polls up to 100 times instead of once.
  void reconnect() {
    if (client_ >= 0) close(client_);
    // Half a reply left from the old connection would otherwise be glued to the first line of the
    // new one.
    pending_.clear();
    client_ = connect_to(port_);
    ASSERT_GE(client_, 0);
    for (int i = 0; i < 100 && g_cmd.client_socket < 0; ++i) poll_once();
    ASSERT_GE(g_cmd.client_socket, 0);
  }
  // True once the server has closed our end (a read sees the orderly close).
  bool peer_closed(int tries = 200) {
    for (int i = 0; i < tries; ++i) {
      // The server must be polled inside the loop: it runs in this thread and closes connections
      // only from here.
      poll_once();
      pollfd p{client_, POLLIN, 0};
      if (::poll(&p, 1, 5) > 0) {
        char buf[4096];
        const ssize_t n = recv(client_, buf, sizeof buf, MSG_DONTWAIT);
        // Zero is the orderly end. A reset counts as well, because TCP sends one when a socket is
        // closed with received bytes still unread.
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
        // Replies that came ahead of the close are kept for a later read_lines.
        if (n > 0) pending_.append(buf, static_cast<size_t>(n));
      }
    }
    return false;
  }
  void send_raw(const std::string& s) const {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a signal that
    // ends the program. The socket blocks and its reader is this same thread, so a text larger
    // than the socket buffers would never finish being sent.
    ASSERT_EQ(send(client_, s.data(), s.size(), MSG_NOSIGNAL), (ssize_t)s.size());
  }
  // Polls the server until `lines` reply lines have arrived (bounded to about 2 s).
  std::vector<std::string> read_lines(size_t lines, CmdPollResult* merged = nullptr, int fd = -1, int tries = 400) {
    // A negative fd stands for the fixture's client. Bytes from another descriptor go into the
    // same pending_ buffer, so two connections should not both have partial lines in flight.
    if (fd < 0) fd = client_;
    std::vector<std::string> out;
    for (int i = 0; i < tries && out.size() < lines; ++i) {
      const CmdPollResult r = poll_once();
      // Each poll returns only its own requests to the game. Merging them over the loop gives the
      // test one total: frame counts add up, quit and release stay set once seen, and the last
      // set_input decides the keys.
      if (merged) {
        if (r.quit) merged->quit = 1;
        merged->run_frames += r.run_frames;
        if (r.set_input) {
          merged->set_input = 1;
          merged->held_keys = r.held_keys;
        }
        if (r.release) merged->release = 1;
      }
      pollfd p{fd, POLLIN, 0};
      // Waits at most 5 ms for data, so the default 400 tries take about two seconds when nothing
      // comes.
      if (::poll(&p, 1, 5) > 0) {
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        // A closed or failed connection is not told apart from silence here; the caller just gets
        // fewer lines. Use peer_closed to test for a close.
        if (n > 0) pending_.append(buf, static_cast<size_t>(n));
      }
      // Takes out every complete line, so the result can hold more than was asked for. An
      // unfinished last line stays in pending_ until its newline arrives.
      for (size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
        out.push_back(pending_.substr(0, nl));
        pending_.erase(0, nl + 1);
      }
    }
    return out;
  }
  // One request, one reply. It suits only commands answered without a frame, because none is run
  // here, and further lines that arrive with the reply are dropped.
  std::string ask(const std::string& line, CmdPollResult* merged = nullptr) {
    send_raw(line + "\n");
    auto r = read_lines(1, merged);
    // The placeholder makes a missing answer show up as a plain mismatch in the comparison, not as
    // an access to an empty vector.
    return r.empty() ? std::string("<no reply>") : r[0];
  }
  // The answer to a request, a frame run when none came at once (a load taken is answered once its first frame
  // has run).
  std::string answer(const std::string& line) {
    send_raw(line + "\n");
    // Only 20 tries, about 100 ms, since silence is an expected outcome here and not yet a
    // failure.
    std::vector<std::string> r = read_lines(1, nullptr, -1, 20);
    if (r.empty()) {
      // This frame puts the loaded state to the test. Further frames follow while the load is on
      // trial and state_load_settle asks for them, and only then is the reply read.
      EXPECT_EQ(runner_guest_tick(nullptr, nullptr, nullptr), 1);
      while (g_state_load_on_trial && state_load_settle()) EXPECT_EQ(runner_guest_tick(nullptr, nullptr, nullptr), 1);
      r = read_lines(1);
    }
    return r.empty() ? std::string("<no reply>") : r[0];
  }
  int port_ = -1;
  int client_ = -1;
  // Bytes received but not yet split into lines; peer_closed and read_lines both add to it.
  std::string pending_;
  std::string files_dir_;
};

TEST_F(CmdServer, CommandTable) {
  // The same two bytes are read below as $1234 through read_ram and as $FF1234 through
  // read_memory.
  g_work_ram[0x1234] = 0xAB;
  g_work_ram[0x1235] = 0x01;
  // The number ping reports as its frame, so 42 in a reply shows that it comes from here.
  g_cmd.last_capture_frame = 42;
  struct Case {
    const char* request;
    const char* reply;
  };
  // The rows run in order on one connection. A missing id and a string id are both answered as 0.
  // The refused sizes 0 and 4097 and the counts 0 and 36001 sit just outside the ranges the errors
  // name, and a count given as the string "5" is refused too. Row 14 switches off the io_log that
  // row 13 switched on.
  const Case cases[] = {
      {R"({"id":1,"cmd":"ping"})", R"({"id":1,"ok":true,"frame":42})"},
      {R"({"cmd":"ping"})", R"({"id":0,"ok":true,"frame":42})"},
      {R"({"id":"7","cmd":"ping"})", R"({"id":0,"ok":true,"frame":42})"},
      {R"({"id":2,"cmd":"read_ram","addr":"0x1234","size":2})",
       R"({"id":2,"ok":true,"addr":"0x1234","size":2,"hex":"AB01"})"},
      {R"({"id":3,"cmd":"read_memory","addr":"FF1234","size":2})",
       R"({"id":3,"ok":true,"addr":"0xFF1234","size":2,"hex":"AB01"})"},
      {R"({"id":4,"cmd":"read_memory","size":2})", R"({"id":4,"ok":false,"error":"missing addr"})"},
      {R"({"id":5,"cmd":"read_memory","addr":"0","size":0})", R"({"id":5,"ok":false,"error":"size must be 1-4096"})"},
      {R"({"id":6,"cmd":"read_memory","addr":"0","size":4097})",
       R"({"id":6,"ok":false,"error":"size must be 1-4096"})"},
      {R"({"id":8,"cmd":"run_frames","count":0})", R"({"id":8,"ok":false,"error":"count must be 1-36000"})"},
      {R"({"id":9,"cmd":"run_frames","count":"5"})", R"({"id":9,"ok":false,"error":"count must be 1-36000"})"},
      {R"({"id":10,"cmd":"run_frames","count":36001})", R"({"id":10,"ok":false,"error":"count must be 1-36000"})"},
      {R"({"id":11,"cmd":"owner_review","action":"pause"})",
       R"({"id":11,"ok":false,"error":"owner review requires GENESIS_OWNER_REVIEW=1"})"},
      {R"({"id":12,"cmd":"coverage_dump"})",
       R"({"id":12,"ok":false,"error":"coverage_dump only available in interpreter mode"})"},
      {R"({"id":13,"cmd":"io_log","enable":2})", R"({"id":13,"ok":true,"enabled":2,"logged":0})"},
      {R"({"id":14,"cmd":"io_log","enable":0})", R"({"id":14,"ok":true,"enabled":0,"logged":0})"},
      {R"({"id":15,"cmd":"continue"})", R"({"id":15,"ok":true})"},
      {R"({"id":16,"cmd":"audio_wav","action":"START"})",
       R"({"id":16,"ok":false,"error":"action must be start/stop/status"})"},
      {R"({"id":17,"cmd":"audio_wav","action":"status"})", R"({"id":17,"ok":true,"active":0})"},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), c.reply) << c.request;
}

TEST_F(CmdServer, ReadMemoryWrapsAt24Bits) {
  g_work_ram[0xFFFF] = 0x5A;
  // The second byte of the read comes from address 0, the first byte of the cartridge, so it is
  // looked up instead of written here as a constant.
  const uint8_t at0 = m68k_peek8(0);
  char want[128];
  std::snprintf(want, sizeof want, R"({"id":1,"ok":true,"addr":"0xFFFFFF","size":2,"hex":"5A%02X"})", at0);
  EXPECT_EQ(ask(R"({"id":1,"cmd":"read_memory","addr":"0xFFFFFF","size":2})"), want);
}

TEST_F(CmdServer, VdpStateKeysAndIncludes) {
  VdpState& v = g_machine.vdp;
  // With every register zero, the flags and sizes in the reply depend only on the few values set
  // below.
  std::memset(v.regs, 0, sizeof v.regs);
  // $30 times $400 is $C000, the 49152 expected for plane_a.
  v.regs[2] = 0x30;   // plane A at $C000
  v.regs[12] = 0x81;  // H40
  v.regs[16] = 0x11;  // 64x64
  // Registers 19 and 20 are the low and high byte of the DMA length: $1234 is the 4660 expected
  // below.
  v.regs[19] = 0x34;
  v.regs[20] = 0x12;
  // The last colour entry: 3822 directly before the closing bracket shows that the list runs to
  // the end of the 64 entries.
  v.cram[63] = 0x0EEE;
  const std::string r = ask(R"({"id":3,"cmd":"vdp_state","include":"cram,vsram"})");
  const char* keys[] = {"plane_a",      "plane_b",      "window",    "sprite_table", "hscroll",       "access_addr",
                        "access_code",  "increment",    "display",   "vint",         "hint",          "h40",
                        "v30",          "shadow_hl",    "bg_color",  "hint_int",     "plane_w_shift", "plane_h_mask",
                        "hscroll_mask", "vscroll_mode", "in_vblank", "dma",          "dma_mode",      "dma_len",
                        "dma_src",      "cram",         "vsram"};
  // Each search starts where the previous key was found, so the loop checks the order of the keys
  // as well as their presence. A new key in the reply does not fail it, but a moved one does.
  size_t at = 0;
  for (const char* k : keys) {
    const size_t found = r.find(std::string("\"") + k + "\":", at);
    ASSERT_NE(found, std::string::npos) << k << " in " << r;
    at = found;
  }
  EXPECT_EQ(r.rfind(R"({"id":3,"ok":true,"vdp":{"plane_a":49152,)", 0), 0u) << r;
  EXPECT_NE(r.find(R"("h40":1,)"), std::string::npos);
  EXPECT_NE(r.find(R"("plane_w_shift":6,"plane_h_mask":63,)"), std::string::npos);
  EXPECT_NE(r.find(R"("dma_len":4660,)"), std::string::npos);
  EXPECT_NE(r.find(",3822],\"vsram\":["), std::string::npos);
  // Only the parts named in "include" are sent; video RAM was not asked for.
  EXPECT_EQ(r.find("\"vram\""), std::string::npos);
  EXPECT_EQ(r.substr(r.size() - 3), "]}}");

  const std::string full = ask(R"({"id":4,"cmd":"vdp_state","include":"vram"})");
  // Two hexadecimal digits for each of the 65536 bytes, plus the rest of the reply.
  EXPECT_EQ(full.size() > 2 * 65536u, true);
  EXPECT_EQ(full.substr(full.size() - 3), "\"}}");
}

TEST_F(CmdServer, VideoMemoryReadsAndDump) {
  VdpState& v = g_machine.vdp;
  // The last byte of video RAM, used for the range checks: one byte from $FFFF fits, two would end
  // at $10001.
  v.vram[0xFFFF] = 0xC3;
  v.cram[0] = 0x0E0A;
  v.vsram[39] = 7;
  // An address that is not hexadecimal is refused, never read as 0.
  struct Refusal {
    const char* request;
    const char* reply;
  };
  // Each row fails for its own reason: no digits at all, a prefix without digits, a trailing
  // blank, a sign, a wrong letter in the middle, or the letter O in place of a zero. The whole
  // text has to be hexadecimal; a valid beginning is not enough.
  const Refusal refusals[] = {
      {R"({"id":7,"cmd":"read_vram","addr":"ZZ","size":1})", R"({"id":7,"ok":false,"error":"addr must be hexadecimal, not 'ZZ'"})"},
      {R"({"id":7,"cmd":"read_vram","addr":"","size":1})", R"({"id":7,"ok":false,"error":"addr must be hexadecimal, not ''"})"},
      {R"({"id":7,"cmd":"read_vram","addr":"0x","size":1})", R"({"id":7,"ok":false,"error":"addr must be hexadecimal, not '0x'"})"},
      {R"({"id":7,"cmd":"read_vram","addr":"10 ","size":1})", R"({"id":7,"ok":false,"error":"addr must be hexadecimal, not '10 '"})"},
      {R"({"id":7,"cmd":"read_vram","size":1})", R"({"id":7,"ok":false,"error":"missing addr"})"},
      {R"({"id":7,"cmd":"read_ram","addr":"-1","size":1})", R"({"id":7,"ok":false,"error":"addr must be hexadecimal, not '-1'"})"},
      {R"({"id":7,"cmd":"read_memory","addr":"FF00Z0","size":1})", R"({"id":7,"ok":false,"error":"addr must be hexadecimal, not 'FF00Z0'"})"},
      {R"({"id":7,"cmd":"watch","addr":"F6O4"})", R"({"id":7,"ok":false,"error":"addr must be hexadecimal, not 'F6O4'"})"},
      {R"({"id":7,"cmd":"unwatch","addr":"x"})", R"({"id":7,"ok":false,"error":"addr must be hexadecimal, not 'x'"})"},
      {R"({"id":7,"cmd":"set_input","keys":"up"})", R"({"id":7,"ok":false,"error":"keys must be hexadecimal, off or release"})"},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(ask(r.request), r.reply) << r.request;
  EXPECT_EQ(ask(R"({"id":1,"cmd":"read_vram","addr":"FFFF","size":1})"),
            R"({"id":1,"ok":true,"addr":"0xFFFF","size":1,"hex":"C3"})");
  EXPECT_EQ(ask(R"({"id":2,"cmd":"read_vram","addr":"FFFF","size":2})"),
            R"({"id":2,"ok":false,"error":"addr+size exceeds 64KB VRAM"})");
  const std::string cram = ask(R"({"id":3,"cmd":"read_cram"})");
  EXPECT_EQ(cram.rfind(R"({"id":3,"ok":true,"entries":64,"hex":"0E0A)", 0), 0u) << cram;
  // 64 entries of four digits each add 256 characters to the empty reply.
  EXPECT_EQ(cram.size(), std::string(R"({"id":3,"ok":true,"entries":64,"hex":""})").size() + 256);
  const std::string vs = ask(R"({"id":4,"cmd":"read_vsram"})");
  EXPECT_NE(vs.find(",7,0,"), std::string::npos) << vs;
  // 64 values have 63 commas between them, and two more belong to the rest of the reply.
  EXPECT_EQ(std::count(vs.begin(), vs.end(), ','), 63 + 2);

  const std::string path = "cmd_vram_dump.bin";
  // The reply repeats the path as it was sent, while the file itself is made under cmd-out/ in the
  // client folder.
  EXPECT_EQ(ask(R"({"id":5,"cmd":"dump_vram","path":")" + path + R"(","offset":65535,"size":1})"),
            R"({"id":5,"ok":true,"path":")" + path + R"(","offset":65535,"size":1})");
  std::FILE* f = std::fopen((files_dir_ + "cmd-out/" + path).c_str(), "rb");
  ASSERT_NE(f, nullptr);
  uint8_t byte[2] = {};
  // Two bytes are asked for and one is expected, which shows that the file is exactly one byte
  // long.
  EXPECT_EQ(std::fread(byte, 1, 2, f), 1u);
  std::fclose(f);
  EXPECT_EQ(byte[0], 0xC3);
  // The first runs one byte past the end. The second is a negative size with no offset, which must
  // not turn into a huge unsigned number or pass as small.
  for (const char* bad : {R"("offset":65535,"size":2)", R"("size":-1)"})
    EXPECT_EQ(ask(std::string(R"({"id":6,"cmd":"dump_vram","path":")") + path + "\"," + bad + "}"),
              R"({"id":6,"ok":false,"error":"offset+size exceeds 64KB VRAM"})");
}

TEST_F(CmdServer, VdpEventsKeepTheNewestMatchesStillInTheRing) {
  // Slots left at zero carry sequence 0. The ring can now hold only sequences 10 to 16393, so only
  // the five events planted below count as present.
  std::memset(g_vdp_side.events, 0, sizeof g_vdp_side.events);
  // The expected seq_end of 16394 is the ring size of 16384 plus 10: the ring has wrapped, and the
  // oldest ten events are overwritten.
  g_vdp_side.seq_end = kVdpEventRingSize + 10;
  for (uint32_t s = g_vdp_side.seq_end - 5; s < g_vdp_side.seq_end; ++s) {
    // The mask picks the slot and works because the size is a power of two: 16389 & 16383 = 5.
    VdpEvent& e = g_vdp_side.events[s & (kVdpEventRingSize - 1)];
    e.seq = s;
    // Odd sequences get kind 1 and even ones kind 3, which leaves three matches for the filtered
    // query.
    e.kind = static_cast<uint8_t>(s % 2 ? 1 : 3);
    e.addr = static_cast<uint16_t>(s);
  }
  // Kind 1: sequences 16389, 16391, 16393; the newest two are emitted.
  const std::string r = ask(R"({"id":1,"cmd":"vdp_events","kind":1,"count":2})");
  // "matches" counts all three events of the kind, while the count of 2 limits only the list. The
  // newest two are listed, the older of them first.
  EXPECT_EQ(
      r,
      R"({"id":1,"ok":true,"seq_end":16394,"matches":3,"events":[)"
      R"({"seq":16391,"kind":1,"code":0,"reason":0,"vbl":0,"line":0,"addr":16391,"value":0,"inc":0,"len":0,"src":0},)"
      R"({"seq":16393,"kind":1,"code":0,"reason":0,"vbl":0,"line":0,"addr":16393,"value":0,"inc":0,"len":0,"src":0}],"emitted":2})");
  // With no kind given all five match, and a count of 0 empties the list without changing
  // "matches".
  EXPECT_NE(ask(R"({"id":2,"cmd":"vdp_events","count":0})").find(R"("matches":5,)"), std::string::npos);
  // The planted events are still in the slots; the sequence counter alone decides that the ring is
  // empty.
  g_vdp_side.seq_end = 0;
  EXPECT_EQ(ask(R"({"id":3,"cmd":"vdp_events"})"),
            R"({"id":3,"ok":true,"seq_end":0,"matches":0,"events":[],"emitted":0})");
}

TEST_F(CmdServer, Z80RamRange) {
  // The last of the 8192 bytes. Here the address is a decimal number and the data comes back in
  // lower-case digits, unlike the other memory reads.
  g_machine.bus.z80_ram[8191] = 0xAB;
  EXPECT_EQ(ask(R"({"id":1,"cmd":"read_z80_ram","addr":8191,"len":1})"),
            R"({"id":1,"ok":true,"addr":8191,"len":1,"data":"ab"})");
  // 8191 + 2 = 8193, one past the end; the request is refused, not shortened.
  EXPECT_EQ(ask(R"({"id":2,"cmd":"read_z80_ram","addr":8191,"len":2})"),
            R"({"id":2,"ok":false,"error":"addr/len out of Z80 RAM range"})");
  EXPECT_EQ(ask(R"({"id":3,"cmd":"read_z80_ram","addr":-1})"),
            R"({"id":3,"ok":false,"error":"addr/len out of Z80 RAM range"})");
}

TEST_F(CmdServer, DeferredAndPollResults) {
  // Collects what the polls ask of the game. The server runs no frames and does not quit by
  // itself; it only reports these wishes to its caller.
  CmdPollResult m{};
  send_raw(
      "{\"id\":20,\"cmd\":\"run_frames\",\"count\":3}\n{\"id\":21,\"cmd\":\"run_frames\",\"count\":5}\n"
      "{\"id\":22,\"cmd\":\"set_input\",\"keys\":\"0xFF\"}\n{\"id\":23,\"cmd\":\"set_input\",\"keys\":\"release\"}\n"
      "{\"id\":24,\"cmd\":\"quit\"}\n{\"id\":25,\"cmd\":\"ping\"}\n");
  // Six lines in one segment are answered in one poll: four immediate oks, then ping.
  const auto lines = read_lines(4, &m);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], R"({"id":22,"ok":true})");
  EXPECT_EQ(lines[1], R"({"id":23,"ok":true})");
  EXPECT_EQ(lines[2], R"({"id":24,"ok":true})");
  EXPECT_EQ(lines[3].rfind(R"({"id":25,"ok":true,"frame":)", 0), 0u);
  EXPECT_EQ(m.quit, 1);
  EXPECT_EQ(m.run_frames, 3 + 5);  // both run, one after the other
  // Set by request 22 and still set after request 23, because the merge keeps both the keys and
  // the release.
  EXPECT_EQ(m.set_input, 1);
  EXPECT_EQ(m.held_keys, 0xFF);
  EXPECT_EQ(m.release, 1);
  // In a running game this follows the frames. Here none are run, which shows that the replies
  // depend on this call alone. Each request is then answered with its own count, in the order
  // sent.
  cmd_run_frames_done();
  EXPECT_EQ(read_lines(2), (std::vector<std::string>{R"({"id":20,"ok":true,"frames_run":3})",
                                                     R"({"id":21,"ok":true,"frames_run":5})"}));

  CmdPollResult k{};
  // A bare number is taken as decimal, while the string form above is hexadecimal.
  EXPECT_EQ(ask(R"({"id":26,"cmd":"set_input","keys":17})", &k), R"({"id":26,"ok":true})");
  EXPECT_EQ(k.held_keys, 17);
  CmdPollResult none{};
  // Without "keys" the request is not refused: it sets the input to no keys held.
  ask(R"({"id":27,"cmd":"set_input"})", &none);
  EXPECT_EQ(none.set_input, 1);
  EXPECT_EQ(none.held_keys, 0);
}

TEST_F(CmdServer, OwnerReviewStepIsAnsweredAfterItsIterations) {
  g_cmd.owner_review = true;
  g_cmd.paused = true;
  // The game loop is held while paused with no step under way. A step lifts the hold and its end
  // restores it, as the checks below follow.
  EXPECT_TRUE(cmd_owner_review_holds());
  // Nine is one more than the limit of eight. The refusal leaves no step pending, so the valid
  // step after it is accepted.
  EXPECT_EQ(
      ask(R"({"id":1,"cmd":"owner_review","action":"step","frames":9})"),
      R"({"id":1,"ok":false,"error":"owner review action must be pause/play/step; step frames must be 1-8 offline"})");
  // Sent without waiting for a reply, because a step is answered only after its last iteration.
  send_raw("{\"id\":2,\"cmd\":\"owner_review\",\"action\":\"step\",\"frames\":2}\n");
  EXPECT_TRUE(read_lines(1, nullptr, -1, 20).empty());
  EXPECT_FALSE(cmd_owner_review_holds());
  // While a step is pending, even "play" is refused, so the reply still owed for request 2 is not
  // lost.
  EXPECT_EQ(ask(R"({"id":3,"cmd":"owner_review","action":"play"})"),
            R"({"id":3,"ok":false,"error":"owner review step already pending"})");
  // Two calls end the two iterations asked for. The reply carries the frame number of the last
  // one, 11, and the pause holds again from there.
  cmd_owner_review_end_iteration(10);
  cmd_owner_review_end_iteration(11);
  EXPECT_EQ(read_lines(1)[0],
            R"({"id":2,"ok":true,"owner_review":true,"paused":true,"frames_run":2,"current_frame":11})");
  EXPECT_TRUE(cmd_owner_review_holds());
  // A step without "frames" is accepted and left pending. The continue in the next line cancels
  // it, and the owed reply goes out as an error before continue gets its own.
  send_raw("{\"id\":4,\"cmd\":\"owner_review\",\"action\":\"step\"}\n{\"id\":5,\"cmd\":\"continue\"}\n");
  const auto lines = read_lines(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"({"id":4,"ok":false,"error":"owner review step cancelled by continue"})");
  EXPECT_EQ(lines[1], R"({"id":5,"ok":true})");
  // Continue also lifts the pause, so the game runs freely from here.
  EXPECT_FALSE(g_cmd.paused);
}

TEST_F(CmdServer, MalformedInputGetsErrorsAndServerStaysUsable) {
  struct Case {
    std::string request;
    const char* reply;
  };
  // These lines all begin with a brace and keep the connection open. In row 1 the string never
  // closes, so the name read is unknown, not missing. An id above 32 bits is clamped to
  // 2147483647. In row 9 the first "cmd" is an element of an array, and the later quit is neither
  // found nor run.
  const Case cases[] = {
      {R"({"id":1,"cmd":"pin})", R"({"id":1,"ok":false,"error":"unknown command"})"},
      {R"({"id":2,"cmd":5})", R"({"id":2,"ok":false,"error":"missing cmd"})"},
      {R"({"id":3})", R"({"id":3,"ok":false,"error":"missing cmd"})"},
      {"{\"id\":4,}", R"({"id":4,"ok":false,"error":"missing cmd"})"},
      {R"({"id":5,"cmd":"rdb_count"})", R"({"id":5,"ok":false,"error":"unknown command"})"},
      {R"({"id":6,"cmd":"nope"})", R"({"id":6,"ok":false,"error":"unknown command"})"},
      {std::string("{\x01\x02\xff\xfe garbage \x7f}"), R"({"id":0,"ok":false,"error":"missing cmd"})"},
      {R"({"id":99999999999,"cmd":"ping"})", R"({"id":2147483647,"ok":true,"frame":0})"},
      {R"({"id":8,"cmd":"ping"})"
       "\r",
       R"({"id":8,"ok":true,"frame":0})"},
      {R"({"id":9,"x":["cmd","ping"],"cmd":"quit"})", R"({"id":9,"ok":false,"error":"missing cmd"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), c.reply) << c.request;

  // Empty lines are ignored; a request split across segments is answered once its newline arrives.
  send_raw("\n\n{\"id\":10,\"cmd\":");
  // Without the newline the request is incomplete; the server keeps the part it has and says
  // nothing.
  EXPECT_TRUE(read_lines(1, nullptr, -1, 20).empty());
  send_raw("\"ping\"}\n");
  EXPECT_EQ(read_lines(1)[0], R"({"id":10,"ok":true,"frame":0})");

  // An over-long line is refused once and skipped up to its newline; the next request works.
  const std::string big = "{" + std::string(20000, 'x');
  // There is no newline in these 20001 characters, so the refusal has to come from the length
  // alone.
  send_raw(big);
  const auto err = read_lines(1);
  ASSERT_EQ(err.size(), 1u);
  EXPECT_EQ(err[0], R"({"id":0,"ok":false,"error":"request line too long"})");
  // The first newline ends the over-long line, whose remains must give no second error; the ping
  // after it is a new line.
  send_raw("\n{\"id\":11,\"cmd\":\"ping\"}\n");
  // Asks for two lines but expects one. The wait runs to its limit, so an unwanted extra error
  // would be caught.
  const auto after = read_lines(2);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0], R"({"id":11,"ok":true,"frame":0})");

  // Random bytes never stop the server: the client that sent them is dropped and the next one is served.
  uint32_t seed = 12345;
  std::string noise;
  for (int i = 0; i < 3000; ++i) {
    // A small generator with a fixed seed, relying on unsigned wrap-around. The bytes look random
    // but are the same in every run, so a failure can be repeated.
    seed = seed * 1103515245u + 12345u;
    noise.push_back(static_cast<char>(seed >> 24));
  }
  // The leading x makes the line something other than an object whatever the noise holds, so the
  // drop does not depend on the bytes generated.
  send_raw("x" + noise + "\n");
  read_lines(1, nullptr, -1, 20);
  EXPECT_LT(g_cmd.client_socket, 0);
  reconnect();
  EXPECT_EQ(ask(R"({"id":12,"cmd":"ping"})"), R"({"id":12,"ok":true,"frame":0})");
}

TEST_F(CmdServer, SecondClientWaitsForTheFirst) {
  const int second = connect_to(port_);
  ASSERT_GE(second, 0);  // sits in the backlog
  const std::string hello = "{\"id\":1,\"cmd\":\"ping\"}\n";
  ASSERT_EQ(send(second, hello.data(), hello.size(), MSG_NOSIGNAL), (ssize_t)hello.size());
  // Polls the server while listening on the second connection. The kernel has completed that
  // connection and stored its request, but the server does not accept it while it has a client.
  EXPECT_TRUE(read_lines(1, nullptr, second, 20).empty());
  EXPECT_EQ(ask(R"({"id":2,"cmd":"ping"})"), R"({"id":2,"ok":true,"frame":0})");
  close(client_);
  // Keeps TearDown from closing the same descriptor number a second time.
  client_ = -1;
  poll_once();  // sees the close
  // The poll that notices the close does not yet take the waiting client; the polls in read_lines
  // below do.
  EXPECT_LT(g_cmd.client_socket, 0);
  const auto lines = read_lines(1, nullptr, second);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], R"({"id":1,"ok":true,"frame":0})");
  // The fixture now owns the second connection and closes it.
  client_ = second;
}

// Every command, fed numbers far outside 32 bits, near 2^32 and negative, answers one line and the process lives.
TEST_F(CmdServer, HugeNumbersToEveryCommandAreAnsweredNotObeyed) {
  // Frames are run first so that save_state can be answered at once and does not make the requests
  // after it wait.
  play(3);
  // Three sets of the same fields: far above 32 bits, at the edges of 32 bits, and negative. A
  // command picks out the fields it knows and ignores the others, so one text serves them all.
  const char* values[] = {
      R"("addr":"FFFFFFFFFFFFFFFFFFFFFF","size":99999999999,"offset":99999999999,"len":99999999999,"count":99999999999,)"
      R"("frame":99999999999,"from":99999999999,"to":99999999999,"start":99999999999,"end":99999999999,)"
      R"("frames":99999999999,"kind":99999999999,"include_ram":1,"hex":"0102","keys":99999999999)",
      R"("addr":"FFFFFFF0","size":4096,"offset":2147483647,"len":2147483647,"count":-2147483648,"frame":4294967295,)"
      R"("from":4294967000,"to":4294967295,"start":2147483000,"end":2147483647,"frames":-5,"kind":-1,"hex":"")",
      R"("addr":"0x100000000","size":-99999999999,"offset":-1,"len":-99999999999,"count":-1,"frame":-1,"from":-1,)"
      R"("to":-2,"start":-99999999999,"end":-1,"field":"wram32[FFFFFFFFFFFFFFFF]","include":"all")",
  };
  size_t count = 0;
  // The names come from the server's own table, so a new command is tried here without being added
  // to a list.
  const char* const* names = cmd_handled_names(&count);
  // Has to be raised when a command is added. With three sets of values, 47 names make 141
  // requests.
  ASSERT_EQ(count, 47u);
  int id = 1000;
  for (const char* v : values) {
    for (size_t n = 0; n < count; ++n) {
      const char* name = names[n];
      const std::string req = "{\"id\":" + std::to_string(++id) + ",\"cmd\":\"" + name + "\"," + v + "}";
      // Uses answer and not ask, as a command may reply only after a frame. The poll results are
      // dropped, so a quit among the requests is answered but ends nothing.
      const std::string reply = answer(req);
      // Checks only that the reply belongs to this request; success and refusal are both accepted.
      EXPECT_EQ(reply.rfind("{\"id\":" + std::to_string(id) + ",", 0), 0u) << req << " -> " << reply.substr(0, 200);
    }
  }
  // $FFFFFFF0 + 32 is $10 in 32 bits and would look like a valid range; the refusal shows that the
  // sum does not wrap.
  EXPECT_NE(ask(R"({"id":1,"cmd":"read_vram","addr":"FFFFFFF0","size":32})").find("exceeds 64KB VRAM"),
            std::string::npos);
  // A one and sixteen zeros is 2 to the 64th, which would be cut to address 0 even in 64 bits.
  EXPECT_NE(ask(R"({"id":2,"cmd":"read_vram","addr":"10000000000000000","size":1})").find("exceeds 64KB VRAM"),
            std::string::npos);
  // Leaves the I/O log off, whatever the requests of the loop made of it.
  ask(R"({"id":3,"cmd":"io_log","enable":0})");
  EXPECT_EQ(ask(R"({"id":4,"cmd":"ping"})").rfind(R"({"id":4,"ok":true)", 0), 0u);
}

// A browser's request (or any text that is not a JSON object) closes the connection with nothing run.
TEST_F(CmdServer, NonObjectLinesCloseTheConnectionBeforeAnyCommand) {
  // Each text holds a quit or starts like a web request. The third begins with a valid object, but
  // text after the closing brace rules out the whole line. The last wraps the object in an array.
  const std::string attacks[] = {
      "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n\r\n{\"id\":1,\"cmd\":\"quit\"}\n",
      "POST / HTTP/1.1",  // no newline yet: the first byte is enough
      "{\"id\":1,\"cmd\":\"quit\"} trailing\n",
      "[{\"id\":1,\"cmd\":\"quit\"}]\n",
  };
  for (const std::string& a : attacks) {
    CmdPollResult merged{};
    send_raw(a);
    // Collects the poll results while waiting for silence, so that a quit carried out by mistake
    // would show in merged.
    EXPECT_TRUE(read_lines(1, &merged, -1, 20).empty()) << a;
    EXPECT_TRUE(peer_closed()) << a;
    EXPECT_EQ(merged.quit, 0) << a;
    EXPECT_LT(g_cmd.client_socket, 0);
    // The server has dropped this client, so the next text needs a connection of its own.
    reconnect();
  }
  // Blanks around the object and a carriage return at the end are allowed and do not count as
  // trailing text.
  EXPECT_EQ(ask(" {\"id\":5,\"cmd\":\"ping\"} \r"), R"({"id":5,"ok":true,"frame":0})");
}

// A client that never reads is dropped once its replies pile up; no poll waits for it.
TEST_F(CmdServer, ClientThatStopsReadingIsDroppedAndNeverBlocksAPoll) {
  // 200 replies of 128 KiB each, far more than the socket buffers and the queue hold together.
  std::string burst;
  for (int i = 0; i < 200; ++i) burst += "{\"id\":1,\"cmd\":\"vdp_state\",\"include\":\"vram\"}\n";
  // The requests themselves are only a few kilobytes and fit into the socket buffer, so this send
  // returns although nothing has been polled yet.
  send_raw(burst);
  auto slowest = std::chrono::steady_clock::duration::zero();
  // Calls poll_once directly because read_lines would empty the socket and take the pressure off
  // the server. The drop has to happen within 50 polls.
  for (int i = 0; i < 50 && g_cmd.client_socket >= 0; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    poll_once();
    // Keeps the longest single poll, since one blocked call could disappear in an average.
    slowest = std::max(slowest, std::chrono::steady_clock::now() - t0);
  }
  EXPECT_LT(g_cmd.client_socket, 0);
  // A send that waited for the reader would hang here; the bound is loose for loaded and sanitized runs.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count(), 10000);
  reconnect();
  EXPECT_EQ(ask(R"({"id":2,"cmd":"ping"})"), R"({"id":2,"ok":true,"frame":0})");
}

TEST_F(CmdServer, IdleClientMakesRoomForTheNextOne) {
  const int second = connect_to(port_);
  ASSERT_GE(second, 0);
  const std::string hello = "{\"id\":1,\"cmd\":\"ping\"}\n";
  send(second, hello.data(), hello.size(), MSG_NOSIGNAL);
  // The first client is silent but still within its limit, so the waiting one gets nothing yet.
  EXPECT_TRUE(read_lines(1, nullptr, second, 5).empty());
  // Moves the time stamp instead of sleeping, which keeps the test short and independent of the
  // clock.
  go_idle();
  const auto lines = read_lines(1, nullptr, second);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], R"({"id":1,"ok":true,"frame":0})");
  close(client_);
  client_ = second;
}

// A client alone may listen as long as it likes; time spent on its own command is not idleness.
TEST_F(CmdServer, IdleLimitCountsOnlyWhileAnotherWaitsAndNeverDuringItsCommand) {
  go_idle();
  // Nobody else is waiting, so passing the limit has no effect. Five tries keep this negative
  // check brief.
  EXPECT_FALSE(peer_closed(5));
  EXPECT_EQ(ask(R"({"id":1,"cmd":"ping"})"), R"({"id":1,"ok":true,"frame":0})");

  // A run_frames reply still owed: the client waits on us, whoever else knocks.
  g_cmd.run_frames_owed = {{7, 3}};
  // Over the limit once more, this time with a reply owed and, from the next line, another client
  // waiting.
  go_idle();
  const int second = connect_to(port_);
  ASSERT_GE(second, 0);
  EXPECT_FALSE(peer_closed(5));
  // The reply goes out after the long run; the idle time starts from it.
  cmd_run_frames_done();
  EXPECT_EQ(read_lines(1), std::vector<std::string>{R"({"id":7,"ok":true,"frames_run":3})"});
  // Still connected although it was past the limit and the second client is waiting: sending the
  // reply counted as activity.
  EXPECT_GE(g_cmd.client_socket, 0);
  // Nothing is owed any more and another client waits, so now the limit applies and the connection
  // is closed.
  go_idle();
  EXPECT_TRUE(peer_closed());
  close(client_);
  client_ = second;
  // The close and the accept may fall into different polls, so this goes on until the second
  // client has been taken.
  for (int i = 0; i < 100 && g_cmd.client_socket < 0; ++i) poll_once();
  EXPECT_EQ(ask(R"({"id":2,"cmd":"ping"})"), R"({"id":2,"ok":true,"frame":0})");
}

TEST_F(CmdServer, ClientPathsStayInsideTheirFolder) {
  // The game has to be running; otherwise a save could be left waiting, and its path error would
  // not be the reply.
  play(3);
  const std::string out = files_dir_ + "cmd-out/";
  // Made by hand because the links must be inside it before the first command runs.
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  ASSERT_EQ(symlink("/tmp", (out + "dirlink").c_str()), 0);
  // The target does not exist, so following the link would create it; that is checked after the
  // loop.
  ASSERT_EQ(symlink((files_dir_ + "victim.bin").c_str(), (out + "filelink").c_str()), 0);
  struct Cmd {
    const char* name;
    const char* extra;
    const char* error;
  };
  // Each command with the error it gives for a refused path. The extra fields complete the
  // request, so that the path is the only thing wrong with it.
  const Cmd cmds[] = {
      {"save_state", "", "save_state failed: not a path inside the client folder"},
      {"load_state", "", "load_state failed: not a path inside the client folder"},
      {"screenshot", "", "screenshot failed"},
      {"dump_vram", R"(,"size":1)", "cannot open file"},
      {"audio_wav", R"(,"action":"start")", "cannot open wav file"},
      {"audio_delivery_dump", "", "cannot open dump file"},
  };
  // An absolute path, three ways of climbing out, an empty name, a path through a linked folder, a
  // link as the file itself, and backslashes. With six commands this makes 48 refusals.
  const char* bad[] = {"/tmp/trelvane_cmd_escape",
                       "../escape.bin",
                       "a/../../escape.bin",
                       "..",
                       "",
                       "dirlink/x.bin",
                       "filelink",
                       "a\\..\\b"};
  int id = 0;
  for (const Cmd& c : cmds) {
    for (const char* path : bad) {
      const std::string req = std::string(R"({"id":)") + std::to_string(++id) + R"(,"cmd":")" + c.name +
                              R"(","path":")" + path + "\"" + c.extra + "}";
      EXPECT_EQ(ask(req), "{\"id\":" + std::to_string(id) + ",\"ok\":false,\"error\":\"" + c.error + "\"}") << req;
    }
  }
  EXPECT_NE(access((files_dir_ + "victim.bin").c_str(), F_OK), 0);
  EXPECT_NE(access("/tmp/trelvane_cmd_escape", F_OK), 0);
  // Folders missing below the client folder are created, so a nested name is a valid one.
  EXPECT_EQ(ask(R"({"id":90,"cmd":"dump_vram","path":"deep/er/v.bin","size":4})"),
            R"({"id":90,"ok":true,"path":"deep/er/v.bin","offset":0,"size":4})");
  EXPECT_EQ(access((out + "deep/er/v.bin").c_str(), F_OK), 0);
  EXPECT_EQ(ask(R"({"id":91,"cmd":"save_state","path":"s.bin"})"),
            R"({"id":91,"ok":true,"cmd":"save_state","path":"s.bin"})");
  // A load is answered after its first frame, so this one goes through answer.
  EXPECT_EQ(answer(R"({"id":92,"cmd":"load_state","path":"s.bin"})"),
            R"({"id":92,"ok":true,"cmd":"load_state","path":"s.bin"})");
}

// A state error of the server says why: a missing file, a file of another image, a state whose program cannot go on
// (refused at once), or one whose program stops in its first frame (answered after that frame, put back); a save
// that cannot be written. A load that goes on is answered once its first frame has run.
TEST_F(CmdServer, StateErrorsCarryTheirReason) {
  play(3);
  const std::string out = files_dir_ + "cmd-out/";
  ASSERT_EQ(ask(R"({"id":1,"cmd":"save_state","path":"good.bin"})"),
            R"({"id":1,"ok":true,"cmd":"save_state","path":"good.bin"})");
  // The bytes of a valid state, from which each broken file below differs in one respect.
  const std::vector<uint8_t> good = read_file_bytes(out + "good.bin");
  std::vector<uint8_t> odd = good;
  // An odd program counter can be seen in the file itself, so this load is refused without running
  // a frame.
  state_file_set(odd, kStateFilePc, 0x000201);
  write_file_bytes(out + "odd.bin", odd);
  write_file_bytes(out + "other.bin", good);
  // The state bytes are untouched. Only the companion .sum file names another image, which is
  // enough to refuse the load.
  write_file_text(out + "other.bin.sum", state_sum_text(good, false) + "IMAGE CRC32 00000000 4 BUILD 0000000000000001\n");
  // The file is well formed and its program counter acceptable, so the load is taken. It fails
  // only when the jump runs in the first frame, and the error names the address jumped to.
  const std::vector<uint8_t> stops = state_running(good, {0x4EF9, 0x0040, 0x0000});  // JMP $400000
  write_file_bytes(out + "stops.bin", stops);
  // A folder in the place of the file makes the save fail with the system's own message.
  ASSERT_EQ(mkdir((out + "folder.bin").c_str(), 0755), 0);
  const struct {
    const char* request;
    const char* reply;
  } cases[] = {
      {R"({"id":2,"cmd":"load_state","path":"missing.bin"})",
       R"({"id":2,"ok":false,"error":"load_state failed: No such file or directory"})"},
      {R"({"id":3,"cmd":"load_state","path":"other.bin"})",
       R"({"id":3,"ok":false,"error":"load_state failed: made with another game image"})"},
      {R"({"id":4,"cmd":"load_state","path":"odd.bin"})",
       R"({"id":4,"ok":false,"error":"load_state failed: PC $000201: an odd address"})"},
      {R"({"id":5,"cmd":"load_state","path":"stops.bin"})",
       R"({"id":5,"ok":false,"error":"load_state failed: the game could not go on from it: a jump into unmapped memory at $400000"})"},
      {R"({"id":6,"cmd":"save_state","path":"folder.bin"})",
       R"({"id":6,"ok":false,"error":"save_state failed: Is a directory"})"},
      {R"({"id":7,"cmd":"load_state","path":"good.bin"})", R"({"id":7,"ok":true,"cmd":"load_state","path":"good.bin"})"},
  };
  // The good file is loaded last: it shows that the failed loads before it left a machine that
  // still works.
  for (const auto& c : cases) EXPECT_EQ(answer(c.request), c.reply) << c.request;
}

// A save asked for before the game stands where a state can continue (here: right after a restart, before its
// first frame) is answered when it is taken, at the first frame end that can; until then nothing is written and
// nothing answered. The requests sent after it wait with it and are served after it, in order, from the machine
// it saved.
TEST_F(CmdServer, AWaitingSaveIsAnsweredWhenItIsTakenAndTheRequestsAfterItWait) {
  play(30);
  // The restarted fiber has not reached the end of a frame, so no state can be taken from it yet.
  glue_restart_game_fiber(0x214);
  send_raw(R"({"id":5,"cmd":"save_state","path":"early.bin"})" "\n"
           R"({"id":6,"cmd":"dump_vram","path":"vram.bin"})" "\n"
           R"({"id":7,"cmd":"screenshot","path":"shot.png"})" "\n"
           R"({"id":8,"cmd":"ping"})" "\n");
  // Even the ping is silent: requests are served strictly in order, and the save at the front is
  // still waiting.
  EXPECT_TRUE(read_lines(1, nullptr, -1, 20).empty());
  const std::string out = files_dir_ + "cmd-out/";
  for (const char* name : {"early.bin", "vram.bin", "shot.png"}) EXPECT_NE(access((out + name).c_str(), F_OK), 0);
  std::vector<std::string> replies;
  // The frame in which a save becomes possible is not fixed here, so up to ten are tried and the
  // loop stops at the first replies.
  for (int frame = 0; frame < 10 && replies.empty(); ++frame) {
    play(1);
    // Takes the waiting save if the frame just ended allows it. Without this call the save would
    // stay pending.
    state_pending_saves_tick();
    replies = read_lines(4, nullptr, -1, 40);
  }
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[0], R"({"id":5,"ok":true,"cmd":"save_state","path":"early.bin"})");
  EXPECT_EQ(replies[1], R"({"id":6,"ok":true,"path":"vram.bin","offset":0,"size":65536})");
  EXPECT_EQ(replies[2], R"({"id":7,"ok":true,"cmd":"screenshot","path":"shot.png"})");
  EXPECT_EQ(replies[3].rfind(R"({"id":8,"ok":true)", 0), 0u) << replies[3];
  const std::string saved = read_file_text(out + "early.bin"), vram = read_file_text(out + "vram.bin");
  ASSERT_EQ(vram.size(), 65536u);
  // The state holds video RAM as one unbroken block. Finding the dump inside it proves that both
  // were taken from the same moment, with no frame between them.
  EXPECT_NE(saved.find(vram), std::string::npos) << "the dump is not of the saved machine";
}

// Two requests of each kind in one segment are each served, in the order sent: each save holds the memory of
// its moment, each load brings back its own, both screenshots and both dumps are written. A load is answered once
// its first frame has run, so both loads' replies follow the others, in their order.
TEST_F(CmdServer, TwoRequestsOfAKindInOnePollAreBothServedInOrder) {
  play(3);
  // These writes use id 0 so that their replies can be told apart and left out of the comparison.
  const auto set_ram = [](const std::string& hex) {
    return R"({"id":0,"cmd":"write_memory","addr":"FF0100","hex":")" + hex + "\"}\n";
  };
  send_raw(set_ram("11") + R"({"id":1,"cmd":"save_state","path":"a.bin"})" "\n" + set_ram("22") +
           R"({"id":2,"cmd":"save_state","path":"b.bin"})" "\n"
           R"({"id":3,"cmd":"screenshot","path":"one.png"})" "\n"
           R"({"id":4,"cmd":"screenshot","path":"two.png"})" "\n"
           R"({"id":5,"cmd":"dump_vram","path":"v1.bin","size":1})" "\n"
           R"({"id":6,"cmd":"dump_vram","path":"v2.bin","size":2})" "\n"
           R"({"id":7,"cmd":"load_state","path":"a.bin"})" "\n"
           R"({"id":8,"cmd":"read_ram","addr":"0100","size":1})" "\n"
           R"({"id":9,"cmd":"load_state","path":"b.bin"})" "\n"
           R"({"id":10,"cmd":"read_ram","addr":"0100","size":1})" "\n");
  std::vector<std::string> replies;
  // Ten replies come without a frame: two writes, two saves, two screenshots, two dumps and two
  // reads. The two loads are still owed.
  for (const std::string& line : read_lines(10))
    if (line.rfind(R"({"id":0,)", 0) != 0) replies.push_back(line);
  // One frame serves both loads, since the second has replaced the state of the first before any
  // frame ran.
  EXPECT_EQ(runner_guest_tick(nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(g_state_load_on_trial);
  // False means that no further frame is needed; after that the replies may go out.
  EXPECT_FALSE(state_load_settle());
  for (const std::string& line : read_lines(2)) replies.push_back(line);
  // Reads 8 and 10 return 11 and 22: each load is in the machine before the next request is
  // served, although its own reply comes later.
  EXPECT_EQ(replies, (std::vector<std::string>{
                         R"({"id":1,"ok":true,"cmd":"save_state","path":"a.bin"})",
                         R"({"id":2,"ok":true,"cmd":"save_state","path":"b.bin"})",
                         R"({"id":3,"ok":true,"cmd":"screenshot","path":"one.png"})",
                         R"({"id":4,"ok":true,"cmd":"screenshot","path":"two.png"})",
                         R"({"id":5,"ok":true,"path":"v1.bin","offset":0,"size":1})",
                         R"({"id":6,"ok":true,"path":"v2.bin","offset":0,"size":2})",
                         R"({"id":8,"ok":true,"addr":"0x0100","size":1,"hex":"11"})",
                         R"({"id":10,"ok":true,"addr":"0x0100","size":1,"hex":"22"})",
                         R"({"id":7,"ok":true,"cmd":"load_state","path":"a.bin"})",
                         R"({"id":9,"ok":true,"cmd":"load_state","path":"b.bin"})",
                     }));
  const std::string out = files_dir_ + "cmd-out/";
  for (const char* name : {"a.bin", "b.bin", "one.png", "two.png", "v1.bin", "v2.bin"})
    EXPECT_EQ(access((out + name).c_str(), F_OK), 0) << name;
}

// A client path that does not fit is refused with the command's error and one line naming its start and length,
// never cut to another name: a name longer than its field (255 characters; 259 for the delivery dump), or a save
// state whose whole path under a long user folder passes 511. The player's file at the cut name keeps its bytes
// (a save state there is never loaded), and nothing is made at the name asked for.
TEST_F(CmdServer, PathsThatDoNotFitAreRefusedNeverCut) {
  play(3);
  // Grown to exactly 480 characters. Each round adds a slash and up to 479 minus the current size
  // in letters, with at most 200 per folder to stay below the usual 255 limit for one name.
  std::string user = files_dir_ + "u";
  while (user.size() < 480) user += "/" + std::string(std::min<size_t>(200, 479 - user.size()), 'd');
  ASSERT_EQ(system(("mkdir -p '" + user + "'").c_str()), 0);
  cmd_files_set_directory((user + "/").c_str());
  const std::string out = user + "/cmd-out/";
  // "/cmd-out/" brings the folder to 489 characters and good.bin to 497, so this save still fits
  // into 511.
  ASSERT_EQ(ask(R"({"id":1,"cmd":"save_state","path":"good.bin"})"),
            R"({"id":1,"ok":true,"cmd":"save_state","path":"good.bin"})");
  const std::string state = read_file_text(out + "good.bin");
  ASSERT_FALSE(state.empty());
  std::string deep;  // 288 characters in five folders
  for (int i = 0; i < 5; ++i) deep += std::string(55, 'q') + "/";
  deep += "file.bin";
  const std::string flat(40, 's');  // fits its field; with the folder, 529 characters
  // Built from the real lengths: 489 + 40 = 529 characters.
  const std::string too_long = "the path to it has " + std::to_string((out + flat).size()) + " characters, at most 511";
  const struct {
    const char* cmd;
    const char* extra;
    std::string name;
    size_t kept;  // characters the old cut kept: of the name (field) or of the whole path
    bool whole;   // the cut was of the whole path (511), not of the name
    std::string error;
    std::string tag;  // of the refusal line
  } cases[] = {
      {"save_state", "", flat, 511, true, "save_state failed: " + too_long, "[SAVE]"},
      {"load_state", "", flat, 511, true, "load_state failed: " + too_long, "[LOAD]"},
      {"save_state", "", deep, 255, false, "save_state failed: a path longer than 255 characters", "[cmd] save_state:"},
      {"screenshot", "", deep, 255, false, "screenshot failed", "[cmd] screenshot:"},
      {"dump_vram", R"(,"size":4)", deep, 255, false, "cannot open file", "[cmd] dump_vram:"},
      {"audio_wav", R"(,"action":"start")", deep, 255, false, "cannot open wav file", "[cmd] audio_wav:"},
      {"audio_delivery_dump", "", deep, 259, false, "cannot open dump file", "[cmd] audio_delivery_dump:"},
  };
  int id = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + std::to_string(c.name.size()));
    const std::string asked = out + c.name;
    // Where a shortened path would end up. For the whole path that is 511 characters, or 22 of the
    // 40 letters. For the deep name, 255 characters are four folders (224) and 31 letters of the
    // fifth.
    const std::string cut = c.whole ? asked.substr(0, c.kept) : out + c.name.substr(0, c.kept);
    // The folders of the shortened name are made as well, so that nothing but the refusal keeps
    // the command from reaching that file.
    ASSERT_EQ(system(("mkdir -p '" + cut.substr(0, cut.rfind('/')) + "'").c_str()), 0);
    // For load_state a valid state is placed there, so loading the shortened name would succeed
    // and be noticed through the message checked below.
    const std::string mine = std::strcmp(c.cmd, "load_state") == 0 ? state : "the player's own bytes\n";
    write_file_text(cut, mine);
    const std::string req =
        R"({"id":)" + std::to_string(++id) + R"(,"cmd":")" + c.cmd + R"(","path":")" + c.name + "\"" + c.extra + "}";
    testing::internal::CaptureStderr();
    const std::string reply = ask(req);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(reply, "{\"id\":" + std::to_string(id) + ",\"ok\":false,\"error\":\"" + c.error + "\"}");
    // The refusal quotes the text that was too long: the full path in one case, the name as
    // requested in the other.
    const std::string refused = c.whole ? asked : c.name;
    // The line gives the full length but only the first 64 characters, so a long name cannot flood
    // the log.
    EXPECT_NE(err.find(c.tag + " refused a path of " + std::to_string(refused.size()) + " characters (at most " +
                       std::to_string(c.whole ? 511 : c.kept) + "): " + refused.substr(0, 64) + "...\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("[LOAD] loaded"), std::string::npos) << err;
    EXPECT_EQ(read_file_text(cut), mine);
    EXPECT_NE(access(asked.c_str(), F_OK), 0);
    // Several rows share a shortened name, so each starts with the file removed.
    std::remove(cut.c_str());
  }
}

TEST_F(CmdServer, RunFramesDuringTheOwnerReviewPauseIsAnswered) {
  g_cmd.owner_review = true;
  g_cmd.paused = true;
  CmdPollResult m{};
  EXPECT_EQ(
      ask(R"({"id":1,"cmd":"run_frames","count":5})", &m),
      R"j({"id":1,"ok":false,"error":"run_frames refused: the run is paused by owner review (use owner_review step or play)"})j");
  // Neither frames for the game nor a reply to send later: the refusal was the complete answer.
  EXPECT_EQ(m.run_frames, 0);
  EXPECT_TRUE(g_cmd.run_frames_owed.empty());
}

TEST_F(CmdServer, HistoryRingKeepsTheLast600Frames) {
  EXPECT_EQ(ask(R"({"id":1,"cmd":"get_frame","frame":0})"),
            R"({"id":1,"ok":false,"error":"frame not in ring buffer"})");
  // 1000 captures into 600 slots leave frames 400 to 999.
  for (uint32_t f = 0; f < 1000; ++f) {
    // The frame number is stored in the captured memory, its low byte at $10 and its high byte at
    // $21, so each frame can be recognised by its content.
    g_work_ram[0x0010] = static_cast<uint8_t>(f);
    g_work_ram[0x0021] = static_cast<uint8_t>(f >> 8);
    cmd_history_capture(f);
  }
  // Changed after the last capture, so a reply built from live memory would show 0 instead of the
  // stored bytes.
  g_work_ram[0x0010] = 0;
  struct Case {
    const char* request;
    const char* reply;
  };
  // Frame 996 stores 996 - 768 = 228 as its low byte. For wram16[0x11] the address is rounded down
  // to $10: frame 400 holds $90 and $00 there, which is $9000 or 36864. Frames no longer held give
  // null or "available":false. From 0 to 600 is 601 frames and one too many, while 0 to 599 passes
  // the range check and fails only on the missing field.
  const Case cases[] = {
      {R"({"id":2,"cmd":"frame_info"})",
       R"({"id":2,"ok":true,"current_frame":1000,"oldest_frame":400,"capacity":600})"},
      {R"({"id":3,"cmd":"ping"})", R"({"id":3,"ok":true,"frame":999})"},
      {R"({"id":4,"cmd":"get_frame","frame":399})", R"({"id":4,"ok":false,"error":"frame not in ring buffer"})"},
      {R"({"id":5,"cmd":"get_frame","frame":1000})", R"({"id":5,"ok":false,"error":"frame not in ring buffer"})"},
      {R"({"id":6,"cmd":"get_frame"})", R"({"id":6,"ok":false,"error":"missing or invalid frame"})"},
      {R"({"id":7,"cmd":"get_frame","frame":"500"})", R"({"id":7,"ok":false,"error":"missing or invalid frame"})"},
      {R"({"id":8,"cmd":"frame_timeseries","from":996,"to":999,"field":"wram[10]"})",
       R"({"id":8,"ok":true,"field":"wram[10]","values":[228,229,230,231]})"},
      {R"({"id":9,"cmd":"frame_timeseries","from":399,"to":400,"field":"wram16[0x11]"})",
       R"({"id":9,"ok":true,"field":"wram16[0x11]","values":[null,36864]})"},
      {R"({"id":10,"cmd":"frame_timeseries","from":999,"to":999,"field":"vesko.xx"})",
       R"({"id":10,"ok":true,"field":"vesko.xx","values":[null]})"},
      // An address that is not hexadecimal names no field: null, never the byte at 0.
      {R"({"id":10,"cmd":"frame_timeseries","from":999,"to":999,"field":"wram[ZZ]"})",
       R"({"id":10,"ok":true,"field":"wram[ZZ]","values":[null]})"},
      {R"({"id":10,"cmd":"frame_timeseries","from":999,"to":999,"field":"wram[10"})",
       R"({"id":10,"ok":true,"field":"wram[10","values":[null]})"},
      {R"({"id":11,"cmd":"frame_timeseries","from":999,"to":999,"field":"fm[0]"})",
       R"({"id":11,"ok":true,"field":"fm[0]","values":[0]})"},
      {R"({"id":12,"cmd":"frame_timeseries","from":0,"to":600,"field":"vesko.x"})",
       R"({"id":12,"ok":false,"error":"range exceeds ring"})"},
      {R"({"id":13,"cmd":"frame_timeseries","from":5,"to":4,"field":"vesko.x"})",
       R"({"id":13,"ok":false,"error":"invalid from/to"})"},
      {R"({"id":14,"cmd":"frame_timeseries","from":0,"to":599})", R"({"id":14,"ok":false,"error":"missing field"})"},
      {R"({"id":15,"cmd":"frame_range","start":398,"end":400})",
       R"({"id":15,"ok":true,"frames":[{"frame":398,"available":false},{"frame":399,"available":false},)"
       R"({"frame":400,"game_mode":0,"yvel":0,"routine":0,"joy":0,"scroll_x":0}]})"},
      {R"({"id":16,"cmd":"vesko_history","start":999,"end":999})",
       R"({"id":16,"ok":true,"frames":[{"frame":999,"x":0,"y":0,"xvel":0,"yvel":0,"inertia":0,"routine":0,"status":0,)"
       R"("angle":0,"game_mode":0,"joy_held":0,"joy_press":0}]})"},
      {R"({"id":17,"cmd":"frame_range","start":0,"end":600})",
       R"({"id":17,"ok":false,"error":"max 600 frames per request"})"},
      {R"({"id":18,"cmd":"vesko_history","start":-1,"end":3})", R"({"id":18,"ok":false,"error":"invalid start/end"})"},
      {R"({"id":19,"cmd":"addr_history","start":1,"end":2})", R"({"id":19,"ok":false,"error":"missing addr"})"},
      {R"({"id":20,"cmd":"addr_history","addr":"FF0000","start":2,"end":1})",
       R"({"id":20,"ok":false,"error":"invalid start/end"})"},
      {R"({"id":21,"cmd":"addr_history","addr":"FF0000","start":1,"end":2})",
       R"j({"id":21,"ok":false,"error":"addr_history requires watchpoint recording (use watch + vesko_history for now)"})j"},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), c.reply) << c.request;

  const std::string f = ask(R"({"id":22,"cmd":"get_frame","frame":400,"include":"vsram,cram,z80_ram"})");
  EXPECT_EQ(f.rfind(R"({"id":22,"ok":true,"frame":400,"verify_pass":-1,"m68k":{"D":[)", 0), 0u) << f.substr(0, 120);
  // The request names vsram before cram, but the reply keeps its own fixed order.
  const size_t cram = f.find(R"(,"cram":[)"), vsram = f.find(R"(,"vsram":[)"), ram = f.find(R"(,"ram":")");
  EXPECT_TRUE(cram != std::string::npos && vsram != std::string::npos && cram < vsram);
  EXPECT_NE(ram, std::string::npos);
  EXPECT_EQ(f.find(R"("wram")"), std::string::npos);
  EXPECT_NE(f.find(R"("fm":{"len":0,"raw":""},"psg":{"len":0,"raw":""},"game_data":{"vesko":{"version":0,)"),
            std::string::npos);
  const std::string all = ask(R"({"id":23,"cmd":"get_frame","frame":999,"include":"all"})");
  EXPECT_NE(all.find(R"(,"vram":")"), std::string::npos);
  const size_t w = all.find(R"(,"wram":")");
  ASSERT_NE(w, std::string::npos);
  // The marker is nine characters long and each byte takes two digits, so offset $10 begins 32
  // characters after it. 999 is $3E7.
  EXPECT_EQ(all.substr(w + 9 + 2 * 0x10, 2), "e7");  // frame 999 stored 0xE7 at $FF0010
  // Marker, 65536 bytes in digits and two closing characters: work RAM is complete and stands last
  // in the reply.
  EXPECT_EQ(all.size() - w, 9 + 2 * 65536u + 2);
}

TEST_F(CmdServer, WatchpointsReportChangesAsTheyAreSeen) {
  // The value when the watch is set, reported as "old" by the first change.
  g_work_ram[0xF604] = 1;
  // Gives the frame number 7 that the change report carries.
  cmd_history_capture(7);
  EXPECT_EQ(ask(R"({"id":1,"cmd":"watch","addr":"0xFFF604"})"), R"({"id":1,"ok":true,"slot":0,"addr":"0xF604"})");
  EXPECT_EQ(ask(R"({"id":2,"cmd":"watch"})"), R"({"id":2,"ok":false,"error":"missing addr"})");
  g_work_ram[0xF604] = 9;
  // The report arrives without a request, sent by a poll that found the byte different from the
  // last value seen.
  EXPECT_EQ(read_lines(1)[0], R"({"watchpoint":{"addr":"0xF604","old":1,"new":9,"frame":7}})");
  g_work_ram[0xF604] = 3;
  g_work_ram[0xF604] = 9;  // undone before the poll: nothing to report
  EXPECT_TRUE(read_lines(1, nullptr, -1, 5).empty());
  // Replies show a 16-bit address, but the slot is found by the address as it was given: F604 does
  // not match FFF604.
  EXPECT_EQ(ask(R"({"id":3,"cmd":"unwatch","addr":"F604"})"), R"({"id":3,"ok":false,"error":"watchpoint not found"})");
  EXPECT_EQ(ask(R"({"id":4,"cmd":"unwatch","addr":"FFF604"})"), R"({"id":4,"ok":true,"cleared":"0xF604"})");
  // The same address takes a new slot each time, so eight equal requests fill the table. Slot 0 is
  // free again after the unwatch above.
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(ask(R"({"id":5,"cmd":"watch","addr":"10"})"),
              "{\"id\":5,\"ok\":true,\"slot\":" + std::to_string(i) + ",\"addr\":\"0x0010\"}");
  EXPECT_EQ(ask(R"({"id":6,"cmd":"watch","addr":"12"})"),
            R"({"id":6,"ok":false,"error":"all 8 watchpoint slots full"})");
}

TEST_F(CmdServer, MachineCommandsAnswerTheirTables) {
  g_machine.bus.z80.a = 0x12;
  g_machine.bus.z80.f = 0x01;  // S in the stored bit order
  g_machine.bus.z80.pc = 0x0123;
  // Cleared so that the 5a read back further down can only come from the write_memory row.
  g_machine.bus.z80_ram[0x1FFF] = 0;
  struct Case {
    const char* request;
    const char* reply;
  };
  // The order matters: the first read shows that the refused writes changed nothing, the second
  // that the valid one did. Each trace is started, queried and stopped by consecutive rows.
  // Numbers in "addrs" may carry 0x or leading zeros, which strict JSON would not allow.
  const Case cases[] = {
      // A malformed address or byte changes nothing.
      {R"({"id":1,"cmd":"write_memory","addr":"FF0100","hex":"ABC"})",
       R"({"id":1,"ok":false,"error":"hex data must be pairs of hexadecimal digits"})"},
      {R"({"id":1,"cmd":"write_memory","addr":"FF0100","hex":"AB0G"})",
       R"({"id":1,"ok":false,"error":"hex data must be pairs of hexadecimal digits"})"},
      {R"({"id":1,"cmd":"write_memory","addr":"FF01QQ","hex":"AB"})",
       R"({"id":1,"ok":false,"error":"addr must be hexadecimal, not 'FF01QQ'"})"},
      {R"({"id":2,"cmd":"read_ram","addr":"0100","size":2})",
       R"({"id":2,"ok":true,"addr":"0x0100","size":2,"hex":"0000"})"},
      {R"({"id":1,"cmd":"write_memory","addr":"FF0100","hex":"AB"})", R"({"id":1,"ok":true,"bytes_written":1})"},
      {R"({"id":2,"cmd":"read_ram","addr":"0100","size":2})",
       R"({"id":2,"ok":true,"addr":"0x0100","size":2,"hex":"AB00"})"},
      {R"({"id":3,"cmd":"write_memory","addr":"FF0100","hex":""})", R"({"id":3,"ok":true,"bytes_written":0})"},
      {R"({"id":4,"cmd":"write_memory","addr":"FF0100"})", R"({"id":4,"ok":false,"error":"missing hex data"})"},
      {R"({"id":5,"cmd":"write_memory","hex":"00"})", R"({"id":5,"ok":false,"error":"missing addr"})"},
      {R"({"id":6,"cmd":"write_memory","addr":"A01FFF","hex":"5A00"})", R"({"id":6,"ok":true,"bytes_written":2})"},
      {R"({"id":7,"cmd":"read_z80_ram","addr":8191,"len":1})", R"({"id":7,"ok":true,"addr":8191,"len":1,"data":"5a"})"},
      {R"({"id":8,"cmd":"crash_trail"})", R"({"id":8,"ok":true,"total":0,"blocks":[]})"},
      {R"({"id":9,"cmd":"frame_performance"})",
       R"({"id":9,"ok":true,"columns":["frame","input_us","machine_us","chips_us","bookkeeping_us","device_us","persistence_us","present_us","vblank_us"],"rows":[]})"},
      {R"({"id":10,"cmd":"ws_set","on":0})", R"({"id":10,"ok":true,"ws_user_on":0})"},
      {R"({"id":11,"cmd":"ws_set"})", R"({"id":11,"ok":true,"ws_user_on":1})"},
      {R"({"id":12,"cmd":"snd_dump","prefix":"p/"})",
       R"({"id":12,"ok":true,"chip_ring":"p/chip_ring.txt","snd_ring":"p/snd_ring.txt","z80_ram":"p/z80_ram.bin"})"},
      {R"({"id":13,"cmd":"fm_trace"})", R"({"id":13,"active":false,"frames":0})"},
      {R"({"id":14,"cmd":"fm_trace","action":"ON"})", R"({"id":14,"ok":false,"error":"action must be on or off"})"},
      {R"({"id":15,"cmd":"fm_trace","action":"on"})",
       R"({"id":15,"ok":true,"file":"fm_trace_native.log","max_frames":300,"start_frame":0})"},
      {R"({"id":16,"cmd":"fm_trace"})", R"({"id":16,"active":true,"frames":0})"},
      {R"({"id":17,"cmd":"fm_trace","action":"off"})", R"({"id":17,"ok":true})"},
      {R"({"id":18,"cmd":"memory_write_log"})", R"({"id":18,"active":false,"frames":0,"addrs":0})"},
      {R"({"id":19,"cmd":"memory_write_log","action":"on"})", R"({"id":19,"ok":false,"error":"missing addrs array"})"},
      {R"({"id":20,"cmd":"memory_write_log","action":"on","addrs":5})",
       R"({"id":20,"ok":false,"error":"addrs must be an array"})"},
      {R"({"id":21,"cmd":"memory_write_log","action":"on","addrs":[]})",
       R"({"id":21,"ok":false,"error":"addrs empty"})"},
      {R"({"id":22,"cmd":"memory_write_log","action":"on","addrs":[0xFFF604, 010],"frames":2})",
       R"({"id":22,"ok":true,"file":"mem_write_log_native.log","max_frames":2,"addrs":2})"},
      {R"({"id":23,"cmd":"memory_write_log"})", R"({"id":23,"active":true,"frames":0,"addrs":2})"},
      {R"({"id":24,"cmd":"memory_write_log","action":"pause"})",
       R"({"id":24,"ok":false,"error":"action must be on or off"})"},
      {R"({"id":25,"cmd":"memory_write_log","action":"off"})", R"({"id":25,"ok":true})"},
      {R"({"id":26,"cmd":"memory_write_log","action":"on","addrs":["a"]})",
       R"({"id":26,"ok":true,"file":"mem_write_log_native.log","max_frames":600,"addrs":32})"},
      {R"({"id":27,"cmd":"memory_write_log","action":"off"})", R"({"id":27,"ok":true})"},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), c.reply) << c.request;
  // Only the heading, because no frame ran between the rows that started and stopped the trace.
  EXPECT_EQ(read_file_text(files_dir_ + "cmd-out/fm_trace_native.log"),
            "# frame master_cycle address value a7 ret0 ret1 ret2 ret3\n");
  EXPECT_EQ(
      read_file_text(files_dir_ + "cmd-out/mem_write_log_native.log").substr(0, 108),
      "# wall_frame internal_frame game_mode address value a7 ret0 ret1 ret2 ret3 target_cycle\n# watching: 0x000000");

  const std::string z = ask(R"({"id":30,"cmd":"z80_state"})");
  // $12 is 18. The stored flag bit 0 becomes bit 7 in the reply, hence 128, and the program
  // counter $0123 appears as 291.
  EXPECT_EQ(z.rfind(R"({"id":30,"ok":true,"z80":{"A":18,"F":128,)", 0), 0u) << z;
  EXPECT_NE(z.find(R"("PC":291,)"), std::string::npos);
  EXPECT_EQ(z.find(R"("ram")"), std::string::npos);
  EXPECT_EQ(z.substr(z.size() - 2), "}}");
  const std::string zr = ask(R"({"id":31,"cmd":"z80_state","include_ram":1})");
  EXPECT_NE(zr.find(R"(,"ram":")"), std::string::npos);
  const std::string j = ask(R"({"id":32,"cmd":"read_joypad_port"})");
  // Only the beginning is compared, as the port values that follow are not set by this test.
  EXPECT_EQ(j.rfind(R"({"id":32,"ok":true,"phase0_raw":"0x)", 0), 0u) << j;
  EXPECT_NE(j.find(R"(","F604_held":"0x)"), std::string::npos) << j;
}

// The rest of the table: fixed refusals, register and counter views, and files written inside the folder.
TEST_F(CmdServer, RemainingCommandsAnswerTheirTables) {
  struct Case {
    const char* request;
    const char* reply_prefix;
  };
  // Rows end before the first value that depends on the machine. The three audio_wav actions have
  // to stay in this order: status expects the recording to be active, and stop completes the file
  // read below.
  const Case cases[] = {
      {R"({"id":1,"cmd":"pause"})",
       R"({"id":1,"ok":false,"error":"pause is disabled by policy; query the always-on rings)"},
      {R"({"id":2,"cmd":"video_configure","mode":3})",
       R"({"id":2,"ok":false,"error":"invalid custom video mode or window dimensions"})"},
      {R"({"id":3,"cmd":"fm_state"})",
       R"j({"id":3,"ok":false,"error":"chip-state snapshot is dev/oracle-only (not on the own backend)"})j"},
      {R"({"id":4,"cmd":"psg_state"})",
       R"j({"id":4,"ok":false,"error":"chip-state snapshot is dev/oracle-only (not on the own backend)"})j"},
      {R"({"id":5,"cmd":"get_registers"})", R"({"id":5,"ok":true,"D0":)"},
      {R"({"id":6,"cmd":"vblank_info"})", R"({"id":6,"ok":true,"cycle_accum":)"},
      {R"({"id":7,"cmd":"audio_stats"})", R"({"id":7,"ok":true,"last_fm_frames":)"},
      {R"({"id":8,"cmd":"dispatch_miss_info"})", R"({"id":8,"ok":true,"count":)"},
      {R"({"id":9,"cmd":"screenshot","path":"shots/a.png"})",
       R"({"id":9,"ok":true,"cmd":"screenshot","path":"shots/a.png"})"},
      {R"({"id":10,"cmd":"audio_delivery_dump"})", R"({"id":10,"ok":true,"path":"audio_delivery_ring.txt"})"},
      {R"({"id":11,"cmd":"audio_wav","action":"start","path":"c.wav"})", R"({"id":11,"ok":true})"},
      {R"({"id":12,"cmd":"audio_wav","action":"status"})", R"({"id":12,"ok":true,"active":1})"},
      {R"({"id":13,"cmd":"audio_wav","action":"stop"})", R"({"id":13,"ok":true})"},
      {R"({"id":14,"cmd":"audio_wav"})", R"j({"id":14,"ok":false,"error":"missing action (start/stop/status)"})j"},
  };
  for (const Case& c : cases) {
    const std::string reply = ask(c.request);
    EXPECT_EQ(reply.rfind(c.reply_prefix, 0), 0u) << c.request << " -> " << reply;
  }
  const std::string out = files_dir_ + "cmd-out/";
  // A PNG file begins with one non-text byte followed by these three letters.
  EXPECT_EQ(read_file_text(out + "shots/a.png").substr(1, 3), "PNG");
  EXPECT_EQ(read_file_text(out + "audio_delivery_ring.txt").rfind("# audio delivery rings", 0), 0u);
  EXPECT_EQ(read_file_text(out + "c.wav").substr(0, 4), "RIFF");
}

// A link at a log's name, dangling or naming a file elsewhere, is never written through: the log is refused, the
// file the link names keeps its bytes, a dangling link's target is not made and the link stays as it was.
TEST_F(CmdServer, ALinkAtALogsNameIsRefusedAndLeftAlone) {
  const std::string out = files_dir_ + "cmd-out/", outside = files_dir_ + "outside", nowhere = files_dir_ + "nowhere";
  const uint32_t first[] = {0xFF0000}, last[] = {0xFF0010};
  struct Case {
    const char* name;     // in cmd-out/
    const char* request;  // null: armed from the command line
    const char* reply;
  };
  const Case cases[] = {
      {"mem_write_log_native.log", R"({"id":1,"cmd":"memory_write_log","action":"on","addrs":[0xFF0000]})",
       R"({"id":1,"ok":false,"error":"failed to open log file"})"},
      {"fm_trace_native.log", R"({"id":2,"cmd":"fm_trace","action":"on"})",
       R"({"id":2,"ok":false,"error":"failed to open trace file"})"},
      {"cli.log", nullptr, nullptr},
  };
  std::string made;
  // The resolved path itself is not used.
  ASSERT_TRUE(cmd_files_resolve("made", &made));  // makes the folder
  for (const Case& c : cases) {
    for (const bool dangling : {true, false}) {
      const std::string at = out + c.name, target = dangling ? nowhere : outside;
      const std::string what = std::string(c.name) + (dangling ? " as a dangling link" : " as a link to a file");
      write_file_text(outside, "mine\n");
      ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << what;
      if (c.request)
        EXPECT_EQ(ask(c.request), c.reply) << what;
      else
        EXPECT_EQ(trace_mem_write_start(first, last, 1, 0, at.c_str()), 0) << what;
      // A refused start leaves the log off, so later writes are not taken for logged ones.
      EXPECT_FALSE(g_mem_write_log.active) << what;
      EXPECT_EQ(read_file_text(outside), "mine\n") << what;
      EXPECT_NE(access(nowhere.c_str(), F_OK), 0) << what;
      EXPECT_EQ(read_link_text(at), target) << what;
      trace_mem_write_stop();
      // Removed so that the next round can make its own link under the same name.
      unlink(at.c_str());
      unlink(nowhere.c_str());
    }
  }
}

// The memory-write log through the bus front-end: word and long writes give one line per watched byte.
TEST(MemWriteLog, LogsEachWatchedByteOfFrontEndWrites) {
  const std::string dir = make_temp_dir();
  const std::string path = dir + "/mem_write_log_unit.log";
  // The first range is given with its ends swapped; the checks after the start expect them put in
  // order.
  const uint32_t first[] = {0xFF0010, 0xFFF604};
  const uint32_t last[] = {0xFF0000, 0xFFF604};
  // Two ranges and a limit of two frames, after which the log closes by itself.
  ASSERT_EQ(trace_mem_write_start(first, last, 2, 2, path.c_str()), 1);
  EXPECT_EQ(g_mem_write_log.first[0], 0xFF0000u);
  EXPECT_EQ(g_mem_write_log.last[0], 0xFF0010u);
  // Written into each log line as the stack pointer, so it gets a value that is easy to recognise.
  g_cpu.a[7] = 0xFFFE00;
  // One long write covers $FF0004 to $FF0007 and gives four lines, the last of them 0x44 at
  // $FF0007.
  m68k_write32(0xFF0004, 0x11223344);
  m68k_write16(0xFFF604, 0xAABB);  // only $FFF604 is watched there
  m68k_write8(0xFF0020, 0x01);     // outside
  trace_mem_write_frame();
  trace_mem_write_frame();  // the limit: closed
  EXPECT_FALSE(g_mem_write_log.active);
  m68k_write8(0xFF0004, 0x77);  // after the end: not logged
  std::string text = read_file_text(path);
  const auto count = std::count(text.begin(), text.end(), '\n');
  // Two heading lines, four from the long write and one from the word write. The write outside the
  // ranges and the one after the limit add none.
  EXPECT_EQ(count, 2 + 4 + 1) << text;
  EXPECT_NE(text.find("# watching: 0xFF0000-0xFF0010 0xFFF604\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" 0xFF0007 0x44 0xFFFE00 "), std::string::npos) << text;
  EXPECT_NE(text.find(" 0xFFF604 0xAA "), std::string::npos) << text;
  EXPECT_EQ(text.find(" 0xFFF605 "), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text[text.size() - 2], ' ');
  EXPECT_EQ(trace_mem_write_start(first, last, 0, 0, path.c_str()), 0);
  // Zero ranges and 33 are both refused, so a caller cannot arm an empty or an oversized list.
  EXPECT_EQ(trace_mem_write_start(first, last, 33, 0, path.c_str()), 0);
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(CmdJsonText, KeySearchAndEscapes) {
  // Blanks and further colons after the key are skipped, and the number ends at the decimal point.
  EXPECT_EQ(json_text_int(R"({"a": :12.5})", "a", -1), 12);
  EXPECT_EQ(json_text_int(R"({"a":	1})", "a", -1), -1);  // a tab is not skipped
  // A value that is not a number gives the default, not 0 or 1.
  EXPECT_EQ(json_text_int(R"({"a":true})", "a", -1), -1);
  EXPECT_EQ(json_text_int(R"({"a":-99999999999})", "a", 0), INT32_MIN);
  // Room for three characters and the terminator: a longer value is cut and still terminated.
  char out[4];
  ASSERT_NE(json_text_string(R"({"p":"abcdef"})", "p", out, sizeof out), nullptr);
  EXPECT_STREQ(out, "abc");
  // The string has no closing quote; what there is of it is returned, through the caller's own
  // buffer.
  EXPECT_EQ(json_text_string(R"({"p":"ab)", "p", out, sizeof out), out);
  EXPECT_STREQ(out, "ab");
  // Reads digits up to the first character that is not one. Commands that must refuse bad
  // addresses check the text separately.
  EXPECT_EQ(json_text_hex("0XfFzz"), 0xFFu);
  char esc[16];
  json_text_escape("a\"b\\c\nd", esc, sizeof esc, 511);
  // Quote and backslash gain a backslash, while the newline is left out altogether.
  EXPECT_STREQ(esc, "a\\\"b\\\\cd");
  // Each quote needs two characters. Two of them make four, and a third would pass the limit of
  // five, so it is dropped whole and no escape is split.
  json_text_escape("\"\"\"\"", esc, sizeof esc, 5);
  EXPECT_STREQ(esc, "\\\"\\\"");
}

TEST(CmdServerOpen, BindsLoopbackOnlyAndRefusesABusyPort) {
  g_cmd.enabled = true;
  ASSERT_TRUE(cmd_server_listen(0));
  const int port = cmd_server_port();
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ASSERT_EQ(getsockname(g_cmd.listen_socket, reinterpret_cast<sockaddr*>(&a), &len), 0);
  EXPECT_EQ(ntohl(a.sin_addr.s_addr), INADDR_LOOPBACK);
  const int first = g_cmd.listen_socket;
  // Hides the first listener without closing it, so that its port stays taken while a second open
  // is tried.
  g_cmd.listen_socket = -1;
  EXPECT_FALSE(cmd_server_listen(port));  // the port is taken by the first listener
  // A failed open leaves no half-made socket behind.
  EXPECT_LT(g_cmd.listen_socket, 0);
  // Put back so that cmd_server_close closes the first listener.
  g_cmd.listen_socket = first;
  cmd_server_close();
  for (int port : {-1, 65536, 70000}) EXPECT_FALSE(cmd_server_listen(port)) << port;  // refused, not wrapped
  EXPECT_LT(g_cmd.listen_socket, 0);
  g_cmd.enabled = false;
}

}  // namespace
