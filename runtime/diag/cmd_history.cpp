// Frame history: every tick captured into a static ring while the server is open; queries read it, never pause.
#include "diag/cmd_history.h"

#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "diag/cmd_handlers.h"
#include "diag/json_text.h"

namespace {

// Copies 68000, Z80, VDP and work RAM state into a static ring and answers JSON queries from it.
// cmd_history_capture fills the slot at frame modulo kHistoryFrames, then moves g_count; frame
// queries reach slots through available(), which refuses frames outside the window or overwritten.
// cmd_history_run picks a handler by name, and the handler reads its arguments from the current
// request. z80_state and vdp_state bypass the ring and use the capture's snapshot functions on the
// live machine. Watchpoints are separate: they compare live work RAM with the values kept in
// g_watch.
struct FrameHistorySlot {
  uint32_t frame;
  uint32_t d[8], a[8], usp, pc;
  uint16_t sr;
  uint8_t flag_c, flag_v, flag_z, flag_n, flag_x, flag_s, imask;
  Z80Snapshot z80;
  VdpSnapshot vdp;
  uint8_t fm[1024];
  // Number of valid bytes in fm; capture sets it to 0, so bytes left from an older frame stay out
  // of the replies.
  uint16_t fm_len;
  uint8_t psg[256];
  uint16_t psg_len;
  uint8_t wram[65536];
  uint8_t game_data[256];  // filled by nothing in this build: reported as zeros
  // Capture stores -1 here, and replies print it as a signed number.
  int32_t verify_pass;
};

// A frame lives at index frame % kHistoryFrames, so a capture overwrites the one kHistoryFrames
// earlier. Static storage because each slot carries full copies of work RAM and video memory, far
// too much for a stack.
FrameHistorySlot g_ring[kHistoryFrames];
uint32_t g_count;  // latest frame + 1, 0 before any capture
WatchpointSlot g_watch[kWatchpointSlots];

// Returns the slot of a frame, or null if the ring does not hold it. With 600 slots and g_count at
// 1000, frames 400 to 999 pass the range checks and 399 is refused. The pointer refers into the
// ring, so it is good only until that slot is captured again.
const FrameHistorySlot* available(int64_t frame) {
  if (g_count == 0 || frame < 0 || frame >= g_count) return nullptr;
  if (g_count > kHistoryFrames && frame < static_cast<int64_t>(g_count - kHistoryFrames)) return nullptr;
  const FrameHistorySlot& s = g_ring[frame % kHistoryFrames];
  // The range alone does not prove that the frame was captured: numbers may have been skipped, or
  // the ring emptied by cmd_history_forget. The slot's own tag settles it.
  return s.frame == frame ? &s : nullptr;
}

// Fields of the game-data block (all zero in this build; the layout is the report's).
struct GameData {
  uint32_t version, internal_frame;
  uint8_t game_mode, vblank_flag, joy_held, joy_press, routine, status, angle, obj_id;
  uint16_t scroll_x, x, y;
  int16_t xvel, yvel, inertia;
};

// Decodes the block at fixed offsets. 16-bit fields are low byte first, so bytes 34 12 give
// 0x1234, and the speeds are then reinterpreted as signed, so FF FF gives -1. The two 32-bit
// fields are copied in host byte order.
GameData game_data(const FrameHistorySlot& s) {
  const uint8_t* g = s.game_data;
  auto u16 = [g](int at) { return static_cast<uint16_t>(g[at] | g[at + 1] << 8); };
  GameData d{};
  std::memcpy(&d.version, g, 4);
  d.game_mode = g[4];
  d.vblank_flag = g[5];
  d.joy_held = g[6];
  d.joy_press = g[7];
  d.scroll_x = u16(8);
  d.x = u16(10);
  d.y = u16(12);
  d.xvel = static_cast<int16_t>(u16(14));
  d.yvel = static_cast<int16_t>(u16(16));
  d.inertia = static_cast<int16_t>(u16(18));
  d.routine = g[20];
  d.status = g[21];
  d.angle = g[22];
  d.obj_id = g[23];
  std::memcpy(&d.internal_frame, g + 28, 4);
  return d;
}

// Matches whole comma-separated entries, so "ram" is not found in "vram,z80_ram". Case and spaces
// count: "vram, cram" holds " cram", not "cram". An empty list matches nothing.
bool has_token(const char* list, const char* token) {
  const size_t len = std::strlen(token);
  for (const char* p = list; *p;) {
    const char* end = std::strchr(p, ',');
    const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n == len && std::strncmp(p, token, len) == 0) return true;
    if (!end) break;
    p = end + 1;
  }
  return false;
}

