// Command server: socket polling, request framing, the dispatcher and the replies.
#include "diag/cmd_server.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "diag/cmd_handlers.h"
#include "diag/evidence.h"
#include "diag/json_text.h"
#include "platform/platform.h"

// Serves newline-terminated JSON requests from one client at a time. Each cmd_poll sends leftover
// reply bytes, looks at the watchpoints, receives what has arrived and passes every complete line
// to cmd_dispatch, which checks the name and hands it to cmd_handlers_run. Replies go back through
// cmd_send_line into a queue that the socket drains as it can. Any send may drop the client, so
// code that sends must look at client_socket again before touching the receive buffer. Replies to
// run_frames and owner-review steps are deferred: the frame loop triggers them through the
// functions at the end.
CmdServerState g_cmd = {false, false, false, -1, -1, -1, 0, 0, 0, {}, 0, false, 0, {}, kCmdIdleTimeoutMs, 0, false};

namespace {

// Borrowed pointer, not a copy: cmd_dispatch sets it on entry and resets it on every return, so
// the cmd_json_ readers are for use while a handler runs.
const char* g_current_line = "";
std::string g_send_queue;  // reply bytes the client has not taken yet
size_t g_send_done;        // bytes of the queue already sent

// A steady clock keeps the idle limit unaffected when the system time is changed.
uint64_t now_ms() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Handled names, compared in this order.
constexpr const char* kHandledNames[] = {"pause",
                                         "continue",
                                         "owner_review",
                                         "ping",
                                         "save_state",
                                         "load_state",
                                         "screenshot",
                                         "video_configure",
                                         "ws_set",
                                         "get_registers",
                                         "crash_trail",
                                         "read_memory",
                                         "write_memory",
                                         "read_ram",
                                         "vesko_history",
                                         "vblank_info",
                                         "frame_info",
                                         "frame_range",
                                         "watch",
                                         "unwatch",
                                         "run_frames",
                                         "set_input",
                                         "addr_history",
                                         "read_vram",
                                         "read_cram",
                                         "dump_vram",
                                         "audio_stats",
                                         "audio_delivery_dump",
                                         "audio_wav",
                                         "snd_dump",
                                         "io_log",
                                         "read_joypad_port",
                                         "frame_performance",
                                         "get_frame",
                                         "frame_timeseries",
                                         "z80_state",
                                         "read_z80_ram",
                                         "fm_state",
                                         "psg_state",
                                         "vdp_state",
                                         "vdp_events",
                                         "read_vsram",
                                         "dispatch_miss_info",
                                         "coverage_dump",
                                         "fm_trace",
                                         "memory_write_log",
                                         "quit"};
// Fails the build when a name is added or removed without updating the count, which the header
// also states.
static_assert(sizeof(kHandledNames) / sizeof(kHandledNames[0]) == 47);

void empty_buffer() {
  g_cmd.recv_fill = 0;
  g_cmd.recv_buf[0] = '\0';
  g_cmd.discarding = false;
  g_cmd.requests_held = false;  // no request is left to hold
}

// Does nothing without a client, so nested failures can call it again. Setting client_socket to -1
// is the signal callers up the stack test, and clearing the queue keeps one client's replies from
// reaching the next.
void drop_client(const char* why) {
  if (g_cmd.client_socket < 0) return;
  std::fprintf(stderr, "[cmd] %s\n", why);
  socket_close(g_cmd.client_socket);
  g_cmd.client_socket = -1;
  empty_buffer();
  g_send_queue.clear();
  g_send_done = 0;
}

// Sends what the socket takes now; never waits.
void flush_send_queue() {
  while (g_cmd.client_socket >= 0 && g_send_done < g_send_queue.size()) {
    const long n =
        socket_send_some(g_cmd.client_socket, g_send_queue.data() + g_send_done, g_send_queue.size() - g_send_done);
    if (n < 0) return drop_client("Client disconnected");
    // The socket takes nothing more now; the remainder stays queued for the next send or poll.
    if (n == 0) break;
    g_send_done += static_cast<size_t>(n);
  }
  if (g_send_done == g_send_queue.size()) {
    g_send_queue.clear();
    // Erasing shifts the unsent tail to the front, so it is put off until more than 65536 sent
    // bytes have piled up. Until then g_send_done just moves forward.
    g_send_done = 0;
  } else if (g_send_done > (1u << 16)) {
    g_send_queue.erase(0, g_send_done);
    g_send_done = 0;
  }
}

// Carriage return counts as blank, so lines ending in CR LF are accepted too.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A request line is one JSON object: '{' first and '}' last (blanks aside), no NUL inside. Anything else (an
// HTTP request line or header, stray text) means the peer does not speak this protocol.
bool is_object_line(const char* line, size_t len) {
  if (std::memchr(line, '\0', len)) return false;
  size_t a = 0, b = len;
  while (a < b && is_blank(line[a])) ++a;
  while (b > a && is_blank(line[b - 1])) --b;
  // The length test comes first because a line of blanks leaves a == b, where b - 1 would no
  // longer index the trimmed text. For "  {}" and a CR, a is 2 and b is 4, so the line passes.
  return b - a >= 2 && line[a] == '{' && line[b - 1] == '}';
}

// The first byte that is not blank or a newline already shows a non-JSON peer.
bool starts_like_object() {
  for (int32_t i = 0; i < g_cmd.recv_fill; ++i) {
    const char c = g_cmd.recv_buf[i];
    if (is_blank(c) || c == '\n') continue;
    return c == '{';
  }
  // Nothing but blanks so far proves nothing, so the peer gets the benefit of the doubt until more
  // arrives.
  return true;
}

// Folds one request's result into the poll's total: quit and release stick once set, frame counts
// add up (10 then 5 gives 15), and the last set_input wins.
void merge(CmdPollResult* into, const CmdPollResult& r) {
  if (r.quit) into->quit = 1;
  if (r.release) into->release = 1;
  if (r.run_frames > 0) into->run_frames += r.run_frames;  // each request's frames, one after the other
  if (r.set_input) {
    into->set_input = 1;
    into->held_keys = r.held_keys;
  }
}

// Idle means nothing sent and no reply of ours outstanding; only then, and only while another client waits to
// connect, does the idle limit count. A listening client stays as long as it is alone.
bool client_idle_too_long() {
  if (g_cmd.idle_timeout_ms == 0 || !g_cmd.run_frames_owed.empty() || g_cmd.pending_request_id >= 0) return false;
  // Both times come from now_ms, so the unsigned difference cannot wrap. The socket is asked about
  // a waiting client only after the cheap tests pass.
  if (now_ms() - g_cmd.last_activity_ms < g_cmd.idle_timeout_ms) return false;
  return socket_connection_waiting(g_cmd.listen_socket);
}

// Answers every complete line in the buffer.
void drain_lines(CmdPollResult* result) {
  for (;;) {
    // Tested before each line, so a command that sets the hold stops the loop right after its own
    // line is removed, and later requests stay in the buffer untouched.
    if (g_cmd.requests_held) return;
    char* nl = static_cast<char*>(std::memchr(g_cmd.recv_buf, '\n', static_cast<size_t>(g_cmd.recv_fill)));
    if (!nl) break;
    *nl = '\0';
    const int32_t len = static_cast<int32_t>(nl - g_cmd.recv_buf);
    if (g_cmd.discarding) {
      g_cmd.discarding = false;  // the tail of an over-long line
    } else if (len > 0) {
      if (!is_object_line(g_cmd.recv_buf, static_cast<size_t>(len)))
        return drop_client("Request is not a JSON object; client disconnected");
      merge(result, cmd_dispatch(g_cmd.recv_buf));
      // A failed send during the command may have dropped the client and emptied the buffer. Going
      // on would compute the remainder from a fill of 0 and make recv_fill negative.
      if (g_cmd.client_socket < 0) return;
      g_cmd.last_activity_ms = now_ms();  // the time the command ran is not the client's idleness
    }
    // The 1 is the newline itself: with 30 bytes held and the newline at index 19, 10 bytes move
    // to the front and are scanned next.
    const int32_t rest = g_cmd.recv_fill - len - 1;
    std::memmove(g_cmd.recv_buf, nl + 1, static_cast<size_t>(rest));
    g_cmd.recv_fill = rest;
    g_cmd.recv_buf[rest] = '\0';
  }
  // Looks at the unfinished remainder, so a foreign peer is dropped without waiting for its
  // newline. Skipped while discarding, since those bytes are the middle of a line and need not
  // begin with a brace.
  if (!g_cmd.discarding && !starts_like_object())
    return drop_client("Request is not a JSON object; client disconnected");
  // A full buffer without a newline can never complete: refuse the line once and skip to its end.
  if (g_cmd.discarding || g_cmd.recv_fill >= kCmdRecvBufferSize - 1) {
    if (g_cmd.recv_fill == 0) return;
    // The id is 0 because a line that never completed is not parsed. The discarding flag limits
    // this to one error per line, however many buffers the line fills.
    if (!g_cmd.discarding) cmd_reply_error(0, "request line too long");
    // Makes room for further reads while discarding stays set; the next newline ends the skip in
    // the loop above.
    g_cmd.recv_fill = 0;
    g_cmd.recv_buf[0] = '\0';
    g_cmd.discarding = true;
  }
}

}  // namespace

