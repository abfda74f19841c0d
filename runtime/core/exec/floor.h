// The floor: a dispatch miss is interpreted as a capsule, and every miss in the ROM image is recorded as evidence
// (diag/evidence.h).
#pragma once
#include <cstdint>

#include "core/core.h"
#include "core/exec/floor_aside.h"

// Called by dispatch_address with the 24-bit address after RAM slots were followed; the caller then returns
// as if the routine had run.
void floor_on_dispatch_miss(uint32_t address);
// After an interpreted run that stopped at its return at call depth 0: an RTR there has its CCR word popped
// (A7 then points at the return address, as after a stop at RTS). True when it was an RTR.
bool floor_finish_return();
// Records one address as floor coverage (note names the miss when it differs); starts no write.
void floor_record_entry(uint32_t address, uint32_t miss);

// GENESIS_FLOOR reading: on for "1", "y"/"Y"..., or "o"/"O"... except "off" in any case; off otherwise.
bool floor_switch_parse(const char* value);
// The switch, read once on first use (unset: on).
bool floor_enabled();

// Addresses below this size are the ROM image (the bound image's expected size unless set).
uint32_t floor_image_size();
void floor_set_image_size(uint32_t size);

constexpr int kFloorListCapacity = 64;
constexpr int kFloorBlacklistCapacity = 2048;

// Whether an address was blacklisted after a declined or unsafe capsule.
bool floor_is_blacklisted(uint32_t address);
// Drops the miss statistics, the reported and recorded lists and the blacklist, as at start-up; the switch stays
// as read (tests that share one process).
void floor_forget();
