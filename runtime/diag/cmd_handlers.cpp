// Command handlers: execution control, files, logs and read-only views of the machine.
#include "diag/cmd_handlers.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/base.h"
#include "core/core.h"
#include "diag/cmd_files.h"
#include "diag/cmd_history.h"
#include "diag/diag_hooks.h"
#include "diag/json_text.h"
#include "diag/mem_write_log.h"
#include "diag/replay.h"
#include "platform/platform.h"
#include "sound/sound.h"
#include "video/video.h"

namespace {

// Carries out one request of the command server. The dispatcher at the end offers the name to the
// history commands first, then picks a handler, which reads its arguments from the current request
// line and sends a JSON reply. Some replies come later: a review step, a frame run and a state
// save or load leave their id behind for whoever finishes the work. Effects that belong to the
// frame loop, such as frames to run, held keys and quitting, are passed back in CmdPollResult,
// while pause and step state is shared through g_cmd.
constexpr int kMaxReadSize = 4096;

// Here n is the result of snprintf, the length the whole text needed, which can exceed what was
// stored: with a 96-byte buffer and n = 120, the 95 stored characters are sent. A negative n means
// formatting failed, and nothing is sent.
void send_text(const char* buf, int n, size_t cap) {
  if (n < 0) return;
  if (static_cast<size_t>(n) >= cap) n = static_cast<int>(cap) - 1;  // fixed buffers cut long replies
  cmd_send_line(buf, static_cast<size_t>(n));
}

void send_strbuf(const CmdStrBuf& b) { cmd_send_line(b.text.data(), b.text.size()); }

// "addr" as hexadecimal text (low 32 bits); false, with the error replied, when absent or malformed.
bool read_addr(int id, uint32_t* addr) {
  uint64_t v = 0;
  if (!cmd_json_hex(id, "addr", &v)) return false;
  *addr = static_cast<uint32_t>(v);
  return true;
}

void handle_ping(int id) {
  char buf[96];
  send_text(buf, std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"frame\":%u}", id, g_cmd.last_capture_frame),
            sizeof buf);
}

void handle_continue(int id) {
  // A step still waiting is answered with an error before its id is dropped, or its client would
  // wait for a reply that no longer has an id. The value -1 marks that no step is waiting.
  if (g_cmd.pending_request_id >= 0) {
    cmd_reply_error(g_cmd.pending_request_id, "owner review step cancelled by continue");
    g_cmd.pending_request_id = -1;
  }
  // owner_review refuses every action while step_pending is nonzero, so the counters must be
  // cleared together with the pause.
  g_cmd.step_pending = 0;
  g_cmd.step_requested = 0;
  g_cmd.paused = false;
  cmd_reply_ok(id);
}

// "frames": one digit 1-8 followed by blanks and then the end, a comma or a closing brace; 1 when absent.
int owner_review_frames() {
  // Searches the raw request text instead of parsing it. The result 0 means the key is there but
  // its value is not acceptable, which differs from the default of 1 for an absent key.
  const char* line = cmd_current_line();
  const char* p = std::strstr(line, "\"frames\"");
  if (!p) return 1;
  p += 8;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == ':') ++p;
  if (*p < '1' || *p > '8') return 0;
  const int n = *p - '0';
  ++p;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  // The character after the digit decides: "3}" gives 3, while "12" leaves a 2 and "3.5" leaves a
  // point, so both give 0 and the step is refused.
  return (*p == '\0' || *p == ',' || *p == '}') ? n : 0;
}

void handle_owner_review(int id) {
  char action[16] = "";
  if (!cmd_json_string("action", action, sizeof action)) action[0] = '\0';
  const int frames = owner_review_frames();
  if (!g_cmd.owner_review) return cmd_reply_error(id, "owner review requires GENESIS_OWNER_REVIEW=1");
  // pending_request_id has room for one id, so while a step is outstanding even pause and play are
  // refused; only continue ends it early.
  if (g_cmd.step_pending != 0) return cmd_reply_error(id, "owner review step already pending");
  char buf[192];
  if (std::strcmp(action, "pause") == 0 || std::strcmp(action, "play") == 0) {
    // The second letter tells the two words apart: "pause" has an a there, "play" has an l.
    g_cmd.paused = action[1] == 'a';
    send_text(buf,
              std::snprintf(buf, sizeof buf,
                            "{\"id\":%d,\"ok\":true,\"owner_review\":true,\"paused\":%s,"
                            "\"current_frame\":%u}",
                            id, g_cmd.paused ? "true" : "false", g_cmd.current_frame),
              sizeof buf);
    return;
  }
  if (std::strcmp(action, "step") == 0 && frames >= 1) {
    // No reply is sent on this path. The id is kept in pending_request_id so that the step can be
    // answered once it is done, and paused is set so that a step asked for during play also holds
    // the run.
    g_cmd.step_pending = static_cast<uint32_t>(frames);
    g_cmd.step_requested = static_cast<uint32_t>(frames);
    g_cmd.paused = true;
    g_cmd.pending_request_id = id;
    return;
  }
  cmd_reply_error(id, "owner review action must be pause/play/step; step frames must be 1-8 offline");
}