bool cmd_server_listen(int port) {
  if (!g_cmd.enabled) return false;
  // Port 0 passes on purpose: the system then picks a free port, which cmd_server_port reports.
  if (port < 0 || port > 65535) {
    std::fprintf(stderr, "[cmd] Port %d is outside 1-65535; command server off\n", port);
    return false;
  }
  g_cmd.run_frames_owed.clear();
  g_cmd.client_socket = -1;
  empty_buffer();
  // Filled in by socket_listen_loopback on failure; 1 selects the socket-creation message and
  // other values the bind message.
  int stage = 0;
  g_cmd.listen_socket = socket_listen_loopback(port, &stage);
  if (g_cmd.listen_socket < 0) {
    if (stage == 1)
      std::fprintf(stderr, "[cmd] Failed to create socket\n");
    else
      std::fprintf(stderr, "[cmd] Failed to bind port %d\n", port);
    return false;
  }
  cmd_handlers_reset();
  std::fprintf(stderr, "[cmd] Listening on 127.0.0.1:%d\n", port);
  return true;
}

int cmd_server_port() { return socket_local_port(g_cmd.listen_socket); }

void cmd_server_close() {
  socket_close(g_cmd.client_socket);
  socket_close(g_cmd.listen_socket);
  g_cmd.client_socket = -1;
  g_cmd.listen_socket = -1;
  empty_buffer();
  g_send_queue.clear();
  g_send_done = 0;
  const int misses = evidence_entry_count(kEvidenceDispatchMisses);
  if (misses > 0)
    std::fprintf(stderr, "[cmd] %d unique dispatch misses (this build, all sessions) in dispatch_misses.toml\n",
                 misses);
  std::fprintf(stderr, "[cmd] Shutdown\n");
}

