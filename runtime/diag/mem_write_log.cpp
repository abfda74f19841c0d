// Memory-write log: the front-end write hook compares each written byte with the armed ranges.
#include "diag/mem_write_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/core.h"
#include "diag/cmd_files.h"
#include "diag/cmd_handlers.h"
#include "diag/cmd_server.h"
#include "platform/platform.h"

// Prints a text line for each written byte that falls in an armed range. Both ways to arm,
// trace_mem_write_start and the "on" command, open the log, store the ranges, write the heading
// and then call arm, which installs trace_mem_write_log as the machine's write hook. The hook
// filters and prints, while trace_mem_write_frame counts frames and ends the log at its limit. The
// open file and g_mem_write_log are shared by them all.
MemWriteLogState g_mem_write_log;

namespace {

// Null while no log is open; the hook then returns before it looks at the ranges.
std::FILE* g_file;

constexpr const char* kLogName = "mem_write_log_native.log";

// Reads a big-endian longword from work RAM without its top byte, as 68000 addresses have 24 bits.
// Each index wraps at 64 KiB: for 0xFFFE the bytes come from 0xFFFF, 0x0000 and 0x0001.
uint32_t ram24(uint32_t address) {
  const uint32_t a = address & 0xFFFF;
  return static_cast<uint32_t>(g_work_ram[(a + 1) & 0xFFFF]) << 16 |
         static_cast<uint32_t>(g_work_ram[(a + 2) & 0xFFFF]) << 8 | g_work_ram[(a + 3) & 0xFFFF];
}

// A new log replaces an earlier one; a link, FIFO or device at its name is refused and left as it is.
std::FILE* open_log(const char* path) { return open_regular_file(path, "w"); }

void close_file() {
  if (g_file) std::fclose(g_file);
  g_file = nullptr;
}

// The frame count and ranges are left alone, so the status reply and the "Stopped" message can
// still show them.
void stop_hook() {
  g_mem_write_log.active = false;
  g_machine_hooks.write_log = nullptr;
}

// The caller has already held count to kMemWriteLogMaxRanges. Ends given in reverse are swapped,
// because the hook tests first <= address <= last.
void set_ranges(const uint32_t* starts, const uint32_t* ends, int count) {
  g_mem_write_log.range_count = count;
  for (int i = 0; i < count; ++i) {
    uint32_t a = starts[i] & 0xFFFFFF, b = ends[i] & 0xFFFFFF;
    if (b < a) std::swap(a, b);
    g_mem_write_log.first[i] = a;
    g_mem_write_log.last[i] = b;
  }
}

void arm(int frames) {
  g_mem_write_log.active = true;
  g_mem_write_log.frame_count = 0;
  g_mem_write_log.max_frames = frames > 0 ? frames : 0;
  g_machine_hooks.write_log = trace_mem_write_log;
}

}  // namespace

// Bad arguments leave a running log as it is, but once they pass, the old log is closed, and a
// failed open leaves logging off.
int trace_mem_write_start(const uint32_t* starts, const uint32_t* ends, int count, int frames, const char* log_path) {
  if (count < 1 || count > kMemWriteLogMaxRanges || !log_path) return 0;
  close_file();
  g_file = open_log(log_path);
  if (!g_file) {
    stop_hook();
    return 0;
  }
  set_ranges(starts, ends, count);
  std::fputs("# wall_frame internal_frame game_mode address value a7 ret0 ret1 ret2 ret3 target_cycle yield\n", g_file);
  std::fputs("# watching:", g_file);
  for (int i = 0; i < count; ++i) {
    if (g_mem_write_log.first[i] == g_mem_write_log.last[i])
      std::fprintf(g_file, " 0x%06X", g_mem_write_log.first[i]);
    else
      std::fprintf(g_file, " 0x%06X-0x%06X", g_mem_write_log.first[i], g_mem_write_log.last[i]);
  }
  std::fputc('\n', g_file);
  arm(frames);
  std::fprintf(stderr, "[MEM-WRITE-LOG] Started (CLI): %s (%d addrs, %d frames)\n", log_path, count, frames);
  return 1;
}

