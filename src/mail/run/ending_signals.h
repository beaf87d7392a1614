#pragma once

// SIGINT, SIGTERM and SIGHUP end a run as they would end any program, with
// the status that the signal gives, but only after what was found so far
// is written: results held for a full buffer are not lost to a Ctrl-C. The
// signals are held in every thread and taken by one of their own, which
// writes and then ends the process by the same signal. The worker
// processes end with the program: the spawner ends them once the program's
// socket closes.

#include <functional>
#include <mutex>
#include <thread>

namespace dsig::mail {

// In the program, before any thread: the signals wait for the thread that
// takes them.
void holdEndingSignals();
// In a process forked from it: the signals act as they would by default.
void releaseEndingSignals();

class EndingSignals {
 public:
  // beforeEnd: writes what was found; it runs on the thread of the signals.
  explicit EndingSignals(std::function<void()> beforeEnd);
  // A signal that comes from now on ends the process at once, as by default.
  ~EndingSignals();
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

 private:
  void run();

  std::function<void()> beforeEnd_;
  std::mutex mutex_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace dsig::mail