void handle_run_frames(int id, CmdPollResult* result) {
  const char* v = json_text_value(cmd_current_line(), "count");
  // Only a value that starts like a number is converted; a string, an absent key or any other
  // value counts as 0 and fails the range check below.
  const bool numeric = v && (*v == '-' || (*v >= '0' && *v <= '9'));
  const int count = numeric ? cmd_json_int("count", 0) : 0;
  if (count < 1 || count > 36000) return cmd_reply_error(id, "count must be 1-36000");
  // The paused loop runs no tick, so the frames would never run: say so instead of leaving the client waiting.
  if (cmd_owner_review_holds()) return cmd_reply_error(id, kCmdRunFramesPaused);
  // The loop gets the count through result, while the owed list keeps the id with it for the later
  // reply. Nothing is answered here, and several runs can be owed at once.
  result->run_frames = count;
  g_cmd.run_frames_owed.push_back({id, count});
}

// A string is off, release or a hexadecimal mask; a bare number is taken as an integer mask. off
// and release set only the release flag and leave set_input alone, so they are not the same
// request as holding an empty mask.
void handle_set_input(int id, CmdPollResult* result) {
  const char* v = json_text_value(cmd_current_line(), "keys");
  char text[32];
  if (cmd_json_string("keys", text, sizeof text)) {
    if (std::strcmp(text, "off") == 0 || std::strcmp(text, "release") == 0) {
      result->release = 1;
    } else {
      uint64_t keys = 0;
      if (!json_text_hex_whole(text, &keys)) return cmd_reply_error(id, "keys must be hexadecimal, off or release");
      result->set_input = 1;
      // Only the low byte is kept, one bit for each key: "1FF" holds the same keys as "FF".
      result->held_keys = static_cast<uint8_t>(keys & 0xFF);
    }
  } else {
    result->set_input = 1;
    // The detour through unsigned gives negative numbers a defined mask: -1 becomes $FF. A value
    // that is neither string nor number, or an absent key, holds no keys at all.
    result->held_keys = (v && (*v == '-' || (*v >= '0' && *v <= '9')))
                            ? static_cast<uint8_t>(static_cast<unsigned>(cmd_json_int("keys", 0)) & 0xFF)
                            : 0;
  }
  cmd_reply_ok(id);
}

// "path" (default when absent or not a string) whole in path (cap bytes), resolved inside the client folder; false
// when refused (why, when given, says why). A name longer than the field is refused with one line naming the
// command, never cut to another.
bool client_path(const char* cmd, const char* fallback, char* path, size_t cap, std::string* full,
                 std::string* why = nullptr) {
  // The value is a piece of the request line, so a buffer one byte longer than the line takes it
  // whole. The length limit is then applied by path_copy_whole alone, which refuses a long name
  // where a small buffer here could have cut it.
  std::vector<char> value(std::strlen(cmd_current_line()) + 1);
  const std::string given = cmd_json_string("path", value.data(), value.size()) ? value.data() : fallback;
  const std::string tag = std::string("[cmd] ") + cmd + ":";
  if (!path_copy_whole(tag.c_str(), given, path, cap)) {
    if (why) *why = text_printf("a path longer than %zu characters", cap - 1);
    return false;
  }
  if (cmd_files_resolve(path, full)) return true;
  if (why) *why = "not a path inside the client folder";
  return false;
}

void handle_screenshot(int id) {
  char path[256];
  std::string full;
  bool ok = client_path("screenshot", "tcp_screenshot.png", path, sizeof path, &full);
  if (ok) {
    std::string png;
    // The image is encoded in memory first, and the file is touched only when that succeeded, so a
    // failed encoding leaves an earlier screenshot as it was.
    ok = present_png_bytes(&png, g_frame.pixels, g_frame.width, g_frame.height, g_frame.stride) &&
         cmd_files_write(full, png.data(), png.size());
  }
  cmd_reply_file_op(id, "screenshot", path, ok);
}

// The reply of a save that may wait for the first tick end the game can be continued from, or of a load, which
// is answered once the loaded state's first frame has run; a failure carries its reason.
struct StateReply {
  int id;
  const char* cmd;
  std::string path;  // as the client named it
  bool holds;        // a save that waits, holding the requests after it
};

// Completion callback of a state save or load. It owns the StateReply and frees it, so it must run
// exactly once for each request. Only ok == 1 counts as success; for any other value the reason is
// fetched from the diag hooks at that moment.
void state_reply(void* user, const char*, int ok) {
  const StateReply* r = static_cast<StateReply*>(user);
  // The requests held behind a waiting save are let go here whether the save succeeded or failed;
  // otherwise a failed save would block them for good.
  if (r->holds) g_cmd.requests_held = false;
  cmd_reply_file_op(r->id, r->cmd, r->path.c_str(), ok == 1, ok == 1 ? nullptr : g_diag_hooks.state_file_error());
  delete r;
}