CmdPollResult cmd_poll() {
  CmdPollResult result{};
  if (g_cmd.listen_socket < 0) return result;
  // A new client is accepted only when none is connected; others wait in the listener's backlog,
  // which is what the idle check looks at.
  if (g_cmd.client_socket < 0) {
    g_cmd.client_socket = socket_accept_nonblocking(g_cmd.listen_socket);
    if (g_cmd.client_socket < 0) return result;
    empty_buffer();
    g_send_queue.clear();
    g_send_done = 0;
    g_cmd.last_activity_ms = now_ms();
    std::fprintf(stderr, "[cmd] Client connected\n");
  }
  // Replies the socket could not take earlier go out before new requests are read. This call and
  // the watchpoint report can both drop the client, hence the test after each.
  flush_send_queue();
  if (g_cmd.client_socket < 0) return result;
  cmd_handlers_watchpoints();
  if (g_cmd.client_socket < 0) return result;
  // One byte is kept for the NUL, so at most 8191 are held. The buffer can be full here while
  // requests are held, and then nothing is read until lines are consumed.
  if (g_cmd.recv_fill < kCmdRecvBufferSize - 1) {
    const long n = socket_receive(g_cmd.client_socket, g_cmd.recv_buf + g_cmd.recv_fill,
                                  static_cast<size_t>(kCmdRecvBufferSize - 1 - g_cmd.recv_fill));
    // Zero means the peer closed the connection; a negative result is treated as nothing received,
    // and only then is the idle limit considered.
    if (n == 0) {
      drop_client("Client disconnected");
      return result;
    }
    if (n > 0) {
      g_cmd.recv_fill += static_cast<int32_t>(n);
      g_cmd.recv_buf[g_cmd.recv_fill] = '\0';
      g_cmd.last_activity_ms = now_ms();
    } else if (client_idle_too_long()) {
      drop_client("Client idle too long; disconnected");
      return result;
    }
  }
  // Runs even when no bytes arrived, because lines left behind by requests_held must be answered
  // once the hold is lifted.
  drain_lines(&result);
  return result;
}