void send(const CmdStrBuf& b) { cmd_send_line(b.text.data(), b.text.size()); }

// Appends a complete "z80" member without a leading or trailing comma; the caller places the
// separators and the enclosing braces.
void z80_json(CmdStrBuf* b, const Z80Snapshot& z, bool ram) {
  cmd_strbuf_printf(
      b,
      "\"z80\":{\"A\":%u,\"F\":%u,\"B\":%u,\"C\":%u,\"D\":%u,\"E\":%u,\"H\":%u,\"L\":%u,\"Ap\":%u,\"Fp\":%u,"
      "\"Bp\":%u,\"Cp\":%u,\"Dp\":%u,\"Ep\":%u,\"Hp\":%u,\"Lp\":%u,\"IXH\":%u,\"IXL\":%u,\"IYH\":%u,"
      "\"IYL\":%u,\"I\":%u,\"R\":%u,\"SP\":%u,\"PC\":%u,\"iff\":%u,\"irq_pending\":%u,\"bus_requested\":%u,"
      "\"reset_held\":%u,\"bank\":%u",
      z.a, z.f, z.b, z.c, z.d, z.e, z.h, z.l, z.a2, z.f2, z.b2, z.c2, z.d2, z.e2, z.h2, z.l2, z.ixh, z.ixl, z.iyh,
      z.iyl, z.i, z.r, z.sp, z.pc, z.iff, z.irq_pending, z.bus_requested, z.reset_held, z.bank);
  // The object is still open at this point, which is why the optional member starts with a comma
  // and the closing brace comes after it.
  if (ram) {
    cmd_strbuf_printf(b, ",\"ram\":");
    cmd_hex_encode(b, z.ram, sizeof z.ram);
  }
  cmd_strbuf_printf(b, "}");
}

// Starts with a comma, so it must follow another member of an open object. Reads exactly 64 words,
// so the array passed in must have at least that many.
void word_list(CmdStrBuf* b, const char* key, const uint16_t* words) {
  cmd_strbuf_printf(b, ",\"%s\":[", key);
  for (int i = 0; i < 64; ++i) cmd_strbuf_printf(b, "%s%u", i ? "," : "", static_cast<unsigned>(words[i]));
  cmd_strbuf_printf(b, "]");
}

// Appends a "vdp" member; include selects the bulky memories, and null means none. "all" is not a
// token here: handle_get_frame expands it to the three names before calling.
void vdp_json(CmdStrBuf* b, const VdpSnapshot& v, const char* include) {
  cmd_strbuf_printf(
      b,
      "\"vdp\":{\"plane_a\":%u,\"plane_b\":%u,\"window\":%u,\"sprite_table\":%u,\"hscroll\":%u,\"access_addr\":%u,"
      "\"access_code\":%u,\"increment\":%u,\"display\":%u,\"vint\":%u,\"hint\":%u,\"h40\":%u,\"v30\":%u,"
      "\"shadow_hl\":%u,\"bg_color\":%u,\"hint_int\":%u,\"plane_w_shift\":%u,\"plane_h_mask\":%u,"
      "\"hscroll_mask\":%u,\"vscroll_mode\":%u,\"in_vblank\":%u,\"dma\":%u,\"dma_mode\":%u,\"dma_len\":%u,"
      "\"dma_src\":%u",
      v.plane_a, v.plane_b, v.window, v.sprite_table, v.hscroll, v.access_addr, unsigned{v.access_code},
      unsigned{v.increment}, unsigned{v.display}, unsigned{v.vint}, unsigned{v.hint}, unsigned{v.h40}, unsigned{v.v30},
      unsigned{v.shadow_hl}, unsigned{v.bg_color}, unsigned{v.hint_int}, unsigned{v.plane_w_shift},
      unsigned{v.plane_h_mask}, unsigned{v.hscroll_mask}, unsigned{v.vscroll_mode}, unsigned{v.in_vblank},
      unsigned{v.dma}, unsigned{v.dma_mode}, unsigned{v.dma_len}, v.dma_src);
  const char* list = include ? include : "";
  if (has_token(list, "vram")) {
    cmd_strbuf_printf(b, ",\"vram\":");
    cmd_hex_encode(b, v.vram, sizeof v.vram);
  }
  if (has_token(list, "cram")) word_list(b, "cram", v.cram);
  if (has_token(list, "vsram")) word_list(b, "vsram", v.vsram);
  cmd_strbuf_printf(b, "}");
}