void handle_state_file(int id, const char* cmd, int (*operation)(const char*, void (*)(void*, const char*, int), void*)) {
  char path[256];
  std::string full, why;
  if (!client_path(cmd, "tcp_save.bin", path, sizeof path, &full, &why))
    return cmd_reply_file_op(id, cmd, path, false, why.c_str());
  // From here the reply belongs to state_reply, which may run and free it before operation
  // returns. That is why it is touched afterwards only for kDiagStateSaveWaiting, the result that
  // means the callback is still to come.
  StateReply* reply = new StateReply{id, cmd, path, false};
  if (operation(full.c_str(), state_reply, reply) == kDiagStateSaveWaiting) reply->holds = g_cmd.requests_held = true;
}

// Serves both read_ram and read_memory. The address wraps inside the chosen space instead of being
// refused: a read_ram of 2 bytes at $FFFF returns offsets $FFFF and 0. The reply shows the masked
// address, so $FF1234 comes back as 0x1234 for work RAM.
void handle_read(int id, bool work_ram) {
  uint32_t addr = 0;
  if (!read_addr(id, &addr)) return;
  const int size = cmd_json_int("size", 16);
  if (size < 1 || size > kMaxReadSize) return cmd_reply_error(id, "size must be 1-4096");
  // Each byte takes two digits, so the largest read needs 8192 characters; the other 256 hold the
  // JSON around them. Raising kMaxReadSize enlarges this stack buffer, and the error text above
  // names the limit too.
  char buf[2 * kMaxReadSize + 256];
  int n = work_ram ? std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%04X\",\"size\":%d,\"hex\":\"",
                                   id, addr & 0xFFFFu, size)
                   : std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%06X\",\"size\":%d,\"hex\":\"",
                                   id, addr & 0xFFFFFFu, size);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < size; ++i) {
    const uint8_t b = work_ram ? g_work_ram[(addr + static_cast<uint32_t>(i)) & 0xFFFFu]
                               : m68k_peek8((addr + static_cast<uint32_t>(i)) & 0xFFFFFFu);
    // High digit first: $3F is stored as 3 and then F. No terminator is written here; the closing
    // snprintf adds it.
    buf[n++] = kDigits[b >> 4];
    buf[n++] = kDigits[b & 15];
  }
  n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "\"}");
  cmd_send_line(buf, static_cast<size_t>(n));
}

void handle_get_registers(int id) {
  const CpuState& c = g_cpu;
  char buf[1024];
  // The flags are sent both packed in SR and one by one. With SR = $2704, bit 2 gives Z = 1, bit
  // 13 gives S = 1, bits 8 to 10 give imask = 7, and C, V, N and X are 0.
  const unsigned sr = c.sr;
  send_text(
      buf,
      std::snprintf(buf, sizeof buf,
                    "{\"id\":%d,\"ok\":true,\"D0\":%u,\"D1\":%u,\"D2\":%u,\"D3\":%u,\"D4\":%u,\"D5\":%u,\"D6\":%u,"
                    "\"D7\":%u,\"A0\":%u,\"A1\":%u,\"A2\":%u,\"A3\":%u,\"A4\":%u,\"A5\":%u,\"A6\":%u,\"A7\":%u,"
                    "\"PC\":%u,\"SR\":%u,\"USP\":%u,\"C\":%d,\"V\":%d,\"Z\":%d,\"N\":%d,\"X\":%d,\"S\":%d,"
                    "\"imask\":%d}",
                    id, c.d[0], c.d[1], c.d[2], c.d[3], c.d[4], c.d[5], c.d[6], c.d[7], c.a[0], c.a[1], c.a[2], c.a[3],
                    c.a[4], c.a[5], c.a[6], c.a[7], c.pc, sr, c.usp, sr & 1, (sr >> 1) & 1, (sr >> 2) & 1,
                    (sr >> 3) & 1, (sr >> 4) & 1, (sr >> 13) & 1, (sr >> 8) & 7),
      sizeof buf);
}

void handle_read_vram(int id) {
  // The address stays 64 bits wide until it has been checked. Cut to 32 bits first, as read_addr
  // does, $100000000 would turn into 0 and pass.
  uint64_t wide = 0;
  if (!cmd_json_hex(id, "addr", &wide)) return;
  const int size = cmd_json_int("size", 32);
  if (size < 1 || size > kMaxReadSize) return cmd_reply_error(id, "size must be 1-4096");
  // The size is compared with the room left: at $FFF0 there are 16 bytes, so size 16 passes and 17
  // is refused.
  if (wide > 0x10000u || static_cast<uint64_t>(size) > 0x10000u - wide)  // no sum that could wrap
    return cmd_reply_error(id, "addr+size exceeds 64KB VRAM");
  const uint32_t addr = static_cast<uint32_t>(wide);
  char buf[2 * kMaxReadSize + 256];
  int n = std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%04X\",\"size\":%d,\"hex\":\"", id, addr,
                        size);
  for (int i = 0; i < size; ++i)
    n += std::snprintf(buf + n, 3, "%02X", g_machine.vdp.vram[addr + static_cast<uint32_t>(i)]);
  n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "\"}");
  cmd_send_line(buf, static_cast<size_t>(n));
}

