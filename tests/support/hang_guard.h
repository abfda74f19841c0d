// Ends the test program when a test hangs (a reader blocked on a FIFO, a child that never answers), so the hang
// shows as a failure of that program instead of a run that never ends. A passing test never waits on it.
#pragma once
#include <unistd.h>

struct HangGuard {
  explicit HangGuard(unsigned seconds = 300) { ::alarm(seconds); }
  ~HangGuard() { ::alarm(0); }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;
};