// "start"/"end" of frame_range, vesko_history and addr_history; false after the error reply.
bool frame_window(int id, int* start, int* end) {
  *start = cmd_json_int("start", -1);
  *end = cmd_json_int("end", -1);
  // A missing argument becomes -1 through the default and is refused here together with negative
  // and reversed ranges.
  if (*start < 0 || *end < 0 || *end < *start) {
    cmd_reply_error(id, "invalid start/end");
    return false;
  }
  // Both ends are included, hence the + 1: 0 to 599 is 600 frames. The subtraction is done in 64
  // bits because 0 to INT_MAX plus one would overflow an int.
  if (static_cast<int64_t>(*end) - *start + 1 > kHistoryFrames) {
    cmd_reply_error(id, "max 600 frames per request");
    return false;
  }
  return true;
}

// current_frame is g_count, one past the latest captured frame, and 0 before any capture.
// oldest_frame stays 0 until the ring has wrapped; the comparison keeps the unsigned subtraction
// from going below zero.
void handle_frame_info(int id) {
  char buf[160];
  const int n =
      std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"current_frame\":%u,\"oldest_frame\":%u,\"capacity\":%u}",
                    id, g_count, g_count > kHistoryFrames ? g_count - kHistoryFrames : 0u, kHistoryFrames);
  // snprintf returns the length it wanted to write, so n is a valid length only while the buffer
  // fits the longest reply. Enlarge buf along with the format.
  cmd_send_line(buf, static_cast<size_t>(n));
}

// Builds the full report of one captured frame. Errors are sent before any of the reply is built,
// so a client gets either an error or a whole object.
void handle_get_frame(int id) {
  const char* v = json_text_value(cmd_current_line(), "frame");
  // Looks at the raw text first: a value that starts with neither a digit nor a minus, such as a
  // quoted string or null, is refused before it is read as an integer.
  if (!v || !(*v == '-' || (*v >= '0' && *v <= '9'))) return cmd_reply_error(id, "missing or invalid frame");
  const int frame = cmd_json_int("frame", -1);
  if (frame < 0) return cmd_reply_error(id, "missing or invalid frame");
  const FrameHistorySlot* s = available(frame);
  if (!s) return cmd_reply_error(id, "frame not in ring buffer");
  char include[256] = "";
  // include is optional; a failed read is reset to an empty list, which leaves out all the bulky
  // memories.
  if (!cmd_json_string("include", include, sizeof include)) include[0] = '\0';
  const bool all = has_token(include, "all");
  CmdStrBuf b;
  cmd_strbuf_printf(&b, "{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,", id, s->frame, s->verify_pass);
  cmd_strbuf_printf(&b,
                    "\"m68k\":{\"D\":[%u,%u,%u,%u,%u,%u,%u,%u],\"A\":[%u,%u,%u,%u,%u,%u,%u,%u],\"USP\":%u,\"PC\":%u,"
                    "\"SR\":%u,\"flags\":{\"C\":%u,\"V\":%u,\"Z\":%u,\"N\":%u,\"X\":%u,\"S\":%u,\"imask\":%u}},",
                    s->d[0], s->d[1], s->d[2], s->d[3], s->d[4], s->d[5], s->d[6], s->d[7], s->a[0], s->a[1], s->a[2],
                    s->a[3], s->a[4], s->a[5], s->a[6], s->a[7], s->usp, s->pc, unsigned{s->sr}, unsigned{s->flag_c},
                    unsigned{s->flag_v}, unsigned{s->flag_z}, unsigned{s->flag_n}, unsigned{s->flag_x},
                    unsigned{s->flag_s}, unsigned{s->imask});
  z80_json(&b, s->z80, all || has_token(include, "z80_ram"));
  cmd_strbuf_printf(&b, ",");
  // vdp_json knows only the single names, so "all" is spelled out for it.
  vdp_json(&b, s->vdp, all ? "vram,cram,vsram" : include);
  cmd_strbuf_printf(&b, ",\"fm\":{\"len\":%u,\"raw\":", unsigned{s->fm_len});
  cmd_hex_encode(&b, s->fm, s->fm_len);
  cmd_strbuf_printf(&b, "},\"psg\":{\"len\":%u,\"raw\":", unsigned{s->psg_len});
  cmd_hex_encode(&b, s->psg, s->psg_len);
  const GameData g = game_data(*s);
  cmd_strbuf_printf(&b,
                    "},\"game_data\":{\"vesko\":{\"version\":%u,\"game_mode\":%u,\"vblank_flag\":%u,\"joy_held\":%u,"
                    "\"joy_press\":%u,\"scroll_x\":%u,\"x\":%u,\"y\":%u,\"xvel\":%d,\"yvel\":%d,\"inertia\":%d,"
                    "\"routine\":%u,\"status\":%u,\"angle\":%u,\"obj_id\":%u,\"internal_frame\":%u},\"raw\":",
                    g.version, unsigned{g.game_mode}, unsigned{g.vblank_flag}, unsigned{g.joy_held},
                    unsigned{g.joy_press}, unsigned{g.scroll_x}, unsigned{g.x}, unsigned{g.y}, g.xvel, g.yvel,
                    g.inertia, unsigned{g.routine}, unsigned{g.status}, unsigned{g.angle}, unsigned{g.obj_id},
                    g.internal_frame);
  // Only the first 64 of the 256 bytes are sent; the decoded fields end at offset 31 and so lie
  // within them.
  cmd_hex_encode(&b, s->game_data, 64);
  // Closes game_data, so the optional wram below becomes a member of the top-level object.
  cmd_strbuf_printf(&b, "}");
  if (all || has_token(include, "wram")) {
    cmd_strbuf_printf(&b, ",\"wram\":");
    cmd_hex_encode(&b, s->wram, sizeof s->wram);
  }
  cmd_strbuf_printf(&b, "}");
  send(b);
}

