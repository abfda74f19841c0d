// Event fiber and the modal-loop protocol around it (see event_fiber.h).
#include "core/exec/event_fiber.h"

#include <cstdio>
#include <cstring>

#include "base/base.h"

ModalLoopState g_modal_loop;

namespace {

EventSource g_source;

void copy_out(void* event) {
  if (event) std::memcpy(event, g_modal_loop.event, g_source.event_size);
}

}  // namespace

void runner_set_event_source(const EventSource& source) { g_source = source; }

bool runner_event_fiber_setup() {
  ModalLoopState& m = g_modal_loop;
  if (m.event_fiber || !fiber_current() || !g_source.poll || g_source.event_size > kEventBufferSize) return false;
  Fiber* fiber = fiber_create(kEventFiberStackSize, 0, runner_event_fiber_main);
  if (!fiber) {
    m = ModalLoopState{};
    return false;
  }
  fiber_set_name(fiber, "event");
  m = ModalLoopState{};
  m.scheduler = fiber_current();
  m.event_fiber = fiber;
  m.poll_needed = 1;
  return true;
}

void runner_event_fiber_main(void*) {
  ModalLoopState& m = g_modal_loop;
  for (;;) {
    m.last_result = g_source.poll(m.event);
    fiber_switch(m.scheduler);
  }
}

int runner_poll_event(void* event) {
  ModalLoopState& m = g_modal_loop;
  if (!m.event_fiber) return g_source.poll ? g_source.poll(event) : 0;
  if (!m.modal || m.poll_needed) {
    m.poll_needed = 0;
    fiber_switch(m.event_fiber);
  }
  if (m.modal) {
    // The event fiber is held inside the modal loop: take what is queued without pumping.
    if (g_source.take_queued && g_source.take_queued(event)) return 1;
    m.poll_needed = 1;
    return 0;
  }
  if (m.last_result != 0) copy_out(event);
  if (m.last_result > 0) return 1;
  m.poll_needed = 1;
  return 0;
}

void runner_modal_enter() { g_modal_loop.modal = 1; }

void runner_modal_exit() { g_modal_loop.modal = 0; }

void runner_modal_timer_tick() {
  ModalLoopState& m = g_modal_loop;
  if (!m.modal || !m.event_fiber || fiber_current() != m.event_fiber) return;
  ++m.timer_switches;
  fiber_switch(m.scheduler);
}

void runner_event_fiber_shutdown() {
  ModalLoopState& m = g_modal_loop;
  if (!m.event_fiber) return;
  // No cancel message can be posted to a modal loop here: the loop is given its switches to end by itself.
  for (int i = 0; i < 8 && m.modal; ++i) fiber_switch(m.event_fiber);
  if (m.modal) {
    std::fputs("[window] cannot finish active move/resize loop at shutdown\n", stderr);
    runtime_fatal_exit(1);  // battery RAM, report and streams are still flushed
  }
  fiber_destroy(m.event_fiber);
  m = ModalLoopState{};
}
