// Who made a save state: the bound image (CRC-32, size) and the translation's hash, on the line after the
// checksum in "<file>.sum"; and where the state's program continues. A state is refused before anything changes
// when another image or build made it or its program cannot go on from its registers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Where a state file holds the registers (the magic, then CpuState), the scheduler's event target and work RAM.
constexpr size_t kStateEventTargetAt = 96;
constexpr size_t kStateRamAt = 102;

// The line this build writes after the checksum: "IMAGE CRC32 <8 hex digits> <size> BUILD <16 hex digits>\n".
std::string state_identity_line();

// True when the state cannot continue in this build. identity: the checksum file's text after its checksum line
// (empty when there is none: an older save, taken as made here); file: the file's bytes (the registers are checked
// when they are there, the code at a PC in work RAM when the RAM is). *reason gets a few words for the player,
// *detail the "[LOAD]" line's words after the file's name.
bool state_refused_here(const std::string& identity, const uint8_t* file, size_t length, std::string* reason,
                        std::string* detail);
