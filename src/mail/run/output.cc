/*
 * Gathers results in a buffer for descriptor 1 and sends diagnostics straight to descriptor 2,
 * with the progress line wiped first. One mutex guards the buffer and the length of the line
 * shown, and the private functions expect their caller to hold it. Once a write to standard output
 * fails, failed_ stays set and later calls write no more results.
 */
#include "mail/run/output.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "mail/run/write_all.h"

namespace dsig::mail {

namespace {

constexpr std::size_t flushAt = 1 << 16;

}  // namespace

Output::Output() : errorIsTerminal_(::isatty(2) == 1), outputIsTerminal_(::isatty(1) == 1) {}

bool Output::flushLocked() {
  if (failed_ != 0) return false;
  if (buffer_.empty()) return true;
  if (outputIsTerminal_) wipeLocked();
  bool written = writeAll(1, buffer_);
  buffer_.clear();
  if (!written) failed_ = errno != 0 ? errno : EIO;
  return written;
}

void Output::wipeLocked() {
  if (shown_ == 0) return;
  // For a line of 10 characters this is a return, 10 spaces and a return, which leaves the cursor
  // at the left edge.
  std::string blank(shown_ + 2, ' ');
  blank.front() = blank.back() = '\r';
  writeAll(2, blank);
  shown_ = 0;
}

void Output::writeError(std::string_view text) {
  wipeLocked();
  writeAll(2, text);
}

bool Output::write(std::string_view out, std::string_view err) {
  std::lock_guard<std::timed_mutex> lock(mutex_);
  if (failed_ != 0) return false;
  if (!err.empty()) {
    // What came before on standard output goes first where both may show.
    if (!flushLocked()) return false;
    writeError(err);
  }
  buffer_.append(out);
  if (buffer_.size() >= flushAt || (outputIsTerminal_ && !buffer_.empty())) return flushLocked();
  return true;
}

bool Output::flush() {
  std::lock_guard<std::timed_mutex> lock(mutex_);
  return flushLocked();
}

void Output::flushUnlessStuck() {
  std::unique_lock<std::timed_mutex> lock(mutex_, std::chrono::seconds(5));
  if (!lock.owns_lock()) return;
  flushLocked();
  wipeLocked();
}

void Output::progress(const std::string& line) {
  std::lock_guard<std::timed_mutex> lock(mutex_);
  if (line.empty()) return wipeLocked();
  std::string shown = "\r" + line;
  // A shorter line must cover the longer one before it: 25 characters after 30 get 5 spaces.
  if (line.size() < shown_) shown.append(shown_ - line.size(), ' ');
  writeAll(2, shown);
  shown_ = line.size();
}

}  // namespace dsig::mail
