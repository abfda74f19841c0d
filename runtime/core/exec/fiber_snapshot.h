// The "exec" rollback section: the suspended game fiber's saved context and the used part of its stack,
// with the dispatch-frame head, so that a rollback can rewind into the middle of translated code.
// The section holds host addresses: it is valid only within the same process and the same game fiber.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/core.h"

// Layout (little-endian): head u64 @0, L u32 @8 (0, or copy length + 320), then when L > 0: magic u32 @12,
// version u32 @16, stack begin u64 @20, stack end u64 @28, copy start u64 @36, copy length u64 @44,
// context size u64 @52, context @60, stack bytes @332.
constexpr uint32_t kExecSnapshotMagic = 0x46534E50;
constexpr uint32_t kExecSnapshotVersion = 1;
constexpr size_t kExecSnapshotPrefix = 12;
constexpr size_t kExecSnapshotHeader = 320;  // magic .. end of the context
constexpr size_t kExecSnapshotContextOffset = 60;
constexpr size_t kExecSnapshotStackOffset = 332;
constexpr size_t kExecSnapshotBelowSp = 256;  // bytes kept below the saved stack pointer

// What the snapshot needs of dispatch: the head of the open-frame chain (a host address) and, for the digest,
// each frame's pending flag and 68000 target. Bound by the game-fiber set-up; without it the head is saved
// as 0, never restored, and the digest covers no frames.
struct FiberSnapshotDispatch {
  uint64_t (*head_get)();
  void (*head_set)(uint64_t head);
  // Reads one frame; returns the previous (outer) frame, 0 at the end of the chain.
  uint64_t (*frame_read)(uint64_t frame, uint32_t* pending, uint32_t* target);
};
void fiber_snapshot_set_dispatch(const FiberSnapshotDispatch* dispatch);
