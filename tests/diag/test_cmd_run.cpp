// The command server inside a running game: owner-review step, run_frames and quit end the run cleanly.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/hang_guard.h"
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
  // One reply line; "<no reply>" once the server has closed the connection.
  std::string read() {
    for (;;) {
      const size_t nl = pending.find('\n');
      if (nl != std::string::npos) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return line;
      }
      char buf[65536];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return "<no reply>";
      pending.append(buf, static_cast<size_t>(n));
    }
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

// A game started in owner review (paused) with its user directory at dir and its server on port. Its standard
// error comes through a pipe: the server's "Listening" line says when it can be reached, with no waiting on the
// clock; once that is read, a thread drains the rest so that the game never blocks on a full pipe.
struct Game {
  pid_t pid = -1;
  int err = -1;
  std::thread drain;
  std::string rest;  // standard error after the "Listening" line; read once wait() has returned

  // True once the server listens; false (the child reaped) when the game ended or its port was taken.
  bool start(const std::string& dir, int port) {
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test process that dies takes its game with it
      if (getppid() != parent || chdir(dir.c_str()) != 0) _exit(126);
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("GENESIS_OWNER_REVIEW", "1", 1);
      setenv("GENESIS_USER_DIR", dir.c_str(), 1);
      const std::string p = std::to_string(port);
      dup2(fds[1], 2);
      execl(TRELVANE_EXE, TRELVANE_EXE, "--port", p.c_str(), TRELVANE_CART, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    err = fds[0];
    if (pid < 0) return false;
    const std::string listening = "[cmd] Listening on 127.0.0.1:" + std::to_string(port) + "\n";
    std::string text;
    char c;
    while (text.find(listening) == std::string::npos) {
      const ssize_t n = ::read(err, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {  // the game ended before its server listened
        end();
        return false;
      }
      text.push_back(c);
    }
    drain = std::thread([fd = err, out = &rest] {
      char buf[4096];
      for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0 && errno != EINTR) break;
        if (n > 0) out->append(buf, static_cast<size_t>(n));
      }
    });
    return true;
  }
  // The child's exit code once it ended by itself (-1 when it did not exit normally).
  int wait() {
    if (pid <= 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    if (drain.joinable()) drain.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void end() {
    if (pid > 0) kill(pid, SIGKILL);
    if (pid > 0) wait();
    if (err >= 0) close(err);
    err = -1;
  }
  ~Game() { end(); }
};

int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// A game whose server listens and a client of it; -1 when none opened. A port another process took between
// free_port and the game's bind is tried again with a new one.
int start_game(const std::string& dir, Game* game) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int port = free_port();
    if (game->start(dir, port)) return connect_to(port);
  }
  return -1;
}

// Five ticks, write_memory of each (address, hex digits) in turn, `after` ticks more and quit, over the client fd
// (closed after); the game's exit code.
int write_memory_session(int fd, Game* game, const std::vector<std::pair<std::string, std::string>>& writes,
                         int after) {
  Line c{fd, {}};
  int id = 0;
  const auto step = [&c, &id](int frames) {
    const std::string n = std::to_string(frames);
    const std::string reply =
        c.ask(R"({"id":)" + std::to_string(++id) + R"(,"cmd":"owner_review","action":"step","frames":)" + n + "}");
    EXPECT_NE(reply.find(R"("frames_run":)" + n + ","), std::string::npos) << reply;
  };
  step(5);
  for (const auto& write : writes) {
    const std::string n = std::to_string(++id);
    EXPECT_EQ(c.ask(R"({"id":)" + n + R"(,"cmd":"write_memory","addr":")" + write.first + R"(","hex":")" +
                    write.second + R"("})"),
              R"({"id":)" + n + R"(,"ok":true,"bytes_written":)" + std::to_string(write.second.size() / 2) + "}");
  }
  step(after);
  const std::string n = std::to_string(++id);
  EXPECT_EQ(c.ask(R"({"id":)" + n + R"(,"cmd":"quit"})"), R"({"id":)" + n + R"(,"ok":true})");
  close(fd);
  return game->wait();
}

TEST(CmdServerRun, OwnerReviewStepRunFramesAndQuit) {
  const HangGuard guard;  // a game that never answers or never ends fails the program instead of hanging it
  const std::string dir = make_temp_dir();
  Game game;
  const int fd = start_game(dir, &game);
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
  EXPECT_EQ(game.wait(), 0);
  std::system(("rm -rf '" + dir + "'").c_str());
}

// A session that changed the machine through write_memory records the change: its report still replays equal.
TEST(CmdServerRun, WriteMemoryIsInTheReportAndTheReplayMatches) {
  const HangGuard guard;  // a game that never answers or never ends fails the program instead of hanging it
  const std::string dir = make_temp_dir();
  Game game;
  const int fd = start_game(dir, &game);
  ASSERT_GE(fd, 0) << "server did not open";
  // The VBlank counter and a byte of Z80 RAM: both change what every later tick computes.
  ASSERT_EQ(write_memory_session(fd, &game, {{"FFFFA0", "00AB0000"}, {"A01F00", "5A"}}, 8), 0);

  const std::string report = dir + "/logs/Kravlin-feedback.replay";
  const std::string text = read_file_text(report);
  EXPECT_NE(text.find("\nL\nS "), std::string::npos) << text;
  const ProcessResult r = run_process(std::string(TRELVANE_SOURCE_DIR) + "/tools/replay_diagnostic/replay_diagnostic",
                                      {report, TRELVANE_CART, TRELVANE_EXE}, {}, dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("[feedback-replay] all 13 recorded executions matched\n"), std::string::npos) << r.err;
  std::system(("rm -rf '" + dir + "'").c_str());
}

// A link at the name the machine change is recorded under (dangling or naming a file elsewhere) is said on one
// line and left alone: recording stops there, the report keeps what came before, and the game goes on.
TEST(CmdServerRun, ALinkAtTheCommandStateNameStopsRecordingAndIsLeftAlone) {
  const HangGuard guard;
  for (const bool dangling : {true, false}) {
    const std::string what = dangling ? "dangling link" : "link to a file";
    const std::string dir = make_temp_dir(), user = dir + "/user", outside = dir + "/outside", nowhere = dir + "/nowhere";
    Game game;
    const int fd = start_game(user, &game);
    ASSERT_GE(fd, 0) << "server did not open";
    const std::string at = user + "/replay-command-state.bin", target = dangling ? nowhere : outside;
    write_file_text(outside, "mine\n");
    ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << what;
    ASSERT_EQ(write_memory_session(fd, &game, {{"FFFFA0", "00AB0000"}}, 3), 0) << what;
    EXPECT_NE(game.rest.find("[feedback-replay] " + at + ": not a regular file; not recording\n"), std::string::npos)
        << what << ": " << game.rest;
    EXPECT_EQ(read_file_text(outside), "mine\n") << what;
    EXPECT_NE(access(nowhere.c_str(), F_OK), 0) << what;
    EXPECT_EQ(read_link_text(at), target) << what;
    // The report ends with the ticks before the change: no state of it, no end line.
    const std::string text = read_file_text(user + "/logs/Kravlin-feedback.replay");
    EXPECT_NE(text.find("\nH 5 "), std::string::npos) << what << ": " << text;
    EXPECT_EQ(text.find("\nL\n"), std::string::npos) << what << ": " << text;
    EXPECT_EQ(text.find("\nE "), std::string::npos) << what << ": " << text;
    std::system(("rm -rf '" + dir + "'").c_str());
  }
}

}  // namespace