// One value of a frame_timeseries field; false for an unknown field (reported as null).
bool series_value(const FrameHistorySlot& s, const char* field, CmdStrBuf* b) {
  const GameData g = game_data(s);
  auto u = [b](unsigned v) { cmd_strbuf_printf(b, "%u", v); };
  auto d = [b](int v) { cmd_strbuf_printf(b, "%d", v); };
  // "prefix" + hexadecimal address + "]"; anything else is not such a field (reported as null, never read as 0).
  auto hex_after = [field](const char* prefix, uint32_t* out) {
    const size_t n = std::strlen(prefix), len = std::strlen(field);
    // Requires the prefix, at least one character and a final bracket. For "wram16[FF10]" the
    // prefix is 7 characters and the whole 12, leaving the 4 digits FF10. As prefixes include the
    // bracket, "wram[" cannot match "wram16[", and the order of the tests below is free.
    if (std::strncmp(field, prefix, n) != 0 || len < n + 2 || field[len - 1] != ']') return false;
    char digits[32];
    // Leaves room for the terminator: at most 31 digits are accepted.
    if (len - n - 1 >= sizeof digits) return false;
    std::memcpy(digits, field + n, len - n - 1);
    digits[len - n - 1] = '\0';
    uint64_t v = 0;
    if (!json_text_hex_whole(digits, &v)) return false;
    *out = static_cast<uint32_t>(v);
    return true;
  };
  const uint8_t* w = s.wram;
  uint32_t h = 0;
  if (!std::strcmp(field, "vesko.x"))
    u(g.x);
  else if (!std::strcmp(field, "vesko.y"))
    u(g.y);
  else if (!std::strcmp(field, "vesko.xvel"))
    d(g.xvel);
  else if (!std::strcmp(field, "vesko.yvel"))
    d(g.yvel);
  else if (!std::strcmp(field, "vesko.routine"))
    u(g.routine);
  else if (!std::strcmp(field, "game_mode"))
    u(g.game_mode);
  else if (!std::strcmp(field, "internal_frame"))
    u(g.internal_frame);
  else if (!std::strcmp(field, "scroll_x"))
    u(g.scroll_x);
  else if (!std::strcmp(field, "m68k.SR"))
    u(s.sr);
  else if (!std::strcmp(field, "m68k.A7"))
    u(s.a[7]);
  else if (!std::strcmp(field, "z80.PC"))
    u(s.z80.pc);
  else if (!std::strcmp(field, "z80.SP"))
    u(s.z80.sp);
  else if (!std::strcmp(field, "vdp.access_addr"))
    u(s.vdp.access_addr);
  else if (!std::strcmp(field, "verify_pass"))
    d(s.verify_pass);
  else if (hex_after("wram16[", &h))
    u(static_cast<unsigned>(w[h & 0xFFFE] << 8 | w[(h & 0xFFFE) + 1]));
  else if (hex_after("wram32[", &h)) {
    // Rounds down to a multiple of four, so wram32[1002] reads the bytes at 0x1000 to 0x1003,
    // highest byte first. The mask also keeps a + 3 within the 64 KB array.
    const uint32_t a = h & 0xFFFC;
    u(static_cast<uint32_t>(w[a]) << 24 | static_cast<uint32_t>(w[a + 1]) << 16 | static_cast<uint32_t>(w[a + 2]) << 8 |
      w[a + 3]);
  } else if (hex_after("wram[", &h))
    u(w[h & 0xFFFF]);
  else if (hex_after("z80ram[", &h))
    u(s.z80.ram[h & 0x1FFF]);
  else if (hex_after("fm[", &h))
    u(h < s.fm_len ? s.fm[h] : 0u);
  else
    return false;
  return true;
}