void handle_read_cram(int id) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"entries\":64,\"hex\":\"", id);
  // Each entry is sent as its raw 16-bit word in four digits, so the 64 entries take 256
  // characters of the 512.
  for (int i = 0; i < 64; ++i) n += std::snprintf(buf + n, 5, "%04X", static_cast<unsigned>(g_machine.vdp.cram[i]));
  n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), "\"}");
  cmd_send_line(buf, static_cast<size_t>(n));
}

void handle_read_vsram(int id) {
  CmdStrBuf b;
  cmd_strbuf_printf(&b, "{\"id\":%d,\"ok\":true,\"vsram\":[", id);
  for (int i = 0; i < 64; ++i)
    cmd_strbuf_printf(&b, "%s%u", i ? "," : "", i < 40 ? static_cast<unsigned>(g_machine.vdp.vsram[i]) : 0u);
  cmd_strbuf_printf(&b, "]}");
  send_strbuf(b);
}

void handle_dump_vram(int id) {
  char path[256];
  std::string full;
  // Resolving comes first but its result is judged later, so a bad range is reported ahead of a
  // refused path. Folders named in the path may therefore exist even when the range is refused.
  const bool inside = client_path("dump_vram", "vram_dump.bin", path, sizeof path, &full);
  const int offset = cmd_json_int("offset", 0);
  const int size = cmd_json_int("size", 65536);
  // The sum is formed in 64 bits because two large int values could overflow. An offset of 65536
  // with size 0 passes and writes an empty file.
  if (offset < 0 || size < 0 || static_cast<int64_t>(offset) + size > 65536)
    return cmd_reply_error(id, "offset+size exceeds 64KB VRAM");
  if (!inside || !cmd_files_write(full, g_machine.vdp.vram + offset, static_cast<size_t>(size)))
    return cmd_reply_error(id, "cannot open file");
  char escaped[200];
  json_text_escape(path, escaped, sizeof escaped, 199);
  char buf[256];
  send_text(buf,
            std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"offset\":%d,\"size\":%d}", id,
                          escaped, offset, size),
            sizeof buf);
}

void handle_vdp_events(int id) {
  int count = cmd_json_int("count", 256);
  if (count < 1) count = 1;
  if (count > static_cast<int>(kVdpEventRingSize)) count = static_cast<int>(kVdpEventRingSize);
  const unsigned kind = static_cast<unsigned>(cmd_json_int("kind", 0));
  const uint32_t seq_end = g_vdp_side.seq_end;
  // Once more events than the ring holds have been recorded, the older ones are overwritten, so
  // the scan starts one ring length before seq_end, or at 0 while the ring is not yet full.
  const uint32_t first = seq_end > kVdpEventRingSize ? seq_end - kVdpEventRingSize : 0;
  auto matches = [kind](uint32_t seq) {
    // Masking finds the slot of a sequence number only while kVdpEventRingSize is a power of two.
    const VdpEvent& e = g_vdp_side.events[seq & (kVdpEventRingSize - 1)];
    // The stored number must equal the one asked for, which skips slots that hold some other
    // event. A kind of 0 matches every kind.
    return e.seq == seq && (kind == 0 || e.kind == kind);
  };
  uint32_t total = 0;
  for (uint32_t s = first; s < seq_end; ++s) total += matches(s) ? 1 : 0;
  // The newest matches win: with 300 matches and a count of 256, the 44 oldest are skipped. This
  // needs the total first, hence two passes, and the events still go out oldest first. The reply
  // gives the total as matches and the number sent as emitted.
  uint32_t skip = total > static_cast<uint32_t>(count) ? total - static_cast<uint32_t>(count) : 0;
  CmdStrBuf b;
  cmd_strbuf_printf(&b, "{\"id\":%d,\"ok\":true,\"seq_end\":%u,\"matches\":%u,\"events\":[", id, seq_end, total);
  int emitted = 0;
  for (uint32_t s = first; s < seq_end; ++s) {
    if (!matches(s)) continue;
    if (skip > 0) {
      --skip;
      continue;
    }
    const VdpEvent& e = g_vdp_side.events[s & (kVdpEventRingSize - 1)];
    cmd_strbuf_printf(&b,
                      "%s{\"seq\":%u,\"kind\":%u,\"code\":%u,\"reason\":%u,\"vbl\":%u,\"line\":%u,\"addr\":%u,"
                      "\"value\":%u,\"inc\":%u,\"len\":%u,\"src\":%u}",
                      emitted ? "," : "", e.seq, unsigned{e.kind}, unsigned{e.code}, unsigned{e.reason},
                      unsigned{e.vbl}, unsigned{e.line}, unsigned{e.addr}, unsigned{e.value}, unsigned{e.inc},
                      unsigned{e.len}, e.src);
    ++emitted;
  }
  cmd_strbuf_printf(&b, "],\"emitted\":%d}", emitted);
  send_strbuf(b);
}

