// Event fiber: the frame loop's event polling runs on a fiber of its own, so that a window-system loop that holds
// the poll (a modal move or resize) can hand control back to the scheduler on a timer, and the frame loop goes on
// between its ticks. Events are opaque here; the source (SDL) is installed by the program.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/core.h"
#include "core/exec/fiber.h"

struct ModalLoopState {
  Fiber* scheduler;    // the main thread's fiber at set-up
  Fiber* event_fiber;  // runs runner_event_fiber_main, 4 MiB stack
  int32_t modal;       // 1 while a modal move, resize or title-button loop runs
  int32_t poll_needed;  // 1 when the next poll must resume the event fiber
  int32_t last_result;  // the event fiber's last poll result
  alignas(8) uint8_t event[kEventBufferSize];
  uint64_t timer_switches;
};
extern ModalLoopState g_modal_loop;

// The event fiber's body: poll, keep the result, back to the scheduler; never returns.
void runner_event_fiber_main(void* argument);
// What the window hook does around a window-system modal loop: mark it, and on each 10 ms timer tick inside it
// (on the event fiber) switch to the scheduler for one frame-loop iteration.
void runner_modal_enter();
void runner_modal_exit();
void runner_modal_timer_tick();
