// Command server over a real loopback socket: framing, replies, malformed input, clients.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bus/bus.h"
#include "core/m68k/cpu_state.h"
#include "core/bus/memory_map.h"
#include "diag/cmd_server.h"
#include "diag/json_text.h"

namespace {

int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class CmdServer : public ::testing::Test {
 protected:
  void SetUp() override {
    g_cmd.enabled = true;
    g_cmd.owner_review = false;
    g_cmd.paused = false;
    g_cmd.pending_request_id = -1;
    g_cmd.step_pending = g_cmd.step_requested = 0;
    g_cmd.last_capture_frame = 0;
    ASSERT_TRUE(cmd_server_listen(0));
    port_ = cmd_server_port();
    ASSERT_GT(port_, 0);
    client_ = connect_to(port_);
    ASSERT_GE(client_, 0);
    poll_once();
    ASSERT_GE(g_cmd.client_socket, 0);
  }
  void TearDown() override {
    if (client_ >= 0) close(client_);
    cmd_server_close();
    g_cmd.enabled = false;
  }
  CmdPollResult poll_once() { return cmd_poll(); }
  void send_raw(const std::string& s) const { ASSERT_EQ(send(client_, s.data(), s.size(), MSG_NOSIGNAL), (ssize_t)s.size()); }
  // Polls the server until `lines` reply lines have arrived (bounded to about 2 s).
  std::vector<std::string> read_lines(size_t lines, CmdPollResult* merged = nullptr, int fd = -1, int tries = 400) {
    if (fd < 0) fd = client_;
    std::vector<std::string> out;
    for (int i = 0; i < tries && out.size() < lines; ++i) {
      const CmdPollResult r = poll_once();
      if (merged) {
        if (r.quit) merged->quit = 1;
        if (r.run_frames) merged->run_frames = r.run_frames;
        if (r.set_input) { merged->set_input = 1; merged->held_keys = r.held_keys; }
        if (r.release) merged->release = 1;
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5) > 0) {
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) pending_.append(buf, static_cast<size_t>(n));
      }
      for (size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
        out.push_back(pending_.substr(0, nl));
        pending_.erase(0, nl + 1);
      }
    }
    return out;
  }
  std::string ask(const std::string& line, CmdPollResult* merged = nullptr) {
    send_raw(line + "\n");
    auto r = read_lines(1, merged);
    return r.empty() ? std::string("<no reply>") : r[0];
  }
  int port_ = -1;
  int client_ = -1;
  std::string pending_;
};

TEST_F(CmdServer, CommandTable) {
  g_work_ram[0x1234] = 0xAB;
  g_work_ram[0x1235] = 0x01;
  g_cmd.last_capture_frame = 42;
  struct Case {
    const char* request;
    const char* reply;
  };
  const Case cases[] = {
      {R"({"id":1,"cmd":"ping"})", R"({"id":1,"ok":true,"frame":42})"},
      {R"({"cmd":"ping"})", R"({"id":0,"ok":true,"frame":42})"},
      {R"({"id":"7","cmd":"ping"})", R"({"id":0,"ok":true,"frame":42})"},
      {R"({"id":2,"cmd":"read_ram","addr":"0x1234","size":2})", R"({"id":2,"ok":true,"addr":"0x1234","size":2,"hex":"AB01"})"},
      {R"({"id":3,"cmd":"read_memory","addr":"FF1234","size":2})", R"({"id":3,"ok":true,"addr":"0xFF1234","size":2,"hex":"AB01"})"},
      {R"({"id":4,"cmd":"read_memory","size":2})", R"({"id":4,"ok":false,"error":"missing addr"})"},
      {R"({"id":5,"cmd":"read_memory","addr":"0","size":0})", R"({"id":5,"ok":false,"error":"size must be 1-4096"})"},
      {R"({"id":6,"cmd":"read_memory","addr":"0","size":4097})", R"({"id":6,"ok":false,"error":"size must be 1-4096"})"},
      {R"({"id":8,"cmd":"run_frames","count":0})", R"({"id":8,"ok":false,"error":"count must be 1-36000"})"},
      {R"({"id":9,"cmd":"run_frames","count":"5"})", R"({"id":9,"ok":false,"error":"count must be 1-36000"})"},
      {R"({"id":10,"cmd":"run_frames","count":36001})", R"({"id":10,"ok":false,"error":"count must be 1-36000"})"},
      {R"({"id":11,"cmd":"owner_review","action":"pause"})",
       R"({"id":11,"ok":false,"error":"owner review requires GENESIS_OWNER_REVIEW=1"})"},
      {R"({"id":12,"cmd":"coverage_dump"})", R"({"id":12,"ok":false,"error":"coverage_dump only available in interpreter mode"})"},
      {R"({"id":13,"cmd":"io_log","enable":2})", R"({"id":13,"ok":true,"enabled":2,"logged":0})"},
      {R"({"id":14,"cmd":"io_log","enable":0})", R"({"id":14,"ok":true,"enabled":0,"logged":0})"},
      {R"({"id":15,"cmd":"continue"})", R"({"id":15,"ok":true})"},
      {R"({"id":16,"cmd":"audio_wav","action":"START"})", R"({"id":16,"ok":false,"error":"action must be start/stop/status"})"},
      {R"({"id":17,"cmd":"audio_wav","action":"status"})", R"({"id":17,"ok":true,"active":false})"},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), c.reply) << c.request;
}