const char* const* cmd_handled_names(size_t* count) {
  if (count) *count = sizeof(kHandledNames) / sizeof(kHandledNames[0]);
  return kHandledNames;
}

// Sends its own error for a missing or unknown name, so only listed names reach cmd_handlers_run.
// The id is read first so that those errors carry it, with 0 when the request has none.
CmdPollResult cmd_dispatch(const char* line) {
  CmdPollResult result{};
  g_current_line = line ? line : "";
  const int id = cmd_json_int("id", 0);
  char name[64];
  if (!cmd_json_string("cmd", name, sizeof name)) {
    cmd_reply_error(id, "missing cmd");
    g_current_line = "";
    return result;
  }
  bool handled = false;
  for (const char* known : kHandledNames) {
    // The whole name must match exactly, including case.
    if (std::strcmp(known, name) == 0) {
      handled = true;
      break;
    }
  }
  if (handled)
    cmd_handlers_run(name, id, &result);
  else
    cmd_reply_error(id, "unknown command");
  g_current_line = "";
  return result;
}

char* cmd_json_string(const char* key, char* out, size_t cap) {
  return json_text_string(g_current_line, key, out, cap);
}

int cmd_json_int(const char* key, int def) { return json_text_int(g_current_line, key, def); }

// On false the error reply has already been sent, so the caller should just return; another reply
// would answer the same id twice.
bool cmd_json_hex(int id, const char* key, uint64_t* out) {
  char text[32];
  char message[96];
  if (!cmd_json_string(key, text, sizeof text)) {
    std::snprintf(message, sizeof message, "missing %s", key);
  } else if (!json_text_hex_whole(text, out)) {
    char shown[32];
    // The client's text must be escaped here because cmd_reply_error puts its message into the
    // JSON as it stands.
    json_text_escape(text, shown, sizeof shown, 20);
    std::snprintf(message, sizeof message, "%s must be hexadecimal, not '%s'", key, shown);
  } else {
    return true;
  }
  cmd_reply_error(id, message);
  return false;
}

// The pointer is good only during the dispatch: drain_lines then shifts the buffer it points into.
const char* cmd_current_line() { return g_current_line; }

void cmd_send_line(const char* text, size_t len) {
  if (g_cmd.client_socket < 0) return;
  // Counts unsent bytes only, plus the newline. With 4194000 bytes waiting, a 304-byte line makes
  // 4194305, one over the limit, and the client is dropped instead of the queue growing without
  // bound.
  if (g_send_queue.size() - g_send_done + len + 1 > kCmdSendQueueLimit)
    return drop_client("Client is not reading its replies; disconnected");
  g_send_queue.append(text, len);
  g_send_queue.push_back('\n');
  flush_send_queue();
}

void cmd_reply_ok(int id) {
  char buf[64];
  // The longest id, -2147483648, makes 28 characters, so the text fits the buffer and needs no
  // clamp.
  const int n = std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true}", id);
  cmd_send_line(buf, static_cast<size_t>(n));
}

// The message is inserted unescaped: callers must pass text that is already valid inside a JSON
// string.
void cmd_reply_error(int id, const char* message) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, message);
  // snprintf returns the length it wanted, not what it wrote. Without the clamp a long message
  // would make cmd_send_line read past the end of buf.
  if (n >= static_cast<int>(sizeof buf)) n = static_cast<int>(sizeof buf) - 1;
  cmd_send_line(buf, static_cast<size_t>(n));
}

// A null or empty reason gives the bare "failed" text. The reason and the path are escaped, as
// either may hold quotes or backslashes; cmd is inserted as given.
void cmd_reply_file_op(int id, const char* cmd, const char* path, bool ok, const char* reason) {
  if (!ok) {
    char msg[320];
    if (reason && *reason) {
      char escaped[256];
      json_text_escape(reason, escaped, sizeof escaped, sizeof escaped - 1);
      std::snprintf(msg, sizeof msg, "%s failed: %s", cmd, escaped);
    } else
      std::snprintf(msg, sizeof msg, "%s failed", cmd);
    cmd_reply_error(id, msg);
    return;
  }
  char escaped[512];
  json_text_escape(path, escaped, sizeof escaped, 511);
  char buf[768];
  int n = std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"cmd\":\"%s\",\"path\":\"%s\"}", id, cmd, escaped);
  if (n >= static_cast<int>(sizeof buf)) n = static_cast<int>(sizeof buf) - 1;
  cmd_send_line(buf, static_cast<size_t>(n));
}