void handle_vblank_info(int id) {
  char buf[256];
  send_text(
      buf,
      std::snprintf(buf, sizeof buf,
                    "{\"id\":%d,\"ok\":true,\"cycle_accum\":%u,\"threshold\":%u,\"imask\":%d,\"frame_count\":%llu}", id,
                    g_sched.slice_cycles, g_sched.event_target, (g_cpu.sr >> 8) & 7,
                    static_cast<unsigned long long>(g_sched.frame_counter)),
      sizeof buf);
}

void handle_read_z80_ram(int id) {
  // Unlike the other memory reads, this one takes addr as a number, not as hexadecimal text, and
  // does not wrap: a range past the end is refused. A len of 0 is accepted.
  const int addr = cmd_json_int("addr", 0);
  const int len = cmd_json_int("len", 16);
  if (addr < 0 || len < 0 || static_cast<long long>(addr) + len > static_cast<long long>(kZ80RamSize))
    return cmd_reply_error(id, "addr/len out of Z80 RAM range");
  CmdStrBuf b;
  cmd_strbuf_printf(&b, "{\"id\":%d,\"ok\":true,\"addr\":%d,\"len\":%d,\"data\":", id, addr, len);
  cmd_hex_encode(&b, g_machine.bus.z80_ram + addr, static_cast<size_t>(len));
  cmd_strbuf_printf(&b, "}");
  send_strbuf(b);
}

void handle_io_log(int id) {
  // Without "enable" the default of -1 makes this a plain query. Zero or more is stored as the new
  // trace setting and restarts the line count, even when the setting stays the same.
  const int enable = cmd_json_int("enable", -1);
  if (enable >= 0) {
    g_bus_io_trace = static_cast<uint32_t>(enable);
    g_bus_io_trace_lines = 0;
  }
  char buf[128];
  send_text(buf,
            std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"logged\":%d}", id,
                          static_cast<int>(g_bus_io_trace), static_cast<int>(g_bus_io_trace_lines)),
            sizeof buf);
}

void handle_dispatch_miss_info(int id) {
  const FloorMissInfo info = floor_miss_info();
  CmdStrBuf b;
  cmd_strbuf_printf(&b,
                    "{\"id\":%d,\"ok\":true,\"count\":%u,\"unique_count\":%d,\"last_addr\":%u,\"last_frame\":%llu,"
                    "\"unique\":[",
                    id, static_cast<unsigned>(info.miss_count), info.printed_count, info.last_miss,
                    static_cast<unsigned long long>(info.last_miss_frame));
  // The list may be null; the reply then carries an empty array while unique_count still gives the
  // recorded number.
  for (int i = 0; i < info.printed_count && info.printed; ++i)
    cmd_strbuf_printf(&b, "%s%u", i ? "," : "", info.printed[i]);
  cmd_strbuf_printf(&b, "]}");
  send_strbuf(b);
}

void handle_audio_stats(int id) {
  const AudioDeliveryStats& s = g_audio_delivery_stats;
  // SDL never hands out device id 0 for an opened device, so 0 means no device is open and the
  // queue is reported as empty without asking SDL.
  const unsigned queued = g_audio_device.device_id ? SDL_GetQueuedAudioSize(g_audio_device.device_id) : 0;
  char buf[768];
  send_text(
      buf,
      std::snprintf(buf, sizeof buf,
                    "{\"id\":%d,\"ok\":true,\"last_fm_frames\":%zu,\"last_psg_frames\":%zu,\"total_fm_frames\":%zu,"
                    "\"total_psg_frames\":%zu,\"total_flushes\":%u,\"dropped_flushes\":%u,"
                    "\"turbo_dropped_flushes\":%u,\"underrun_flushes\":%u,\"min_queued_bytes\":%u,"
                    "\"queued_bytes\":%u,\"wav_active\":%d}",
                    id, static_cast<size_t>(s.last_fm_frames), static_cast<size_t>(s.last_psg_frames),
                    static_cast<size_t>(s.total_fm_frames), static_cast<size_t>(s.total_psg_frames), s.flushes,
                    s.dropped, s.turbo_dropped, s.underrun_flushes, s.min_queued, queued, audio_wav_active() ? 1 : 0),
      sizeof buf);
}

void handle_audio_delivery_dump(int id) {
  char path[260];
  std::string full;
  std::string text;
  // The three steps stop at the first failure, so no file is written unless the path was accepted
  // and the text was built. The client gets the same error for all three.
  if (!client_path("audio_delivery_dump", "audio_delivery_ring.txt", path, sizeof path, &full) ||
      !audio_delivery_rings_text(&text) || !cmd_files_write(full, text.data(), text.size()))
    return cmd_reply_error(id, "cannot open dump file");
  char escaped[256];
  json_text_escape(path, escaped, sizeof escaped, 255);
  char buf[320];
  send_text(buf, std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"path\":\"%s\"}", id, escaped), sizeof buf);
}

