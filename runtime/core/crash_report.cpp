// Crash report: symbol table, symbolising, the report text and the fatal 68000 traps.
#include "core/crash_report.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/base.h"
#include "core/m68k/cpu_state.h"
#include "platform/platform.h"

namespace {

// Turns a fatal stop into a readable report. A symbol file is parsed line by line into a heap
// array, sorted by address and then binary-searched to put names on addresses. The same formatter
// runs twice per crash, first for standard error and then for the log file, whose path is kept
// ready in g_log_path. Symbols have to be loaded before the crash for names to appear; without
// them the report shows bare addresses. The trap functions at the end print one line, run the exit
// flushes and abort.
CrashSymbol* g_symbols;
int g_symbol_count;
int g_symbol_capacity;
std::string g_log_dir;
std::string g_log_path = "last_error.log";

constexpr const char* kRule = "=========================================================================\n";
constexpr int kLineMax = 511;  // characters of one symbol-file line

// The table owns its name strings, so they are freed before the array. Zero capacity makes the
// next append start again at 1024 entries.
void symbols_clear() {
  for (int i = 0; i < g_symbol_count; ++i) std::free(g_symbols[i].name);
  std::free(g_symbols);
  g_symbols = nullptr;
  g_symbol_count = 0;
  g_symbol_capacity = 0;
}

bool symbols_append(uint32_t address, const char* name, size_t len) {
  if (g_symbol_count == g_symbol_capacity) {
    int cap = g_symbol_capacity ? g_symbol_capacity * 2 : 1024;
    // The result goes to a separate pointer because a failed realloc leaves the old block valid,
    // and the symbols loaded so far are kept.
    auto* grown = static_cast<CrashSymbol*>(std::realloc(g_symbols, sizeof(CrashSymbol) * cap));
    if (!grown) return false;
    g_symbols = grown;
    g_symbol_capacity = cap;
  }
  // The name is copied because it points into the loader's line buffer, which the next line
  // overwrites.
  char* copy = static_cast<char*>(std::malloc(len + 1));
  if (!copy) return false;
  std::memcpy(copy, name, len);
  copy[len] = '\0';
  g_symbols[g_symbol_count++] = CrashSymbol{address, copy};
  return true;
}

// Parses one line; 1 = entry, 0 = line carries nothing (blank, comment, header), -1 = malformed.
int symbols_parse_line(char* line, uint32_t* address, const char** name, size_t* name_len) {
  char* p = line;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '\0' || *p == '#' || *p == '\r' || *p == '\n') return 0;
  // Headers must be caught before the hex parse: "addr" begins with the hex digits "add" and would
  // become a symbol at $ADD.
  if (std::strncmp(p, "addr,", 5) == 0 || std::strncmp(p, "address,", 8) == 0) return 0;
  char* comma = std::strchr(p, ',');
  if (!comma) return -1;
  *comma = '\0';
  // strtoull sets errno only on failure, so an older ERANGE would otherwise reject a good line.
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(p, &end, 16);
  if (end == p || errno == ERANGE || v > 0xFFFFFFFFull) return -1;
  // A zero address must start with the digit 0; "+0" and "-0" count as malformed.
  if (v == 0 && p[0] != '0') return -1;
  char* n = comma + 1;
  // The name ends at a second comma and later columns are ignored: "000200,Start,code" gives
  // "Start".
  char* stop = std::strchr(n, ',');
  size_t len = stop ? static_cast<size_t>(stop - n) : std::strlen(n);
  while (len > 0 && (n[len - 1] == ' ' || n[len - 1] == '\t' || n[len - 1] == '\r' || n[len - 1] == '\n')) --len;
  if (len == 0) return -1;
  *address = static_cast<uint32_t>(v);
  *name = n;
  *name_len = len;
  return 1;
}

// Assembles a big-endian long. The caller keeps offset + 3 inside work RAM.
uint32_t work_ram_long(uint32_t offset) {
  return uint32_t{g_work_ram[offset]} << 24 | uint32_t{g_work_ram[offset + 1]} << 16 |
         uint32_t{g_work_ram[offset + 2]} << 8 | g_work_ram[offset + 3];
}

}  // namespace

