/*
 * Formats the totals into one line and redraws it from a thread of its own. The thread waits for
 * the first delay and then draws every 250 ms, until stop() sets the flag, wakes it, joins it and
 * wipes the line. The counters are atomic, so adding to them takes no lock; the mutex guards only
 * the stop flag.
 */
#include "mail/run/progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace dsig::mail {

namespace {

std::string withCommas(int64_t n) {
  std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where a multiple of three digits is left: 1234567 gets one with 6 left and one
    // with 3 left, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string bytesText(double bytes) {
  static constexpr const char* units[] = {"B", "kB", "MB", "GB", "TB"};
  int unit = 0;
  // 12345678 is divided twice and reads "12.3 MB"; the bound on unit keeps the largest sizes in
  // TB.
  while (bytes >= 1000 && unit < 4) {
    bytes /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

std::string durationText(double seconds) {
  // Rounded before it is split, so that 59.6 seconds read 1:00 and not 0:60.
  auto s = static_cast<int64_t>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  }
  return text;
}

constexpr auto firstShown = std::chrono::seconds(1);
constexpr auto interval = std::chrono::milliseconds(250);

// The tests set the wait before the first line, so that what they see does
// not depend on how fast the machine runs; nothing else does.
std::chrono::milliseconds firstShownAfter() {
  const char* set = std::getenv("DRIMBLESIG_MAIL_TEST_PROGRESS_DELAY_MS");
  if (set == nullptr || *set == '\0') return firstShown;
  char* end = nullptr;
  long long ms = std::strtoll(set, &end, 10);
  constexpr long long day = 24LL * 3600 * 1000;  // far from the clock's overflow
  return *end == '\0' && ms >= 0 ? std::chrono::milliseconds(std::min(ms, day)) : firstShown;
}

}  // namespace

std::string progressLine(int64_t bytes, int64_t mails, double seconds, int64_t total) {
  double rate = seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
  std::string line = bytesText(static_cast<double>(bytes)) + ", " + withCommas(mails) +
                     (mails == 1 ? " mail, " : " mails, ") + bytesText(rate) + "/s";
  // An unknown total of -1 fails this test, as does a total already passed. With 40 of 100 bytes
  // done in 5 seconds the rate is 8, and the 60 left take 7.5 seconds, shown as 0:08.
  if (total >= bytes && rate > 0) {
    line += ", " + durationText(static_cast<double>(total - bytes) / rate) + " left";
  }
  return line;
}

void Progress::start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { run(); });
}

void Progress::stop() {
  {
    // Set under the mutex, so that run() cannot miss the wake between testing the flag and
    // starting to wait.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined before the wipe, or the thread could draw the line again after it.
  if (thread_.joinable()) thread_.join();
  output_.progress("");
}

void Progress::run() {
  auto begin = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  if (wake_.wait_for(lock, firstShownAfter(), [this] { return stopping_; })) return;
  while (!stopping_) {
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
    output_.progress(progressLine(bytes_, mails_, elapsed.count(), total_));
    wake_.wait_for(lock, interval, [this] { return stopping_; });
  }
}

}  // namespace dsig::mail