// Returns one value per frame from "from" to "to", both included. Entry i belongs to frame from +
// i, which holds only because each frame adds exactly one entry.
void handle_frame_timeseries(int id) {
  const int from = cmd_json_int("from", -1);
  const int to = cmd_json_int("to", -1);
  char field[64];
  if (from < 0 || to < 0 || to < from) return cmd_reply_error(id, "invalid from/to");
  if (static_cast<int64_t>(to) - from + 1 > kHistoryFrames) return cmd_reply_error(id, "range exceeds ring");
  if (!cmd_json_string("field", field, sizeof field)) return cmd_reply_error(id, "missing field");
  char escaped[160];
  // The client's own text is echoed inside a quoted JSON string, so quotes and the like in it must
  // be escaped first.
  json_text_escape(field, escaped, sizeof escaped, 159);
  CmdStrBuf b;
  cmd_strbuf_printf(&b, "{\"id\":%d,\"ok\":true,\"field\":\"%s\",\"values\":[", id, escaped);
  for (int64_t f = from; f <= to; ++f) {  // 64-bit: a range ending at INT_MAX must not wrap
    if (f != from) cmd_strbuf_printf(&b, ",");
    const FrameHistorySlot* s = available(f);
    // A frame not in the ring and an unknown field both give null; the request as a whole still
    // succeeds.
    if (!s || !series_value(*s, field, &b)) cmd_strbuf_printf(&b, "null");
  }
  cmd_strbuf_printf(&b, "]}");
  send(b);
}

// Serves frame_range and vesko_history, which differ only in the fields listed per frame. Frames
// not in the ring get a short entry with available set to false, so the list has one entry for
// each requested frame.
void handle_frame_list(int id, bool vesko) {
  int start, end;
  if (!frame_window(id, &start, &end)) return;
  CmdStrBuf b;
  cmd_strbuf_printf(&b, "{\"id\":%d,\"ok\":true,\"frames\":[", id);
  for (int64_t f = start; f <= end; ++f) {  // 64-bit: a range ending at INT_MAX must not wrap
    const char* sep = f == start ? "" : ",";
    const FrameHistorySlot* s = available(f);
    if (!s) {
      cmd_strbuf_printf(&b, "%s{\"frame\":%d,\"available\":false}", sep, static_cast<int>(f));
      continue;
    }
    const GameData g = game_data(*s);
    if (vesko)
      cmd_strbuf_printf(&b,
                        "%s{\"frame\":%u,\"x\":%u,\"y\":%u,\"xvel\":%d,\"yvel\":%d,\"inertia\":%d,\"routine\":%u,"
                        "\"status\":%u,\"angle\":%u,\"game_mode\":%u,\"joy_held\":%u,\"joy_press\":%u}",
                        sep, s->frame, unsigned{g.x}, unsigned{g.y}, g.xvel, g.yvel, g.inertia, unsigned{g.routine},
                        unsigned{g.status}, unsigned{g.angle}, unsigned{g.game_mode}, unsigned{g.joy_held},
                        unsigned{g.joy_press});
    else
      cmd_strbuf_printf(&b, "%s{\"frame\":%u,\"game_mode\":%u,\"yvel\":%d,\"routine\":%u,\"joy\":%u,\"scroll_x\":%u}",
                        sep, s->frame, unsigned{g.game_mode}, g.yvel, unsigned{g.routine}, unsigned{g.joy_held},
                        unsigned{g.scroll_x});
  }
  cmd_strbuf_printf(&b, "]}");
  send(b);
}