// Compares instead of subtracting, since the difference of two 32-bit addresses may not fit an
// int.
int crash_report_symbol_compare(const void* a, const void* b) {
  uint32_t x = static_cast<const CrashSymbol*>(a)->address;
  uint32_t y = static_cast<const CrashSymbol*>(b)->address;
  return x < y ? -1 : (x > y ? 1 : 0);
}

int crash_report_symbol_count() { return g_symbol_count; }

// Returns 0 for a null or unopenable path although an earlier table stays in use. Once the file
// opens, the old table is dropped, even if no line in it proves valid.
int crash_report_load_symbols(const char* path) {
  if (!path) return 0;
  std::FILE* f = open_regular_file(path, "r");
  if (!f) return 0;
  symbols_clear();
  char line[kLineMax + 1];
  int line_no = 0, malformed = 0, first_malformed = 0;
  bool out_of_memory = false;
  for (int got; (got = text_read_line(f, line, sizeof line)) != 0;) {
    ++line_no;
    // A negative result marks a line too long for the buffer; it is counted as malformed and not
    // parsed in part.
    const bool overlong = got < 0;
    uint32_t address = 0;
    const char* name = nullptr;
    size_t name_len = 0;
    int kind = overlong ? -1 : symbols_parse_line(line, &address, &name, &name_len);
    if (kind < 0) {
      if (malformed++ == 0) first_malformed = line_no;
      continue;
    }
    if (kind == 0) continue;
    if (!symbols_append(address, name, name_len)) {
      out_of_memory = true;
      break;
    }
  }
  std::fclose(f);
  // Symbolising relies on this order, so it also runs on the partial table left when memory runs
  // out.
  if (g_symbol_count > 1) std::qsort(g_symbols, g_symbol_count, sizeof(CrashSymbol), crash_report_symbol_compare);
  if (malformed > 0)
    std::fprintf(stderr, "[crash_report] %s: skipped %d malformed line%s (first at line %d)\n", path, malformed,
                 malformed == 1 ? "" : "s", first_malformed);
  if (out_of_memory)
    std::fprintf(stderr, "[crash_report] %s: out of memory; kept the first %d symbols\n", path, g_symbol_count);
  return g_symbol_count;
}

// Names an address by the last symbol at or below it; out must hold 128 bytes. With symbols at
// $200 and $300, $2FF ends with lo = 1 and prints the first name +255.
void crash_report_symbolize(char* out, uint32_t a) {
  int lo = 0, hi = g_symbol_count;  // k = number of entries with address <= a
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (g_symbols[mid].address <= a)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo > 0) {
    const CrashSymbol& s = g_symbols[lo - 1];
    uint32_t delta = a - s.address;
    if (delta == 0) {
      std::snprintf(out, 128, "$%06X %s", a, s.name);
      return;
    }
    // Beyond 512 bytes the nearest symbol is probably unrelated, so $600 after a symbol at $300
    // (768 bytes) prints without a name.
    if (delta <= 512) {
      std::snprintf(out, 128, "$%06X %s+%u", a, s.name, delta);
      return;
    }
  }
  std::snprintf(out, 128, "$%06X", a);
}

