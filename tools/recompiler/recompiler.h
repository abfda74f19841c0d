// The 68000-to-C++ generator: records shared by the manifest reader, the partition and the emitter.
#pragma once
#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/m68k/m68k_decode.h"

namespace recomp {

// Every refusal of the generator: the message is printed and the tool ends with exit code 1.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};
std::string hex6(uint32_t v);  // "$00ABCD"
std::string hex8(uint32_t v);  // "$FFFFFA70"
// One line of the build's output on standard error ("recompiler: <text>"); a text already printed is not repeated.
void build_line(const std::string& text);

// Rules that differ between ROM regions; chosen per region by the manifest.
struct Region {
  std::string name;
  uint32_t lo = 0, hi = 0xFFFFFF;  // inclusive
  int accumulator = 0;             // RcAccumulator
  int fuse_max = 7;                // longest fused run
  bool poll_scheduler = false;     // poll yield guarded by the scheduler (else by the game fiber)
  bool divu_clear_c = true;        // DIVU clears C before the divide-by-zero trap
};

// A routine's own rules: the properties it names replace its region's.
struct RoutineRules {
  Region rules;
  std::set<std::string> named;  // property names given on the routine's line
  int line = 0;
};

// Where a manifest line stands and whether the image may differ there: a soft line marks what only the image
// the manifest was written from has at that site; one that does not fit is named in the build's output and left
// out (the translation then follows the instruction found there), where any other line stops the build.
struct Mark {
  int file = 0;  // index into Manifest::files
  int line = 0;
  bool soft = false;
};

enum SiteKind { SITE_DIRECT, SITE_VECTOR, SITE_COMPUTED, SITE_TAIL, SITE_JUMP_TABLE, SITE_POLL, SITE_DIVU, SITE_RTE, SITE_SR };

// How a call of a RAM vector reaches it: call_by_address, or a frame of the call site with a recorded tail call.
enum VectorForm { VIA_BY_ADDRESS, VIA_FRAME };

struct Site {
  uint32_t address = 0;
  SiteKind kind = SITE_DIRECT;
  uint32_t target = 0;  // direct calls and tails
  int line = 0;         // manifest line, for messages
  VectorForm via = VIA_BY_ADDRESS;  // vector calls
  bool divu_trap = false;           // divu: the divisor is not an immediate (zero traps)
  bool sr_window = true;            // sr: the write may open the interrupt window
  Mark mark;
};

// A register run fused at one site: the instructions from the site on, charged in one step.
struct Span {
  uint32_t address = 0;
  int count = 0;
  bool budget4 = false;  // asked through m68k_fits_budget4 (four instructions)
  int line = 0;
  Mark mark;
};

// A bounds guard before one instruction: a data register whose low word is above max (unsigned) is clamped to
// max, or sends the routine to a refuse address of its own; the translated code only (the 68000 has no such test).
struct Guard {
  uint32_t address = 0;
  int reg = 0;  // D0-D7
  uint32_t max = 0;
  bool refuse = false;
  uint32_t target = 0;  // refuse: where the routine goes on
  int line = 0;
  Mark mark;
};

// A dispatch row served by the routine of another entry (possibly of another region).
struct Serve {
  uint32_t entry = 0, by = 0;
  int line = 0;
};

struct Table {
  uint32_t address = 0;
  int slots = 0;
  int slot_bytes = 4;
  int line = 0;
  std::string name;  // optional: its slot routines are "slot <n> of <name>"
};

struct Expect {
  uint32_t address = 0;
  std::vector<uint16_t> words;
  int line = 0;
  Mark mark;
};

struct Manifest {
  std::vector<std::string> files;
  std::set<uint32_t> entries;
  std::set<uint32_t> symbol_entries;  // routines of the symbol map (those past the image's end are ignored)
  std::vector<Table> tables;
  std::map<uint32_t, Site> sites;
  std::vector<Expect> expects;
  std::vector<std::vector<uint32_t>> folds;
  std::map<uint32_t, std::string> counters;  // entry -> counter field
  std::vector<Region> regions;
  std::map<uint32_t, RoutineRules> routine_rules;  // entry -> the routine's own rules
  std::map<uint32_t, Span> spans;
  std::map<uint32_t, Guard> guards;
  std::vector<Serve> serves;
  uint32_t vector_lo = 0xFFFA70, vector_hi = 0xFFFD58;  // 24-bit, inclusive
  int64_t image_size = -1;                              // -1: any
  std::map<std::string, uint32_t> symbols;              // names usable as addresses
  std::map<uint32_t, std::string> names;                // routine names: code symbols of the map, named entries
  const Region& region_of(uint32_t address) const;
  // What the manifest calls an entry: its name, or the branch-table slot it is; empty when nothing.
  std::string name_of(uint32_t entry) const;
  // Rules of the routine at an entry: its own line when it has one, else its region's.
  Region rules_of(uint32_t entry) const;
  bool lists_divu() const;  // any divu line: every divide should then be listed
  // "<manifest>:<line>" of a mark, for messages.
  std::string where(const Mark& k) const;
  // A mark that does not fit the image: a soft one is named on one build line (detail, else the refusal's text),
  // any other stops the build with the refusal.
  void misfit(const Mark& k, const std::string& refusal, const std::string& detail = "") const;
};

// Reads manifest files; "symbols" lines name a symbol map ("<hex> <type> <name>"), whose T symbols become
// entries (and name their routines) and whose names may stand for addresses ("name" or "name+0x10"); an
// "entry" line may name its routine.
void manifest_read(const std::string& path, Manifest* m);
// A symbol map alone (the same as a "symbols" line).
void manifest_read_symbols(const std::string& path, Manifest* m);

struct Image {
  std::string path;
  std::vector<uint8_t> bytes;
  uint32_t crc32 = 0;
  uint16_t word(uint32_t address) const;
  bool decode(uint32_t address, M68kInsn* insn) const;  // false past the end of the image
};
Image image_read(const std::string& path);

// One instruction as the partition placed it.
struct Insn {
  M68kInsn d{};
  uint32_t owner = 0;  // entry address of the first routine that has it (shared code is in each routine that reaches it)
};

struct Routine {
  uint32_t entry = 0;
  std::vector<uint32_t> insns;  // addresses, ascending
  std::set<uint32_t> labels;    // addresses that intra-routine branches target
};

struct Program {
  std::map<uint32_t, Insn> insns;
  std::map<uint32_t, Routine> routines;  // by entry
  std::set<uint32_t> vectors_used;       // RAM vector slots (24-bit) the code calls or jumps to
};

// Checks the image against every listed site (soft marks that do not fit are named and dropped from the
// manifest), finds every routine and places every instruction.
Program partition(const Image& image, Manifest* m);

struct EmitOptions {
  std::string name_space;  // wraps the routines (empty: global)
  std::string table_function = "recompiled_dispatch_table";
  std::string identity_function = "recompiled_image_identity";
  std::string resume_function = "recompiled_resume_table";
};
// The whole generated source: routines, folded entries, the dispatch table, the image identity and
// recompiled_translation_hash(), a hash of all of these (in the namespace when one is given).
std::string emit_program(const Image& image, const Manifest& m, const Program& p, const EmitOptions& o);

// One instruction as a routine of its own (no manifest, the default rules) whose every way out stores the next
// 68000 address in g_cpu.pc and returns: RTS pops its return address, a call pushes it and does not call, TRAP
// enters its exception. The form the conformance test runs the single-instruction vectors in.
std::string emit_single(const M68kInsn& in, const std::string& name);

// The instruction as Motorola assembly text with the binutils mnemonics ("move.b #$40,($A10009).l").
std::string disassemble(const M68kInsn& in);
// The 68000's mnemonics, lower case: conditions by their code, shifts and rotates by type - M68K_LSL.
extern const char* const kCondMnemonic[16];
extern const char* const kShiftMnemonic[8];

// Instructions the generator does not translate (privileged, trapping or not decoded); the run stops there.
bool is_untranslatable(uint32_t type);
// Cycle charge of one instruction (fixed at translation).
int insn_cycles(const M68kInsn& in);
// Whether an instruction only touches registers and flags (may join a fused run).
bool insn_register_only(const M68kInsn& in);
// Net change of A7 by the instruction's own pushes and pops; false when it is not known at translation.
bool insn_stack_delta(const M68kInsn& in, int32_t* delta);
// Whether the instruction changes address register n (destination, update mode, exchange, load).
bool insn_writes_areg(const M68kInsn& in, int n);

// What the stack-change analysis knows before an instruction of a routine, as offsets from the A7 the routine
// was entered with: A7 itself, the address registers that hold a stack address (a frame pointer, a copy of
// one) and the longs at or above A7 that hold one (a frame pointer saved by MOVEM or a push).
struct StackState {
  static constexpr int64_t kUnknown = INT64_MIN;
  int64_t delta = 0;
  std::array<int64_t, 7> areg{kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown, kUnknown};  // A0-A6
  std::map<int64_t, int64_t> slots;  // offset of the long -> the stack address it holds
  bool operator==(const StackState&) const = default;
  // Keeps what both states agree on (two paths joining); true when this state changed.
  bool meet(const StackState& other);
};
// The state after one instruction.
StackState stack_step(const M68kInsn& in, const StackState& before);

}  // namespace recomp