void handle_audio_wav(int id) {
  char action[32] = "";
  if (!cmd_json_string("action", action, sizeof action))
    return cmd_reply_error(id, "missing action (start/stop/status)");
  if (std::strcmp(action, "start") == 0) {
    char path[256];
    std::string full;
    if (!client_path("audio_wav", "audio_capture.wav", path, sizeof path, &full))
      return cmd_reply_error(id, "cannot open wav file");
    // A running capture is ended only after the new path has been accepted, so a refused path
    // leaves it going. If the new file then fails to open, the old capture has already ended.
    if (audio_wav_active()) audio_wav_stop();
    if (audio_wav_start(full.c_str()) == -1) return cmd_reply_error(id, "cannot open wav file");
    return cmd_reply_ok(id);
  }
  if (std::strcmp(action, "stop") == 0) {
    audio_wav_stop();
    return cmd_reply_ok(id);
  }
  if (std::strcmp(action, "status") == 0) {
    char buf[128];
    send_text(buf,
              std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"active\":%d}", id, audio_wav_active() ? 1 : 0),
              sizeof buf);
    return;
  }
  cmd_reply_error(id, "action must be start/stop/status");
}

// Writes go straight to work RAM, Z80 RAM or the memory map: no cycles, no watchdog, no memory-write log.
void handle_write_memory(int id) {
  uint32_t base = 0;
  if (!read_addr(id, &base)) return;
  // Being static, the buffer stays off the stack, but it also makes the handler unfit for two
  // calls at once. With the terminator it holds 8191 digits, so at most 4095 whole bytes fit in
  // one request.
  static char hex[8192];
  if (!cmd_json_string("hex", hex, sizeof hex)) return cmd_reply_error(id, "missing hex data");
  uint64_t whole = 0;
  const size_t length = std::strlen(hex);
  // Every byte is checked before any is written: a bad pair changes nothing.
  for (size_t k = 0; k < length; k += 2) {
    // An odd number of digits leaves the last pair without its second digit: "123" passes for 12
    // and is refused at the 3.
    const char pair[3] = {hex[k], k + 1 < length ? hex[k + 1] : '\0', '\0'};
    if (k + 1 >= length || !json_text_hex_whole(pair, &whole))
      return cmd_reply_error(id, "hex data must be pairs of hexadecimal digits");
  }
  const size_t pairs = length / 2;
  for (size_t k = 0; k < pairs; ++k) {
    const char pair[3] = {hex[2 * k], hex[2 * k + 1], '\0'};
    const uint8_t value = static_cast<uint8_t>(json_text_hex(pair));
    // The address wraps at 24 bits, so a block that runs past $FFFFFF goes on at 0.
    const uint32_t a = (base + static_cast<uint32_t>(k)) & 0xFFFFFFu;
    // Z80 RAM needs its own branch because bus_write8 stores only into work RAM when no flat
    // buffer is set. The mask turns $A01FFF into offset $1FFF, the last byte of the window.
    if (a >= 0xFF0000u)
      g_work_ram[a & 0xFFFF] = value;
    else if (a >= 0xA00000u && a <= 0xA01FFFu)
      g_machine.bus.z80_ram[a & 0x1FFF] = value;
    else
      bus_write8(a, value);
  }
  // The feedback report carries the change, so that its replay still matches.
  if (pairs != 0) replay_note_machine_change();
  char buf[128];
  send_text(buf,
            std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"bytes_written\":%d}", id, static_cast<int>(pairs)),
            sizeof buf);
}

// Port 1 as the game reads it, both TH phases, with the port's latch and protocol state put back.
void handle_read_joypad_port(int id) {
  BusBlock& bus = g_machine.bus;
  const uint8_t latch = bus.io_data[0], count = bus.pad_th_count[0], prev = bus.pad_prev_th[0];
  auto read_port = []() -> uint8_t {
    const BusBlock& bus = g_machine.bus;
    // Cartridge SRAM can be mapped over the port's address. A 68000 read would then see the SRAM,
    // so that case is read through the CPU's own peek; otherwise the port is the low byte of the
    // word at $A10002.
    const bool sram_over = bus.sram_present && (bus.sram_enabled || bus.sram_always) && 0xA10003u >= bus.sram_start &&
                           0xA10003u <= bus.sram_end;
    return sram_over ? m68k_peek8(0xA10003u) : static_cast<uint8_t>(bus_peek16(0xA10002u) & 0xFF);
  };
  bus_write8(0xA10003u, 0x00);
  const uint8_t phase0 = read_port();
  bus_write8(0xA10003u, 0x40);
  const uint8_t phase1 = read_port();
  bus.io_data[0] = latch;
  bus.pad_th_count[0] = count;
  bus.pad_prev_th[0] = prev;
  // Bits 4 and 5 of the first phase move up to 6 and 7, and the second phase fills bits 0 to 5.
  // Lines read 0 when pressed: phases $13 and $7F combine to $40 | $3F = $7F, which inverted gives
  // buttons $80.
  const uint8_t combined = static_cast<uint8_t>(((phase0 & 0xF0) << 2 | (phase1 & 0x3F)) & 0xFF);
  char buf[256];
  send_text(buf,
            std::snprintf(
                buf, sizeof buf,
                "{\"id\":%d,\"ok\":true,\"phase0_raw\":\"0x%02X\",\"phase1_raw\":\"0x%02X\",\"combined\":\"0x%02X\","
                "\"buttons\":\"0x%02X\",\"F604_held\":\"0x%02X\",\"F605_press\":\"0x%02X\"}",
                id, phase0, phase1, combined, combined ^ 0xFF, g_work_ram[0xF604], g_work_ram[0xF605]),
            sizeof buf);
}

