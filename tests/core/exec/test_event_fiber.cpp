// Event fiber: events polled on their own fiber reach the scheduler in order; a modal loop inside a poll hands
// control back on its timer ticks while queued events still arrive; shutdown ends such a loop, or exits with 1.
#include <gtest/gtest.h>

#include <deque>

#include "core/exec/event_fiber.h"
#include "core/exec/fiber.h"

namespace {

// Events are ints; the window system is a queue, and a poll may run a modal loop of some timer ticks.
struct FakeWindowSystem {
  std::deque<int> queue;
  int modal_at_poll = -1;  // the poll that enters the modal loop
  int modal_ticks = 0;     // timer ticks before the loop ends (-1: never)
  int polls = 0;
  int ticks_run = 0;
} g_ws;

int fake_poll(void* event) {
  const int n = g_ws.polls++;
  if (n == g_ws.modal_at_poll) {
    runner_modal_enter();
    // The system's loop: each timer tick lets the scheduler run one iteration.
    for (int t = 0; g_ws.modal_ticks < 0 || t < g_ws.modal_ticks; ++t) {
      runner_modal_timer_tick();
      ++g_ws.ticks_run;
    }
    runner_modal_exit();
  }
  if (g_ws.queue.empty()) return 0;
  *static_cast<int*>(event) = g_ws.queue.front();
  g_ws.queue.pop_front();
  return 1;
}

int fake_take_queued(void* event) {
  if (g_ws.queue.empty()) return 0;
  *static_cast<int*>(event) = g_ws.queue.front();
  g_ws.queue.pop_front();
  return 1;
}

class EventFiber : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ws = FakeWindowSystem{};
    ASSERT_NE(fiber_convert_thread(), nullptr);
    runner_set_event_source({fake_poll, fake_take_queued, sizeof(int)});
  }
  void TearDown() override {
    if (!g_modal_loop.modal) runner_event_fiber_shutdown();
    runner_set_event_source({});
  }
  static int poll() {
    int ev = 0;
    return runner_poll_event(&ev) ? ev : -1;
  }
};

TEST_F(EventFiber, DirectPollingWithoutAFiber) {
  g_ws.queue = {7};
  EXPECT_EQ(poll(), 7);
  EXPECT_EQ(poll(), -1);
  EXPECT_EQ(g_modal_loop.event_fiber, nullptr);
  // Events larger than the fiber's buffer stay on direct polling.
  runner_set_event_source({fake_poll, fake_take_queued, kEventBufferSize + 1});
  EXPECT_FALSE(runner_event_fiber_setup());
  g_ws.queue = {8};
  EXPECT_EQ(poll(), 8);
}

TEST_F(EventFiber, EventsArriveInOrderThroughTheFiber) {
  ASSERT_TRUE(runner_event_fiber_setup());
  EXPECT_FALSE(runner_event_fiber_setup());  // one only
  g_ws.queue = {1, 2, 3};
  EXPECT_EQ(poll(), 1);
  EXPECT_EQ(poll(), 2);
  EXPECT_EQ(poll(), 3);
  EXPECT_EQ(poll(), -1);
  EXPECT_EQ(g_ws.polls, 4);
  g_ws.queue = {4};
  EXPECT_EQ(poll(), 4);
}

// A modal loop of 3 timer ticks: the scheduler gets control on each, queued events come without pumping, and
// normal polling resumes after it with no event lost.
TEST_F(EventFiber, ModalLoopTicksReturnToTheScheduler) {
  ASSERT_TRUE(runner_event_fiber_setup());
  g_ws.modal_at_poll = 0;
  g_ws.modal_ticks = 3;
  g_ws.queue = {10, 11};
  int iterations = 0;
  std::vector<int> got;
  while (got.size() < 2 && iterations < 20) {
    // One frame-loop iteration: drain what the poll gives.
    for (int ev; (ev = poll()) >= 0;) got.push_back(ev);
    ++iterations;
  }
  EXPECT_EQ(got, (std::vector<int>{10, 11}));
  EXPECT_EQ(g_modal_loop.timer_switches, 1u);  // both events came in the first tick
  while (g_modal_loop.modal) poll();
  EXPECT_EQ(g_ws.ticks_run, 3);
  EXPECT_EQ(g_modal_loop.timer_switches, 3u);
  g_ws.queue = {12};
  EXPECT_EQ(poll(), 12);
}

TEST_F(EventFiber, ShutdownLetsAModalLoopEnd) {
  ASSERT_TRUE(runner_event_fiber_setup());
  g_ws.modal_at_poll = 0;
  g_ws.modal_ticks = 5;
  poll();
  ASSERT_EQ(g_modal_loop.modal, 1);
  runner_event_fiber_shutdown();  // 4 more ticks end it within the 8 switches
  EXPECT_EQ(g_ws.ticks_run, 5);
  EXPECT_EQ(g_modal_loop.event_fiber, nullptr);
  EXPECT_EQ(g_modal_loop.modal, 0);
}

TEST_F(EventFiber, ShutdownOfALoopThatNeverEndsExitsWithOne) {
  EXPECT_EXIT(
      {
        runner_event_fiber_setup();
        g_ws.modal_at_poll = 0;
        g_ws.modal_ticks = -1;
        poll();
        runner_event_fiber_shutdown();
      },
      ::testing::ExitedWithCode(1), "\\[window\\] cannot finish active move/resize loop at shutdown");
}

}  // namespace
