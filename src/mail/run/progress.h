#pragma once

// The progress line: bytes and mails done, the rate and, once the size of
// all the input is known, the time left. It shows only on a terminal and
// only once the work has taken a second.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "mail/run/output.h"

namespace dsig::mail {

// "12.3 MB, 4,567 mails, 3.2 MB/s, 0:07 left"; total < 0: not known.
std::string progressLine(int64_t bytes, int64_t mails, double seconds, int64_t total);

class Progress {
 public:
  explicit Progress(Output& output) : output_(output) {}
  ~Progress() { stop(); }
  void start();
  void stop();
  void add(int64_t bytes, int64_t mails) {
    bytes_ += bytes;
    mails_ += mails;
  }
  void setTotal(int64_t total) { total_ = total; }

 private:
  void run();

  Output& output_;
  std::atomic<int64_t> bytes_ = 0, mails_ = 0, total_ = -1;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace dsig::mail