TEST_F(CmdServer, ReadMemoryWrapsAt24Bits) {
  g_work_ram[0xFFFF] = 0x5A;
  const uint8_t at0 = m68k_peek8(0);
  char want[128];
  std::snprintf(want, sizeof want, R"({"id":1,"ok":true,"addr":"0xFFFFFF","size":2,"hex":"5A%02X"})", at0);
  EXPECT_EQ(ask(R"({"id":1,"cmd":"read_memory","addr":"0xFFFFFF","size":2})"), want);
}

TEST_F(CmdServer, VdpStateKeysAndIncludes) {
  VdpState& v = g_machine.vdp;
  std::memset(v.regs, 0, sizeof v.regs);
  v.regs[2] = 0x30;   // plane A at $C000
  v.regs[12] = 0x81;  // H40
  v.regs[16] = 0x11;  // 64x64
  v.regs[19] = 0x34;
  v.regs[20] = 0x12;
  v.cram[63] = 0x0EEE;
  const std::string r = ask(R"({"id":3,"cmd":"vdp_state","include":"cram,vsram"})");
  const char* keys[] = {"plane_a", "plane_b", "window", "sprite_table", "hscroll", "access_addr", "access_code",
                        "increment", "display", "vint", "hint", "h40", "v30", "shadow_hl", "bg_color", "hint_int",
                        "plane_w_shift", "plane_h_mask", "hscroll_mask", "vscroll_mode", "in_vblank", "dma",
                        "dma_mode", "dma_len", "dma_src", "cram", "vsram"};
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
  EXPECT_EQ(r.find("\"vram\""), std::string::npos);
  EXPECT_EQ(r.substr(r.size() - 3), "]}}");

  const std::string full = ask(R"({"id":4,"cmd":"vdp_state","include":"vram"})");
  EXPECT_EQ(full.size() > 2 * 65536u, true);
  EXPECT_EQ(full.substr(full.size() - 3), "\"}}");
}

