// Event fiber: the frame loop's event polling runs on a fiber of its own, so that a window-system loop that holds
// the poll (a modal move or resize) can hand control back to the scheduler on a timer, and the frame loop goes on
// between its ticks. Events are opaque here; the source (SDL) is installed by the program.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/exec/fiber.h"

constexpr size_t kEventBufferSize = 64;  // room for one SDL event

struct EventSource {
  int (*poll)(void* event);         // pumps the window system and takes one event: 1 taken, 0 none
  int (*take_queued)(void* event);  // takes one queued event without pumping, skipping poll sentinels
  size_t event_size;                // bytes of one event, at most kEventBufferSize
};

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

// The event source used by every poll (set once by the program before the frame loop).
void runner_set_event_source(const EventSource& source);
// Creates the event fiber when none exists, a current fiber does and the source's events fit the buffer; false
// (events polled directly) otherwise.
bool runner_event_fiber_setup();
// 1 and the event filled when one was available, else 0.
int runner_poll_event(void* event);
// The event fiber's body: poll, keep the result, back to the scheduler; never returns.
void runner_event_fiber_main(void* argument);
// What the window hook does around a window-system modal loop: mark it, and on each 10 ms timer tick inside it
// (on the event fiber) switch to the scheduler for one frame-loop iteration.
void runner_modal_enter();
void runner_modal_exit();
void runner_modal_timer_tick();
// Shutdown: lets a marked modal loop end (up to 8 switches to the event fiber), then destroys the event fiber.
// When the loop will not end: "[window] cannot finish active move/resize loop at shutdown" and exit code 1.
void runner_event_fiber_shutdown();
