// The command server inside a running game: owner-review step, run_frames and quit end the run cleanly.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/run_process.h"

namespace {

int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

struct Line {
  int fd;
  std::string pending;
  // One reply line, waiting at most about 5 s.
  std::string read() {
    for (int i = 0; i < 500; ++i) {
      const size_t nl = pending.find('\n');
      if (nl != std::string::npos) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return line;
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) {
        char buf[65536];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        pending.append(buf, static_cast<size_t>(n));
      }
    }
    return "<no reply>";
  }
  std::string ask(const std::string& request) {
    ask_raw(request);
    return read();
  }
  void ask_raw(const std::string& request) {
    const std::string l = request + "\n";
    send(fd, l.data(), l.size(), MSG_NOSIGNAL);
  }
};

// Starts the game in owner review (paused) with its user directory at dir, the server on port; the child's pid.
pid_t spawn_game(const std::string& dir, int port) {
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("GENESIS_OWNER_REVIEW", "1", 1);
    setenv("GENESIS_USER_DIR", dir.c_str(), 1);
    const std::string p = std::to_string(port);
    freopen("/dev/null", "w", stderr);
    execl(TRELVANE_EXE, TRELVANE_EXE, "--port", p.c_str(), TRELVANE_CART, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// A client of the server on port, or -1 when it did not open (the game ended first, or a minute went by).
int connect_game(int port, pid_t pid) {
  int fd = -1;
  for (int i = 0; i < 3000 && fd < 0 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      fd = -1;
      usleep(20000);
    }
  }
  return fd;
}

// The game started as spawn_game does and a client of its server; -1 (the child killed) when it did not open.
int start_game(const std::string& dir, int port, pid_t* pid) {
  *pid = spawn_game(dir, port);
  const int fd = *pid < 0 ? -1 : connect_game(port, *pid);
  if (fd < 0 && *pid > 0) {
    kill(*pid, SIGKILL);
    waitpid(*pid, nullptr, 0);
  }
  return fd;
}

// The child's exit code once it ended by itself (-1 when it had to be killed after about a minute).
int wait_game(pid_t pid) {
  int status = -1;
  for (int i = 0; i < 6000; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    status = -1;
    usleep(10000);
  }
  if (status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CmdServerRun, OwnerReviewStepRunFramesAndQuit) {
  const int port = free_port();
  const std::string dir = make_temp_dir();
  pid_t pid = -1;
  const int fd = start_game(dir, port, &pid);
  ASSERT_GE(fd, 0) << "server did not open";
  Line c{fd, {}};
  EXPECT_EQ(c.ask(R"({"id":1,"cmd":"ping"})"), R"({"id":1,"ok":true,"frame":0})");
  // Paused from the start: the step runs exactly three ticks.
  EXPECT_EQ(c.ask(R"({"id":2,"cmd":"owner_review","action":"step","frames":3})"),
            R"({"id":2,"ok":true,"owner_review":true,"paused":true,"frames_run":3,"current_frame":3})");
  EXPECT_EQ(c.ask(R"({"id":3,"cmd":"ping"})"), R"({"id":3,"ok":true,"frame":2})");
  // While paused, run_frames is answered with a refusal and runs nothing.
  EXPECT_EQ(
      c.ask("{\"id\":4,\"cmd\":\"run_frames\",\"count\":5}\n{\"id\":5,\"cmd\":\"ping\"}"),
      R"j({"id":4,"ok":false,"error":"run_frames refused: the run is paused by owner review (use owner_review step or play)"})j");
  EXPECT_EQ(c.read(), R"({"id":5,"ok":true,"frame":2})");
  EXPECT_EQ(c.ask(R"({"id":6,"cmd":"continue"})"), R"({"id":6,"ok":true})");
  EXPECT_EQ(c.ask(R"({"id":7,"cmd":"run_frames","count":20})"), R"({"id":7,"ok":true,"frames_run":20})");
  // The VBlank counter's low byte changes every frame: its watchpoint reports while frames run.
  EXPECT_EQ(c.ask(R"({"id":9,"cmd":"watch","addr":"0xFFFFA3"})"), R"({"id":9,"ok":true,"slot":0,"addr":"0xFFA3"})");
  c.ask_raw(R"({"id":10,"cmd":"run_frames","count":3})");
  int watch_lines = 0;
  std::string line;
  for (int i = 0; i < 50 && (line = c.read()).find("\"id\":10") == std::string::npos; ++i) {
    ASSERT_EQ(line.rfind(R"({"watchpoint":{"addr":"0xFFA3","old":)", 0), 0u) << line;
    ++watch_lines;
  }
  EXPECT_EQ(line, R"({"id":10,"ok":true,"frames_run":3})");
  EXPECT_GE(watch_lines, 1);
  c.ask_raw(R"({"id":11,"cmd":"unwatch","addr":"0xFFFFA3"})");
  while ((line = c.read()).find("\"id\":11") == std::string::npos && line != "<no reply>") {}
  EXPECT_EQ(line, R"({"id":11,"ok":true,"cleared":"0xFFA3"})");
  const std::string info = c.ask(R"({"id":12,"cmd":"frame_info"})");
  EXPECT_EQ(info.rfind(R"({"id":12,"ok":true,"current_frame":)", 0), 0u) << info;
  const std::string frame = c.ask(R"({"id":13,"cmd":"get_frame","frame":10,"include":"wram"})");
  EXPECT_EQ(frame.rfind(R"({"id":13,"ok":true,"frame":10,"verify_pass":-1,"m68k":{"D":[)", 0), 0u)
      << frame.substr(0, 200);
  EXPECT_NE(frame.find(R"(,"wram":")"), std::string::npos);
  EXPECT_EQ(c.ask(R"({"id":8,"cmd":"quit"})"), R"({"id":8,"ok":true})");
  close(fd);
  EXPECT_EQ(wait_game(pid), 0);
  std::system(("rm -rf '" + dir + "'").c_str());
}

// A session that changed the machine through write_memory records the change: its report still replays equal.
TEST(CmdServerRun, WriteMemoryIsInTheReportAndTheReplayMatches) {
  const int port = free_port();
  const std::string dir = make_temp_dir();
  pid_t pid = -1;
  const int fd = start_game(dir, port, &pid);
  ASSERT_GE(fd, 0) << "server did not open";
  Line c{fd, {}};
  EXPECT_NE(c.ask(R"({"id":1,"cmd":"owner_review","action":"step","frames":5})").find(R"("frames_run":5)"),
            std::string::npos);
  // The VBlank counter and a byte of Z80 RAM: both change what every later tick computes.
  EXPECT_EQ(c.ask(R"({"id":2,"cmd":"write_memory","addr":"FFFFA0","hex":"00AB0000"})"),
            R"({"id":2,"ok":true,"bytes_written":4})");
  EXPECT_EQ(c.ask(R"({"id":3,"cmd":"write_memory","addr":"A01F00","hex":"5A"})"),
            R"({"id":3,"ok":true,"bytes_written":1})");
  EXPECT_NE(c.ask(R"({"id":4,"cmd":"owner_review","action":"step","frames":8})").find(R"("frames_run":8)"),
            std::string::npos);
  EXPECT_EQ(c.ask(R"({"id":5,"cmd":"quit"})"), R"({"id":5,"ok":true})");
  close(fd);
  ASSERT_EQ(wait_game(pid), 0);

  const std::string report = dir + "/logs/Kravlin-feedback.replay";
  const std::string text = read_file_text(report);
  EXPECT_NE(text.find("\nL\nS "), std::string::npos) << text;
  const ProcessResult r = run_process(std::string(TRELVANE_SOURCE_DIR) + "/tools/replay_diagnostic/replay_diagnostic",
                                      {report, TRELVANE_CART, TRELVANE_EXE}, {}, dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("[feedback-replay] all 13 recorded executions matched\n"), std::string::npos) << r.err;
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