// No part of this build records block-entry trails or per-phase frame timings, so both lists stay empty.
void handle_crash_trail(int id) {
  char buf[96];
  send_text(buf, std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"total\":0,\"blocks\":[]}", id), sizeof buf);
}

void handle_frame_performance(int id) {
  char buf[256];
  send_text(
      buf,
      std::snprintf(buf, sizeof buf,
                    "{\"id\":%d,\"ok\":true,\"columns\":[\"frame\",\"input_us\",\"machine_us\",\"chips_us\","
                    "\"bookkeeping_us\",\"device_us\",\"persistence_us\",\"present_us\",\"vblank_us\"],\"rows\":[]}",
                    id),
      sizeof buf);
}

void handle_ws_set(int id) {
  // An absent "on" counts as on, and any nonzero number becomes 1. Only the request is stored
  // here; the reply repeats it and does not tell whether the picture has changed.
  const int on = cmd_json_int("on", 1) != 0 ? 1 : 0;
  g_present_widescreen.requested = on;
  char buf[96];
  send_text(buf, std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"ws_user_on\":%d}", id, on), sizeof buf);
}

// Creates no files: it notes on stderr that the traces are not built in, and the reply only joins
// the client's prefix to three fixed names.
void handle_snd_dump(int id) {
  char prefix[160] = "";
  if (!cmd_json_string("prefix", prefix, sizeof prefix)) prefix[0] = '\0';
  char escaped[320];
  json_text_escape(prefix, escaped, sizeof escaped, 300);
  std::fputs("[CHIP] trace not compiled in (build with GEN_DEV_TRACE=ON)\n", stderr);
  std::fputs("[SND] trace not compiled in (build with GEN_DEV_TRACE=ON)\n", stderr);
  std::fputs("[SND] z80 dump not compiled in (build with GEN_DEV_TRACE=ON)\n", stderr);
  char buf[1024];
  send_text(buf,
            std::snprintf(buf, sizeof buf,
                          "{\"id\":%d,\"ok\":true,\"chip_ring\":\"%schip_ring.txt\",\"snd_ring\":\"%ssnd_ring.txt\","
                          "\"z80_ram\":\"%sz80_ram.bin\"}",
                          id, escaped, escaped, escaped),
            sizeof buf);
}

// FM trace: the file keeps only its header (no part of this build writes trace lines).
struct FmTrace {
  bool active;
  std::FILE* file;
  int32_t max_frames;
  int32_t frames;
  uint64_t start_frame;
} g_fm_trace;

// The frame count is left in place because the stop and end messages, and a later status query,
// still print it. Calling this with no file open is harmless.
void fm_trace_close() {
  if (g_fm_trace.file) std::fclose(g_fm_trace.file);
  g_fm_trace.file = nullptr;
  g_fm_trace.active = false;
}

void handle_fm_trace(int id) {
  char action[16];
  char buf[320];
  if (!cmd_json_string("action", action, sizeof action)) {
    // A request without an action is a status query; its reply carries no "ok" field.
    return send_text(buf,
                     std::snprintf(buf, sizeof buf, "{\"id\":%d,\"active\":%s,\"frames\":%d}", id,
                                   g_fm_trace.active ? "true" : "false", g_fm_trace.frames),
                     sizeof buf);
  }
  if (std::strcmp(action, "off") == 0) {
    fm_trace_close();
    std::fprintf(stderr, "[FM-TRACE] Stopped (%d frames)\n", g_fm_trace.frames);
    return cmd_reply_ok(id);
  }
  if (std::strcmp(action, "on") != 0) return cmd_reply_error(id, "action must be on or off");
  int frames = cmd_json_int("frames", 300);
  // Zero and negative counts fall back to 300, so a running trace always has a limit that ends it.
  if (frames <= 0) frames = 300;
  // A trace already running writes to the same file name, so it is closed before the file is
  // opened again with "w", which empties it.
  fm_trace_close();
  std::string full;
  // The close above left the file null, so a refused path and a failed open both end in the error
  // below.
  if (cmd_files_resolve("fm_trace_native.log", &full)) g_fm_trace.file = open_regular_file(full.c_str(), "w");
  if (!g_fm_trace.file) return cmd_reply_error(id, "failed to open trace file");
  std::fputs("# frame master_cycle address value a7 ret0 ret1 ret2 ret3\n", g_fm_trace.file);
  g_fm_trace.active = true;
  g_fm_trace.max_frames = frames;
  g_fm_trace.frames = 0;
  g_fm_trace.start_frame = g_cmd.last_capture_frame;
  send_text(
      buf,
      std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"max_frames\":%d,\"start_frame\":%llu}",
                    id, "fm_trace_native.log", frames, static_cast<unsigned long long>(g_fm_trace.start_frame)),
      sizeof buf);
  std::fprintf(stderr, "[FM-TRACE] Started: %s (%d frames)\n", full.c_str(), frames);
}

}  // namespace

