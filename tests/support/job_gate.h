// Holds a fake host's job thread at one point until the test lets it go: the job waits on the gate, the test opens
// it, or a window test's frame hook does once the window shows what the test needs (a picture taken, a cancel
// pressed), or past a frame limit so that a failing script cannot keep the window open for ever.
#pragma once
#include <condition_variable>
#include <mutex>

class JobGate {
 public:
  void reset() {
    const std::lock_guard<std::mutex> hold(lock_);
    open_ = false;
    frames_ = 0;
  }
  // On the job thread.
  void wait() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return open_; });
  }
  // From the test: lets the job go now.
  void open() { frame(true); }
  // Once a frame, from the frame hook: opens when ready, or after the limit of frames.
  void frame(bool ready, int limit = 4000) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      if (open_ || (!ready && ++frames_ < limit)) return;
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
  int frames_ = 0;
};