void trace_mem_write_log(uint32_t address, uint8_t value, uint32_t cycles) {
  if (!g_file) return;
  address &= 0xFFFFFF;
  const MemWriteLogState& s = g_mem_write_log;
  bool hit = false;
  // Stops at the first match, so a byte inside two overlapping ranges still gives one line.
  for (int i = 0; i < s.range_count && !hit; ++i) hit = address >= s.first[i] && address <= s.last[i];
  if (!hit) return;
  // ret0 to ret3 are the four longwords from A7 upward. Saved registers or arguments on the stack
  // show up there just as return addresses do.
  const uint32_t a7 = g_cpu.a[7];
  const uint32_t internal = static_cast<uint32_t>(g_work_ram[0]) << 24 | static_cast<uint32_t>(g_work_ram[1]) << 16 |
                            static_cast<uint32_t>(g_work_ram[2]) << 8 | g_work_ram[3];
  std::fprintf(g_file, "%d %u %u 0x%06X 0x%02X 0x%06X 0x%06X 0x%06X 0x%06X 0x%06X %u %llu \n", s.frame_count, internal,
               g_work_ram[0], address, value, a7 & 0xFFFFFF, ram24(a7), ram24(a7 + 4), ram24(a7 + 8), ram24(a7 + 12),
               cycles, static_cast<unsigned long long>(g_sched_stats.yields[YIELD_BUDGET]));
}

void trace_mem_write_frame() {
  MemWriteLogState& s = g_mem_write_log;
  if (!s.active) return;
  ++s.frame_count;
  // The count is raised first, so a limit of 2 closes the log in the second call after arming.
  if (s.max_frames > 0 && s.frame_count >= s.max_frames) {
    close_file();
    stop_hook();
    std::fprintf(stderr, "[MEM-WRITE-LOG] Captured %d frames\n", s.frame_count);
  }
}

void trace_mem_write_stop() {
  close_file();
  stop_hook();
}

void cmd_memory_write_log(int id) {
  MemWriteLogState& s = g_mem_write_log;
  char action[16];
  char buf[256];
  if (!cmd_json_string("action", action, sizeof action)) {
    const int n = std::snprintf(buf, 128, "{\"id\":%d,\"active\":%s,\"frames\":%d,\"addrs\":%d}", id,
                                s.active ? "true" : "false", s.frame_count, s.range_count);
    return cmd_send_line(buf, static_cast<size_t>(n));
  }
  if (std::strcmp(action, "off") == 0) {
    trace_mem_write_stop();
    std::fprintf(stderr, "[MEM-WRITE-LOG] Stopped (%d frames)\n", s.frame_count);
    return cmd_reply_ok(id);
  }
  if (std::strcmp(action, "on") != 0) return cmd_reply_error(id, "action must be on or off");
  const char* line = cmd_current_line();
  const char* key = std::strstr(line, "\"addrs\"");
  if (!key) return cmd_reply_error(id, "missing addrs array");
  // Skips the 7 characters of the quoted key before looking for the bracket.
  const char* p = std::strchr(key + 7, '[');
  if (!p) return cmd_reply_error(id, "addrs must be an array");
  ++p;
  uint32_t addrs[kMemWriteLogMaxRanges];
  int count = 0;
  s.range_count = 0;
  while (count < kMemWriteLogMaxRanges) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == ',') ++p;
    if (*p == ']' || *p == '\0') break;
    char* end = nullptr;
    // Base 0 takes decimal, 0x hex and leading-zero octal: 16711696 and 0xFF0010 watch the same
    // byte.
    const unsigned long long v = std::strtoull(p, &end, 0);
    addrs[count++] = static_cast<uint32_t>(v) & 0xFFFFFF;
    if (end != p) p = end;  // an unreadable position yields 0 and is not passed over
  }
  if (count == 0) return cmd_reply_error(id, "addrs empty");
  int frames = cmd_json_int("frames", 600);
  if (frames <= 0) frames = 600;
  // Leaves g_file null, so the one test below covers both an unresolved path and a failed open.
  close_file();
  std::string path;
  if (cmd_files_resolve(kLogName, &path)) g_file = open_log(path.c_str());
  if (!g_file) {
    stop_hook();
    return cmd_reply_error(id, "failed to open log file");
  }
  // The same array serves as starts and ends, which makes each range one byte long.
  set_ranges(addrs, addrs, count);
  std::fputs("# wall_frame internal_frame game_mode address value a7 ret0 ret1 ret2 ret3 target_cycle\n", g_file);
  std::fputs("# watching:", g_file);
  for (int i = 0; i < count; ++i) std::fprintf(g_file, " 0x%06X", addrs[i]);
  std::fputc('\n', g_file);
  arm(frames);
  const int n = std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"max_frames\":%d,\"addrs\":%d}",
                              id, kLogName, frames, count);
  // snprintf returns the length the full text would have had, so a cut reply is sent as the 255
  // characters in buf.
  cmd_send_line(buf, static_cast<size_t>(n < static_cast<int>(sizeof buf) ? n : sizeof buf - 1));
  std::fprintf(stderr, "[MEM-WRITE-LOG] Started: %s (%d addrs, %d frames)\n", path.c_str(), count, frames);
}