void handle_addr_history(int id) {
  char text[32];
  if (!cmd_json_string("addr", text, sizeof text)) return cmd_reply_error(id, "missing addr");
  int start, end;
  if (!frame_window(id, &start, &end)) return;
  cmd_reply_error(id, "addr_history requires watchpoint recording (use watch + vesko_history for now)");
}

// Takes the first free slot. Repeating an address does not reuse its slot: it occupies a second
// one and its changes are then reported twice.
void handle_watch(int id) {
  uint64_t wide = 0;
  if (!cmd_json_hex(id, "addr", &wide)) return;
  const uint32_t addr = static_cast<uint32_t>(wide);
  for (int i = 0; i < kWatchpointSlots; ++i) {
    WatchpointSlot& w = g_watch[i];
    if (w.active) continue;
    // The address is stored whole, though only its low 16 bits select the byte and appear in
    // replies: 0xFF0010 watches offset 0x0010.
    w.address = addr;
    // The present value becomes the baseline, so only later changes are reported.
    w.last_value = g_work_ram[addr & 0xFFFF];
    w.active = 1;
    char buf[96];
    const int n =
        std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%04X\"}", id, i, addr & 0xFFFF);
    return cmd_send_line(buf, static_cast<size_t>(n));
  }
  cmd_reply_error(id, "all 8 watchpoint slots full");
}

// Frees the first active slot with this address; an address watched twice needs two calls.
void handle_unwatch(int id) {
  uint64_t wide = 0;
  if (!cmd_json_hex(id, "addr", &wide)) return;
  const uint32_t addr = static_cast<uint32_t>(wide);
  for (WatchpointSlot& w : g_watch) {
    // Compares all 32 bits, so the address must be given as it was to watch: 0x0010 does not
    // release a watch set on 0xFF0010.
    if (!w.active || w.address != addr) continue;
    w.active = 0;
    char buf[96];
    const int n = std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"cleared\":\"0x%04X\"}", id, addr & 0xFFFF);
    return cmd_send_line(buf, static_cast<size_t>(n));
  }
  cmd_reply_error(id, "watchpoint not found");
}

// Reports the Z80 as it is now, not a captured frame, so it also answers while the ring is empty.
void handle_z80_state(int id) {
  // Static to keep the copy with its RAM off the stack. It is refilled on each call, and the
  // function must not be entered twice at once.
  static Z80Snapshot z;
  cmd_history_z80(&z);
  CmdStrBuf b;
  cmd_strbuf_printf(&b, "{\"id\":%d,\"ok\":true,", id);
  z80_json(&b, z, cmd_json_int("include_ram", 0) != 0);
  cmd_strbuf_printf(&b, "}");
  send(b);
}

// Live counterpart of the "vdp" part of get_frame. The memories must be named one by one in
// include, since "all" is not expanded here.
void handle_vdp_state(int id) {
  static VdpSnapshot v;
  cmd_history_vdp(&v);
  char include[64] = "";
  if (!cmd_json_string("include", include, sizeof include)) include[0] = '\0';
  CmdStrBuf b;
  cmd_strbuf_printf(&b, "{\"id\":%d,\"ok\":true,", id);
  vdp_json(&b, v, include);
  cmd_strbuf_printf(&b, "}");
  send(b);
}

// Mirrors a byte, bit 0 to bit 7 and so on: 0x41 becomes 0x82. cmd_history_z80 applies it to the
// core's F before reporting it.
uint8_t reverse_bits(uint8_t v) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (v & (1 << i)) r = static_cast<uint8_t>(r | (0x80 >> i));
  return r;
}

}  // namespace