// Formats twice: first to measure, then into the string itself, so there is no fixed limit on the
// length. An empty result or a format error appends nothing.
void cmd_strbuf_printf(CmdStrBuf* buf, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
  // real pass.
  va_copy(copy, args);
  const int need = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (need > 0) {
    if (buf->text.capacity() < 4096) buf->text.reserve(4096);
    const size_t old = buf->text.size();
    // The extra byte holds the NUL that vsnprintf writes, and the later resize cuts it off again.
    // Appending 255 with "%d" needs 3 characters, grows the text by 4 and then leaves 3.
    buf->text.resize(old + static_cast<size_t>(need) + 1);
    std::vsnprintf(buf->text.data() + old, static_cast<size_t>(need) + 1, fmt, args);
    buf->text.resize(old + static_cast<size_t>(need));
  }
  va_end(args);
}

// Appends a complete JSON string, quotes included, high digit first: the bytes A5 0F become
// "a50f". A count of 0 gives just the two quotes.
void cmd_hex_encode(CmdStrBuf* buf, const uint8_t* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  buf->text.reserve(buf->text.size() + 2 * count + 5);
  buf->text.push_back('"');
  for (size_t i = 0; i < count; ++i) {
    buf->text.push_back(kDigits[bytes[i] >> 4]);
    buf->text.push_back(kDigits[bytes[i] & 15]);
  }
  buf->text.push_back('"');
}

// A pending step lifts the hold although paused stays set, so ticks run until
// cmd_owner_review_end_iteration has counted the steps down to 0.
bool cmd_owner_review_holds() { return g_cmd.owner_review && g_cmd.paused && g_cmd.step_pending == 0; }

void cmd_run_frames_done() {
  if (g_cmd.run_frames_owed.empty()) return;
  for (const CmdRunFrames& r : g_cmd.run_frames_owed) {
    char buf[96];
    const int n = std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"frames_run\":%d}", r.id, r.count);
    cmd_send_line(buf, static_cast<size_t>(n));
  }
  g_cmd.run_frames_owed.clear();
  // The client was waiting for these frames, so its idle time starts again from the replies.
  g_cmd.last_activity_ms = now_ms();
}

// Gives every owed request an error and empties the list, so that cmd_run_frames_done cannot
// answer the same ids later.
void cmd_run_frames_not_run() {
  for (const CmdRunFrames& r : g_cmd.run_frames_owed) cmd_reply_error(r.id, kCmdRunFramesPaused);
  g_cmd.run_frames_owed.clear();
}

void cmd_owner_review_end_iteration(uint32_t frame_counter) {
  if (!g_cmd.owner_review) return;
  // Updated before the early returns, so the mirror also follows the game while it plays unpaused.
  g_cmd.current_frame = frame_counter;
  if (!g_cmd.paused || g_cmd.step_pending == 0) return;
  // The zero test above must come first, since the unsigned counter would wrap. A step of 3 goes
  // 3, 2, 1, 0 over three iterations, and only the last goes on to reply with frames_run 3.
  if (--g_cmd.step_pending != 0) return;
  const uint32_t requested = g_cmd.step_requested;
  g_cmd.step_requested = 0;
  if (requested != 0 && g_cmd.pending_request_id >= 0) {
    char buf[192];
    const int n = std::snprintf(buf, sizeof buf,
                                "{\"id\":%d,\"ok\":true,\"owner_review\":true,\"paused\":true,\"frames_run\":%u,"
                                "\"current_frame\":%u}",
                                g_cmd.pending_request_id, requested, g_cmd.current_frame);
    cmd_send_line(buf, static_cast<size_t>(n));
    // Marks the reply as given, so it is not sent twice and the idle limit can apply to this
    // client again.
    g_cmd.pending_request_id = -1;
    g_cmd.last_activity_ms = now_ms();
  }
}