// Counts one frame of a running trace and closes it on reaching the limit: with a limit of 300,
// the 300th call does so. Without a running trace it does nothing.
void cmd_fm_trace_frame() {
  if (!g_fm_trace.active) return;
  ++g_fm_trace.frames;
  if (g_fm_trace.max_frames > 0 && g_fm_trace.frames >= g_fm_trace.max_frames) {
    fm_trace_close();
    std::fprintf(stderr, "[FM-TRACE] Captured %d frames\n", g_fm_trace.frames);
  }
}

// Clears the watchpoints only; a running FM trace and the pause and step state in g_cmd are left
// as they are.
void cmd_handlers_reset() { cmd_history_clear_watchpoints(); }

void cmd_handlers_watchpoints() { cmd_history_report_watchpoints(); }

void cmd_handlers_run(const char* name, int id, CmdPollResult* result) {
  auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
  // The history commands go first, so a name they handle never reaches the list below, and adding
  // one there can hide a handler here.
  if (cmd_history_run(name, id)) return;
  if (is("pause"))
    return cmd_reply_error(id,
                           "pause is disabled by policy; query the always-on rings (frame_timeseries / get_frame "
                           "/ rdb_*) for the window of interest. If the ring is too small, enlarge it.");
  if (is("continue")) return handle_continue(id);
  if (is("owner_review")) return handle_owner_review(id);
  if (is("ping")) return handle_ping(id);
  if (is("screenshot")) return handle_screenshot(id);
  // The save and load functions come from the hook table and are called without a null check, so
  // the table must be filled before requests are served.
  if (is("save_state")) return handle_state_file(id, "save_state", g_diag_hooks.state_file_save);
  if (is("load_state")) return handle_state_file(id, "load_state", g_diag_hooks.state_file_load);
  if (is("video_configure")) return cmd_reply_error(id, "invalid custom video mode or window dimensions");
  if (is("get_registers")) return handle_get_registers(id);
  if (is("read_memory")) return handle_read(id, false);
  if (is("read_ram")) return handle_read(id, true);
  if (is("run_frames")) return handle_run_frames(id, result);
  if (is("set_input")) return handle_set_input(id, result);
  if (is("read_vram")) return handle_read_vram(id);
  if (is("read_cram")) return handle_read_cram(id);
  if (is("dump_vram")) return handle_dump_vram(id);
  if (is("audio_stats")) return handle_audio_stats(id);
  if (is("audio_delivery_dump")) return handle_audio_delivery_dump(id);
  if (is("audio_wav")) return handle_audio_wav(id);
  if (is("io_log")) return handle_io_log(id);
  if (is("fm_state") || is("psg_state"))
    return cmd_reply_error(id, "chip-state snapshot is dev/oracle-only (not on the own backend)");
  if (is("read_vsram")) return handle_read_vsram(id);
  if (is("vdp_events")) return handle_vdp_events(id);
  if (is("vblank_info")) return handle_vblank_info(id);
  if (is("read_z80_ram")) return handle_read_z80_ram(id);
  if (is("dispatch_miss_info")) return handle_dispatch_miss_info(id);
  if (is("coverage_dump")) return cmd_reply_error(id, "coverage_dump only available in interpreter mode");
  if (is("write_memory")) return handle_write_memory(id);
  if (is("read_joypad_port")) return handle_read_joypad_port(id);
  if (is("crash_trail")) return handle_crash_trail(id);
  if (is("frame_performance")) return handle_frame_performance(id);
  if (is("ws_set")) return handle_ws_set(id);
  if (is("snd_dump")) return handle_snd_dump(id);
  if (is("fm_trace")) return handle_fm_trace(id);
  if (is("memory_write_log")) return cmd_memory_write_log(id);
  if (is("quit")) {
    // Quitting is only flagged here; the caller acts on it after this returns, by which time the
    // reply has been handed over.
    result->quit = 1;
    return cmd_reply_ok(id);
  }
  // A name that matched nothing is still answered, so a client that waits for a reply to each
  // request does not hang.
  cmd_reply_error(id, "command not available in this build");
}
