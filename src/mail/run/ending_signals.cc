#include "mail/run/ending_signals.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

namespace dsig::mail {

namespace {

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Ends the process by the signal, as if it had not been held.
[[noreturn]] void endBy(int number) {
  ::signal(number, SIG_DFL);
  sigset_t set = endingSignals();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(number);
  // Ignored where the program was started: it ends by that status instead.
  ::_exit(128 + number);
}

}  // namespace

void holdEndingSignals() {
  sigset_t set = endingSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void releaseEndingSignals() {
  sigset_t set = endingSignals();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

EndingSignals::EndingSignals(std::function<void()> beforeEnd) : beforeEnd_(std::move(beforeEnd)) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // With no thread to take them the signals end the run as by default.
    releaseEndingSignals();
  }
}

EndingSignals::~EndingSignals() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  // Wakes the thread, which sees that the run is done.
  ::pthread_kill(thread_.native_handle(), SIGHUP);
  thread_.join();
  releaseEndingSignals();
}

void EndingSignals::run() {
  sigset_t set = endingSignals();
  int number = 0;
  while (::sigwait(&set, &number) != 0) {
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (done_) return;
  beforeEnd_();
  endBy(number);
}

}  // namespace dsig::mail