// Null regs leave out the registers and the stack walk; a null reason prints as "(unspecified)".
void crash_report_format(std::FILE* out, const char* reason, const CpuState* regs, uint32_t last_address, int write,
                         uint64_t frame) {
  std::fprintf(out, "\n%s", kRule);
  std::fprintf(out, "  CRASH REPORT  frame=%llu  reason: %s\n", static_cast<unsigned long long>(frame),
               reason ? reason : "(unspecified)");
  std::fputs(kRule, out);
  std::fprintf(out, "  Last access: %s $%06X\n", write ? "WRITE" : "READ", last_address);
  if (regs) {
    const uint32_t* d = regs->d;
    const uint32_t* a = regs->a;
    std::fprintf(out, "\n  Registers:\n");
    std::fprintf(out, "    D0=$%08X D1=$%08X D2=$%08X D3=$%08X\n", d[0], d[1], d[2], d[3]);
    std::fprintf(out, "    D4=$%08X D5=$%08X D6=$%08X D7=$%08X\n", d[4], d[5], d[6], d[7]);
    std::fprintf(out, "    A0=$%08X A1=$%08X A2=$%08X A3=$%08X\n", a[0], a[1], a[2], a[3]);
    std::fprintf(out, "    A4=$%08X A5=$%08X A6=$%08X A7=$%08X (SP)\n", a[4], a[5], a[6], a[7]);
    std::fprintf(out, "    SR=$%04X\n", regs->sr);
    std::fprintf(out, "\n  Stack walk (A7=$%06X, scanning for return addresses):\n", a[7] & 0xFFFFFFu);
    // The low 16 bits of A7 serve as the offset into the 64 KB work RAM, whatever its upper bits
    // hold.
    const uint32_t s = a[7] & 0xFFFFu;
    int found = 0;
    // Looks at word steps in the top 256 bytes, stops after 12 hits and does not read past the end
    // of RAM: A7 = $FFFFFC allows only offset 0.
    for (uint32_t o = 0; o <= 254 && s + o + 4 <= 0x10000u && found < 12; o += 2) {
      uint32_t v = work_ram_long(s + o);
      uint32_t low = v & 0xFFFFFFu;
      // A candidate must be even and, in its low 24 bits, lie from $200, past the vectors and
      // header, up to $3FFFFF. Ordinary data can pass too, so the list is a hint and not a true
      // call chain.
      if (v == 0 || v == 0xFFFFFFFFu || (v & 1u) || low < 0x200u || low >= 0x400000u) continue;
      char sym[128];
      crash_report_symbolize(sym, low);
      std::fprintf(out, "    [SP+$%03X] %s\n", o, sym);
      ++found;
    }
    if (found == 0) std::fprintf(out, "    (no plausible return addresses found in top 256 bytes)\n");
  }
  std::fprintf(out, "\n  Recent execution trail: (empty \xE2\x80\x94 rdb_on_block hooks not firing;\n");
  std::fprintf(out, "                            regen with --reverse-debug to populate)\n");
  std::fprintf(out, "\n  Symbol table: %d entries loaded%s\n", g_symbol_count,
               g_symbol_count == 0 ? "  (call crash_report_load_symbols at startup)" : "");
  std::fputs(kRule, out);
}

// Null or "" means the current directory. A slash is added only where missing: "logs" and "logs/"
// both give "logs/last_error.log".
void crash_report_set_log_dir(const char* dir) {
  g_log_dir = dir ? dir : "";
  g_log_path = g_log_dir;
  if (!g_log_path.empty() && g_log_path.back() != '/') g_log_path += '/';
  g_log_path += "last_error.log";
}

// The pointer is valid until the log directory is next set.
const char* crash_report_log_path() { return g_log_path.c_str(); }

// Standard error comes first and is flushed, so the report is out even if the log cannot be
// opened. Append mode keeps earlier reports.
void crash_report_write(const char* reason, const CpuState* regs, uint32_t last_address, int write, uint64_t frame) {
  crash_report_format(stderr, reason, regs, last_address, write, frame);
  std::fflush(stderr);
  std::string why;
  std::FILE* f = open_regular_file(g_log_path.c_str(), "a", &why);
  if (!f) {
    std::fprintf(stderr, "[crash_report] %s: %s; not written\n", g_log_path.c_str(), why.c_str());
    return;
  }
  char stamp[64] = "(no time)";
  std::time_t now = std::time(nullptr);
  std::tm tm_local;
  if (now != static_cast<std::time_t>(-1) && localtime_r(&now, &tm_local))
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm_local);
  std::fprintf(f, "\n\n========== crash @ %s ==========\n", stamp);
  crash_report_format(f, reason, regs, last_address, write, frame);
  std::fclose(f);
}

// Takes registers and frame from the running machine. No access is passed in, so the report shows
// READ $000000.
void crash_report_write(const char* reason) { crash_report_write(reason, &g_cpu, 0, 0, g_runner_run_frame); }

[[noreturn]] void m68k_illegal_trap(uint32_t pc) {
  std::fprintf(stderr, "[ILLEGAL] m68k trap vec=%u pc=%06X opcode=%04X \xE2\x80\x94 abort\n", 5u, pc, 0u);
  // abort need not flush open streams, so the message is pushed out first.
  std::fflush(stderr);
  // Battery RAM and other user data are written before the abnormal end.
  runtime_run_exit_flushes();
  std::abort();
}

[[noreturn]] void m68k_divide_by_zero() { m68k_illegal_trap(g_cpu.pc); }