// Fills the snapshot from the live machine, for both capture and z80_state. The initializer is
// positional, so its order must follow the fields of Z80Snapshot; the empty braces stand at the
// place of ram, which is copied afterwards. reset_held is the inverse of the bus's released flag,
// and the bank is cut to 9 bits.
void cmd_history_z80(Z80Snapshot* out) {
  const BusBlock& bus = g_machine.bus;
  const Z80Cpu& c = bus.z80;
  *out = Z80Snapshot{c.a,
                     reverse_bits(c.f),
                     c.b,
                     c.c,
                     c.d,
                     c.e,
                     c.h,
                     c.l,
                     c.a2,
                     c.f2,
                     c.b2,
                     c.c2,
                     c.d2,
                     c.e2,
                     c.h2,
                     c.l2,
                     static_cast<uint8_t>(c.ix >> 8),
                     static_cast<uint8_t>(c.ix),
                     static_cast<uint8_t>(c.iy >> 8),
                     static_cast<uint8_t>(c.iy),
                     c.i,
                     c.r,
                     c.sp,
                     c.pc,
                     static_cast<uint8_t>(c.flags & kZ80Iff1 ? 1 : 0),
                     static_cast<uint8_t>(c.flags & kZ80IrqPending ? 1 : 0),
                     {},
                     bus.z80_busreq,
                     static_cast<uint8_t>(bus.z80_reset_released ? 0 : 1),
                     static_cast<uint16_t>(bus.z80_bank & 0x1FF)};
  std::memcpy(out->ram, bus.z80_ram, sizeof out->ram);
}

// Decodes the live VDP registers into addresses and flags, then copies the video memories. Used by
// both capture and vdp_state.
void cmd_history_vdp(VdpSnapshot* out) {
  const VdpState& v = g_machine.vdp;
  const uint8_t* r = v.regs;
  // Indexed by the two-bit size codes of register 16: 0, 1 and 3 mean 32, 64 and 128 cells. Width
  // is kept as a shift and height as a mask; 0x11 gives shift 6 and mask 63, a 64 by 64 plane.
  // Code 2 is treated like 64.
  static constexpr uint8_t kWidthShift[4] = {5, 6, 6, 7};
  static constexpr uint8_t kHeightMask[4] = {31, 63, 63, 127};
  // Table registers hold only the upper address bits; mask and shift rebuild the VRAM byte
  // address. Here 0x30 gives 0xC000, and for plane B below 7 gives 0xE000.
  out->plane_a = (r[2] & 0x38u) << 10;
  out->plane_b = (r[4] & 7u) << 13;
  out->window = (r[3] & 0x3Eu) << 10;
  out->sprite_table = (r[5] & 0x7Fu) << 9;
  out->hscroll = (r[13] & 0x3Fu) << 10;
  out->access_addr = v.access_addr;
  out->access_code = v.access_code;
  out->increment = r[15];
  out->display = (r[1] >> 6) & 1;
  out->vint = (r[1] >> 5) & 1;
  out->hint = (r[0] >> 4) & 1;
  // Either of the two bits is enough to report 40-cell mode.
  out->h40 = (r[12] & 0x81) ? 1 : 0;
  out->v30 = (r[1] >> 3) & 1;
  out->shadow_hl = (r[12] >> 3) & 1;
  out->bg_color = r[7] & 0x3F;
  out->hint_int = r[10];
  out->plane_w_shift = kWidthShift[r[16] & 3];
  out->plane_h_mask = kHeightMask[(r[16] >> 4) & 3];
  out->hscroll_mask = r[11] & 3;
  out->vscroll_mode = (r[11] >> 2) & 1;
  out->in_vblank = v.in_vblank;
  out->dma = (r[1] >> 4) & 1;
  out->dma_mode = r[23] >> 6;
  out->dma_len = static_cast<uint16_t>(r[20] << 8 | r[19]);
  // Joins three registers, high part first: 0x01, 0x23, 0x45 give 0x012345. The value is reported
  // as the registers hold it, without conversion to a byte address. Bit 6 of register 23 counts
  // both here and in dma_mode.
  out->dma_src = (r[23] & 0x7Fu) << 16 | static_cast<uint32_t>(r[22]) << 8 | r[21];
  std::memcpy(out->vram, v.vram, sizeof out->vram);
  std::memcpy(out->cram, v.cram, sizeof out->cram);
  // The copy below is sized by the live array, which may be shorter than the 64 words that
  // word_list prints. Clearing first makes the rest read as zero, so this must precede the copy.
  std::memset(out->vsram, 0, sizeof out->vsram);
  std::memcpy(out->vsram, v.vsram, sizeof v.vsram);
}

