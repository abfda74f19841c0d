// JSON command server on the loopback interface: the state start-up and the frame loop touch.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kCmdRecvBufferSize = 8192;  // at most 8191 bytes of text and a NUL
constexpr int kCmdDefaultPort = 4378;
constexpr uint32_t kCmdIdleTimeoutMs = 60000;
constexpr size_t kCmdSendQueueLimit = 4u << 20;  // replies a client has not read yet; beyond it the client is dropped

struct CmdRunFrames {
  int32_t id;
  int32_t count;
};

struct CmdServerState {
  bool enabled;       // owner review or "debug.ini"
  bool owner_review;  // GENESIS_OWNER_REVIEW is "1"
  bool paused;
  int listen_socket;           // -1 when none
  int client_socket;           // -1 when none
  int32_t pending_request_id;  // owner-review step reply id, -1 none
  uint32_t current_frame;
  uint32_t step_pending;  // owner-review iterations still to run
  uint32_t step_requested;
  // The run_frames requests owed a reply, in the order made: each is answered with its own count once the
  // frames of all have run.
  std::vector<CmdRunFrames> run_frames_owed;
  uint32_t last_capture_frame;  // frame number of the latest captured tick, 0 before any
  bool discarding;              // an over-long line is being skipped up to its newline
  int32_t recv_fill;
  char recv_buf[kCmdRecvBufferSize];
  uint32_t idle_timeout_ms;   // a client that sends nothing this long is dropped while another waits to connect
  uint64_t last_activity_ms;  // monotonic time of the connect, the last bytes received or the last reply to them
  // A save waits for a point the game can be continued from: the requests after it wait in the buffer and are
  // answered after it, in order.
  bool requests_held;
};
extern CmdServerState g_cmd;

struct CmdPollResult {
  uint8_t quit;
  int32_t run_frames;
  uint8_t set_input;
  uint8_t release;
  uint8_t held_keys;  // port 1 pad-word order: Up 01 Down 02 Left 04 Right 08 B 10 C 20 A 40 Start 80
};

// Opens the listening socket on 127.0.0.1:port when the server is enabled; false when it failed or the port
// lies outside 1-65535 (0 picks an ephemeral port, for tests).
bool cmd_server_listen(int port);
// The port the listener is bound to (the ephemeral one for port 0), -1 when closed.
int cmd_server_port();
// Closes the sockets and prints the shutdown line.
void cmd_server_close();
// Accepts a client, reads what has arrived and answers every complete request line.
CmdPollResult cmd_poll();
// The 47 command names the dispatcher handles, in the order it compares them.
const char* const* cmd_handled_names(size_t* count);
// Answers one request line (NUL-terminated, newline removed).
CmdPollResult cmd_dispatch(const char* line);

// Key reads on the line being dispatched.
char* cmd_json_string(const char* key, char* out, size_t cap);
int cmd_json_int(const char* key, int def);
// A hexadecimal string value of key (as json_text_hex_whole reads it). When it is absent or malformed the error
// is replied ("missing addr", "addr must be hexadecimal, not 'ZZ'") and the result is false.
bool cmd_json_hex(int id, const char* key, uint64_t* out);

// Replies: JSON text plus "\n" queued for the client without blocking; dropped when none is connected. A
// client whose unread replies pass kCmdSendQueueLimit is disconnected.
void cmd_send_line(const char* text, size_t len);
void cmd_reply_ok(int id);
void cmd_reply_error(int id, const char* message);
// {"id":n,"ok":true,"cmd":cmd,"path":path}, or the error "<cmd> failed", with ": <reason>" when one is given.
void cmd_reply_file_op(int id, const char* cmd, const char* path, bool ok, const char* reason = nullptr);

struct CmdStrBuf {
  std::string text;
};
void cmd_strbuf_printf(CmdStrBuf* buf, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void cmd_hex_encode(CmdStrBuf* buf, const uint8_t* bytes, size_t count);

// Frame-loop duties.
// After each guest tick (frame number of that tick).
void cmd_history_capture(uint32_t frame);
// After the iteration's tick while the server is open: an FM trace counts the frame and ends at its limit.
void cmd_fm_trace_frame();
// True when owner review holds the game: run no tick this iteration.
bool cmd_owner_review_holds();
constexpr const char* kCmdRunFramesPaused =
    "run_frames refused: the run is paused by owner review (use owner_review step or play)";
// After the extra ticks of run_frames: sends the deferred replies, in the order asked.
void cmd_run_frames_done();
// The iteration ran no tick (owner review holds the game): the owed run_frames replies say so.
void cmd_run_frames_not_run();
// End of an iteration: owner-review frame mirror and step accounting.
void cmd_owner_review_end_iteration(uint32_t frame_counter);