TEST_F(CmdServer, VideoMemoryReadsAndDump) {
  VdpState& v = g_machine.vdp;
  v.vram[0xFFFF] = 0xC3;
  v.cram[0] = 0x0E0A;
  v.vsram[39] = 7;
  EXPECT_EQ(ask(R"({"id":1,"cmd":"read_vram","addr":"FFFF","size":1})"),
            R"({"id":1,"ok":true,"addr":"0xFFFF","size":1,"hex":"C3"})");
  EXPECT_EQ(ask(R"({"id":2,"cmd":"read_vram","addr":"FFFF","size":2})"),
            R"({"id":2,"ok":false,"error":"addr+size exceeds 64KB VRAM"})");
  const std::string cram = ask(R"({"id":3,"cmd":"read_cram"})");
  EXPECT_EQ(cram.rfind(R"({"id":3,"ok":true,"entries":64,"hex":"0E0A)", 0), 0u) << cram;
  EXPECT_EQ(cram.size(), std::string(R"({"id":3,"ok":true,"entries":64,"hex":""})").size() + 256);
  const std::string vs = ask(R"({"id":4,"cmd":"read_vsram"})");
  EXPECT_NE(vs.find(",7,0,"), std::string::npos) << vs;
  EXPECT_EQ(std::count(vs.begin(), vs.end(), ','), 63 + 2);

  const std::string path = std::string(TRELVANE_BINARY_DIR) + "/cmd_vram_dump.bin";
  EXPECT_EQ(ask(R"({"id":5,"cmd":"dump_vram","path":")" + path + R"(","offset":65535,"size":1})"),
            R"({"id":5,"ok":true,"path":")" + path + R"(","offset":65535,"size":1})");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  uint8_t byte[2] = {};
  EXPECT_EQ(std::fread(byte, 1, 2, f), 1u);
  std::fclose(f);
  std::remove(path.c_str());
  EXPECT_EQ(byte[0], 0xC3);
  for (const char* bad : {R"("offset":65535,"size":2)", R"("size":-1)"})
    EXPECT_EQ(ask(std::string(R"({"id":6,"cmd":"dump_vram","path":")") + path + "\"," + bad + "}"),
              R"({"id":6,"ok":false,"error":"offset+size exceeds 64KB VRAM"})");
}

TEST_F(CmdServer, VdpEventsKeepTheNewestMatchesStillInTheRing) {
  std::memset(vdp_event_ring, 0, sizeof vdp_event_ring);
  vdp_seq_end = kVdpEventRingSize + 10;
  for (uint32_t s = vdp_seq_end - 5; s < vdp_seq_end; ++s) {
    VdpEvent& e = vdp_event_ring[s & (kVdpEventRingSize - 1)];
    e.seq = s;
    e.kind = static_cast<uint8_t>(s % 2 ? 1 : 3);
    e.addr = static_cast<uint16_t>(s);
  }
  // Kind 1: sequences 16389, 16391, 16393; the newest two are emitted.
  const std::string r = ask(R"({"id":1,"cmd":"vdp_events","kind":1,"count":2})");
  EXPECT_EQ(r, R"({"id":1,"ok":true,"seq_end":16394,"matches":3,"events":[)"
               R"({"seq":16391,"kind":1,"code":0,"reason":0,"vbl":0,"line":0,"addr":16391,"value":0,"inc":0,"len":0,"src":0},)"
               R"({"seq":16393,"kind":1,"code":0,"reason":0,"vbl":0,"line":0,"addr":16393,"value":0,"inc":0,"len":0,"src":0}],"emitted":2})");
  EXPECT_NE(ask(R"({"id":2,"cmd":"vdp_events","count":0})").find(R"("matches":5,)"), std::string::npos);
  vdp_seq_end = 0;
  EXPECT_EQ(ask(R"({"id":3,"cmd":"vdp_events"})"), R"({"id":3,"ok":true,"seq_end":0,"matches":0,"events":[],"emitted":0})");
}

TEST_F(CmdServer, Z80RamRange) {
  g_machine.bus.z80_ram[8191] = 0xAB;
  EXPECT_EQ(ask(R"({"id":1,"cmd":"read_z80_ram","addr":8191,"len":1})"), R"({"id":1,"ok":true,"addr":8191,"len":1,"data":"ab"})");
  EXPECT_EQ(ask(R"({"id":2,"cmd":"read_z80_ram","addr":8191,"len":2})"), R"({"id":2,"ok":false,"error":"addr/len out of Z80 RAM range"})");
  EXPECT_EQ(ask(R"({"id":3,"cmd":"read_z80_ram","addr":-1})"), R"({"id":3,"ok":false,"error":"addr/len out of Z80 RAM range"})");
}

TEST_F(CmdServer, DeferredAndPollResults) {
  CmdPollResult m{};
  send_raw("{\"id\":20,\"cmd\":\"run_frames\",\"count\":3}\n{\"id\":21,\"cmd\":\"run_frames\",\"count\":5}\n"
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
  EXPECT_EQ(m.run_frames, 5);
  EXPECT_EQ(m.set_input, 1);
  EXPECT_EQ(m.held_keys, 0xFF);
  EXPECT_EQ(m.release, 1);
  cmd_run_frames_done(5);
  EXPECT_EQ(read_lines(1)[0], R"({"id":21,"ok":true,"frames_run":5})");

  CmdPollResult k{};
  EXPECT_EQ(ask(R"({"id":26,"cmd":"set_input","keys":17})", &k), R"({"id":26,"ok":true})");
  EXPECT_EQ(k.held_keys, 17);
  CmdPollResult none{};
  ask(R"({"id":27,"cmd":"set_input"})", &none);
  EXPECT_EQ(none.set_input, 1);
  EXPECT_EQ(none.held_keys, 0);
}

TEST_F(CmdServer, OwnerReviewStepIsAnsweredAfterItsIterations) {
  g_cmd.owner_review = true;
  g_cmd.paused = true;
  EXPECT_TRUE(cmd_owner_review_holds());
  EXPECT_EQ(ask(R"({"id":1,"cmd":"owner_review","action":"step","frames":9})"),
            R"({"id":1,"ok":false,"error":"owner review action must be pause/play/step; step frames must be 1-8 offline"})");
  send_raw("{\"id\":2,\"cmd\":\"owner_review\",\"action\":\"step\",\"frames\":2}\n");
  EXPECT_TRUE(read_lines(1, nullptr, -1, 20).empty());
  EXPECT_FALSE(cmd_owner_review_holds());
  EXPECT_EQ(ask(R"({"id":3,"cmd":"owner_review","action":"play"})"),
            R"({"id":3,"ok":false,"error":"owner review step already pending"})");
  cmd_owner_review_end_iteration(10);
  cmd_owner_review_end_iteration(11);
  EXPECT_EQ(read_lines(1)[0], R"({"id":2,"ok":true,"owner_review":true,"paused":true,"frames_run":2,"current_frame":11})");
  EXPECT_TRUE(cmd_owner_review_holds());
  send_raw("{\"id\":4,\"cmd\":\"owner_review\",\"action\":\"step\"}\n{\"id\":5,\"cmd\":\"continue\"}\n");
  const auto lines = read_lines(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"({"id":4,"ok":false,"error":"owner review step cancelled by continue"})");
  EXPECT_EQ(lines[1], R"({"id":5,"ok":true})");
  EXPECT_FALSE(g_cmd.paused);
}

TEST_F(CmdServer, MalformedInputGetsErrorsAndServerStaysUsable) {
  struct Case {
    std::string request;
    const char* reply;
  };
  const Case cases[] = {
      {R"({"id":1,"cmd":"pin)", R"({"id":1,"ok":false,"error":"unknown command"})"},
      {R"({"id":2,"cmd":5})", R"({"id":2,"ok":false,"error":"missing cmd"})"},
      {R"({"id":3})", R"({"id":3,"ok":false,"error":"missing cmd"})"},
      {"{\"id\":4,", R"({"id":4,"ok":false,"error":"missing cmd"})"},
      {R"({"id":5,"cmd":"rdb_count"})", R"({"id":5,"ok":false,"error":"unknown command"})"},
      {R"({"id":6,"cmd":"nope"})", R"({"id":6,"ok":false,"error":"unknown command"})"},
      {std::string("\x01\x02\xff\xfe garbage \x7f"), R"({"id":0,"ok":false,"error":"missing cmd"})"},
      {R"({"id":99999999999,"cmd":"ping"})", R"({"id":2147483647,"ok":true,"frame":0})"},
      {R"({"id":8,"cmd":"ping"})" "\r", R"({"id":8,"ok":true,"frame":0})"},
      {R"({"id":9,"x":["cmd","ping"],"cmd":"quit"})", R"({"id":9,"ok":false,"error":"missing cmd"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.request), c.reply) << c.request;

  // Empty lines are ignored; a request split across segments is answered once its newline arrives.
  send_raw("\n\n{\"id\":10,\"cmd\":");
  EXPECT_TRUE(read_lines(1, nullptr, -1, 20).empty());
  send_raw("\"ping\"}\n");
  EXPECT_EQ(read_lines(1)[0], R"({"id":10,"ok":true,"frame":0})");

  // An over-long line is refused once and skipped up to its newline; the next request works.
  const std::string big(20000, 'x');
  send_raw(big);
  const auto err = read_lines(1);
  ASSERT_EQ(err.size(), 1u);
  EXPECT_EQ(err[0], R"({"id":0,"ok":false,"error":"request line too long"})");
  send_raw("\n{\"id\":11,\"cmd\":\"ping\"}\n");
  const auto after = read_lines(2);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0], R"({"id":11,"ok":true,"frame":0})");

  // Random bytes with newlines never stop the server.
  uint32_t seed = 12345;
  std::string noise;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245u + 12345u;
    noise.push_back(static_cast<char>(seed >> 24));
  }
  send_raw(noise + "\n");
  read_lines(1000, nullptr, -1, 60);  // drain whatever error replies come back
  pending_.clear();
  EXPECT_EQ(ask(R"({"id":12,"cmd":"ping"})"), R"({"id":12,"ok":true,"frame":0})");
}

TEST_F(CmdServer, SecondClientWaitsForTheFirst) {
  const int second = connect_to(port_);
  ASSERT_GE(second, 0);  // sits in the backlog
  const std::string hello = "{\"id\":1,\"cmd\":\"ping\"}\n";
  ASSERT_EQ(send(second, hello.data(), hello.size(), MSG_NOSIGNAL), (ssize_t)hello.size());
  EXPECT_TRUE(read_lines(1, nullptr, second, 20).empty());
  EXPECT_EQ(ask(R"({"id":2,"cmd":"ping"})"), R"({"id":2,"ok":true,"frame":0})");
  close(client_);
  client_ = -1;
  poll_once();  // sees the close
  EXPECT_LT(g_cmd.client_socket, 0);
  const auto lines = read_lines(1, nullptr, second);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], R"({"id":1,"ok":true,"frame":0})");
  client_ = second;
}