// Records the current state as the given frame. Numbers are expected to rise: g_count follows the
// latest call, not the highest number seen, so a lower number would hide the later frames.
void cmd_history_capture(uint32_t frame) {
  g_cmd.last_capture_frame = frame;
  FrameHistorySlot& s = g_ring[frame % kHistoryFrames];
  s.frame = frame;
  s.fm_len = s.psg_len = 0;
  std::memset(s.game_data, 0, sizeof s.game_data);
  s.verify_pass = -1;
  const CpuState& c = g_cpu;
  std::memcpy(s.d, c.d, sizeof s.d);
  std::memcpy(s.a, c.a, sizeof s.a);
  s.usp = c.usp;
  s.pc = c.pc;
  s.sr = static_cast<uint16_t>(c.sr);
  // Splits the status register into single fields: 0x2704 gives Z = 1, S = 1 and imask = 7, the
  // rest 0.
  s.flag_c = s.sr & 1;
  s.flag_v = (s.sr >> 1) & 1;
  s.flag_z = (s.sr >> 2) & 1;
  s.flag_n = (s.sr >> 3) & 1;
  s.flag_x = (s.sr >> 4) & 1;
  s.flag_s = (s.sr >> 13) & 1;
  s.imask = (s.sr >> 8) & 7;
  cmd_history_z80(&s.z80);
  cmd_history_vdp(&s.vdp);
  std::memcpy(s.wram, g_work_ram, sizeof s.wram);
  // Frame 0 makes this 1, which is how available() tells one captured frame from none.
  g_count = frame + 1;
}

// Returns 0 before any capture as well as after frame 0.
uint32_t cmd_history_latest() { return g_cmd.last_capture_frame; }

void cmd_history_clear_watchpoints() { std::memset(g_watch, 0, sizeof g_watch); }

// Empties the history and drops the watchpoints. The slot contents stay in memory and merely
// become unreachable.
void cmd_history_forget() {
  // Resetting g_count is not enough: if capture resumed at frame 1000, an old slot still tagged
  // 999 would fall inside the window and be served as current history.
  for (FrameHistorySlot& s : g_ring) s.frame = UINT32_MAX;  // no slot answers for any frame
  g_count = 0;
  g_cmd.last_capture_frame = 0;
  cmd_history_clear_watchpoints();
}

// Sends one unsolicited line, without a request id, for each watched byte that differs from its
// last known value. Several changes between two calls merge into one, and a byte that has returned
// to its old value is not reported.
void cmd_history_report_watchpoints() {
  for (WatchpointSlot& w : g_watch) {
    if (!w.active) continue;
    const uint8_t now = g_work_ram[w.address & 0xFFFF];
    if (now == w.last_value) continue;
    char buf[128];
    const int n =
        std::snprintf(buf, sizeof buf, "{\"watchpoint\":{\"addr\":\"0x%04X\",\"old\":%u,\"new\":%u,\"frame\":%u}}",
                      w.address & 0xFFFF, unsigned{w.last_value}, unsigned{now}, g_cmd.last_capture_frame);
    cmd_send_line(buf, static_cast<size_t>(n));
    // The reported value becomes the new baseline; without this the same change would be sent
    // again on the next call.
    w.last_value = now;
  }
}

// Returns true once a handler has run, even if that handler replied with an error. False means the
// name is not in the table and nothing was sent, so the caller can still deal with it.
bool cmd_history_run(const char* name, int id) {
  struct Entry {
    const char* name;
    void (*run)(int id);
  };
  // The lambdas capture nothing, so they convert to plain function pointers; they bind the flag
  // that selects the field list in handle_frame_list. A new command needs only a row here.
  static constexpr Entry kEntries[] = {
      {"frame_info", handle_frame_info},
      {"get_frame", handle_get_frame},
      {"frame_timeseries", handle_frame_timeseries},
      {"frame_range", [](int id) { handle_frame_list(id, false); }},
      {"vesko_history", [](int id) { handle_frame_list(id, true); }},
      {"addr_history", handle_addr_history},
      {"watch", handle_watch},
      {"unwatch", handle_unwatch},
      {"z80_state", handle_z80_state},
      {"vdp_state", handle_vdp_state},
  };
  for (const Entry& e : kEntries) {
    if (std::strcmp(e.name, name) == 0) {
      e.run(id);
      return true;
    }
  }
  return false;
}