TEST(CmdJsonText, KeySearchAndEscapes) {
  EXPECT_EQ(json_text_int(R"({"a": :12.5})", "a", -1), 12);
  EXPECT_EQ(json_text_int(R"({"a":	1})", "a", -1), -1);  // a tab is not skipped
  EXPECT_EQ(json_text_int(R"({"a":true})", "a", -1), -1);
  EXPECT_EQ(json_text_int(R"({"a":-99999999999})", "a", 0), INT32_MIN);
  char out[4];
  ASSERT_NE(json_text_string(R"({"p":"abcdef"})", "p", out, sizeof out), nullptr);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(json_text_string(R"({"p":"ab)", "p", out, sizeof out), out);
  EXPECT_STREQ(out, "ab");
  EXPECT_EQ(json_text_hex("0XfFzz"), 0xFFu);
  char esc[16];
  json_text_escape("a\"b\\c\nd", esc, sizeof esc, 511);
  EXPECT_STREQ(esc, "a\\\"b\\\\cd");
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
  g_cmd.listen_socket = -1;
  EXPECT_FALSE(cmd_server_listen(port));  // the port is taken by the first listener
  EXPECT_LT(g_cmd.listen_socket, 0);
  g_cmd.listen_socket = first;
  cmd_server_close();
  g_cmd.enabled = false;
}

}  // namespace
