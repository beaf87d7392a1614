#pragma once

// A write to put in the platform's place through the stream layer's seam:
// it stops the output at a chosen byte the way a full device, a broken pipe,
// an I/O error or a file size limit would, and logs every write it passes on.

#include <errno.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace support {

constexpr std::size_t never = std::numeric_limits<std::size_t>::max();

// How writes to every descriptor but the pass-through one are taken: failAt
// bytes in all, at most mostPerWrite a write, then every write fails with
// error (0: it accepts nothing and says nothing).
struct StopPlan {
  std::size_t failAt = never;
  int error = ENOSPC;
  std::size_t mostPerWrite = never;
  bool interruptEveryOther = false;
};

struct StoppingWrite {
  StopPlan plan{};
  int passThrough = -1;
  std::size_t accepted = 0;
  long calls = 0;
  long vectoredCalls = 0;
  // Every write that reached a descriptor, in order, with what it accepted.
  std::vector<std::pair<int, std::string>> writes{};
};

inline StoppingWrite stoppingWrite;

inline ssize_t stoppingWriteCall(int handle, const void* bytes, std::size_t length) {
  StoppingWrite& s = stoppingWrite;
  ssize_t n = 0;
  if (handle == s.passThrough) {
    n = ::write(handle, bytes, length);
  } else if (s.plan.interruptEveryOther && s.calls++ % 2 == 0) {
    errno = EINTR;
    return -1;
  } else if (s.accepted >= s.plan.failAt) {
    if (s.plan.error == 0) return 0;
    errno = s.plan.error;
    return -1;
  } else {
    n = ::write(handle, bytes, std::min({length, s.plan.failAt - s.accepted, s.plan.mostPerWrite}));
    if (n > 0) s.accepted += static_cast<std::size_t>(n);
  }
  if (n > 0) {
    s.writes.emplace_back(
        handle, std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(n)));
  }
  return n;
}

// The same for the vectored write of the failure report: its pieces go as
// one write. The thousandth call throws, so that a writer that would retry
// for ever fails its test instead of hanging it.
inline ssize_t stoppingWritevCall(int handle, const iovec* pieces, int count) {
  if (++stoppingWrite.vectoredCalls == 1000) throw std::runtime_error("writev retried for ever");
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    bytes.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
  }
  return stoppingWriteCall(handle, bytes.data(), bytes.size());
}

// Consecutive writes to one descriptor as one: the order across the streams,
// whatever the number of writes.
inline std::vector<std::pair<int, std::string>> merged(
    const std::vector<std::pair<int, std::string>>& writes) {
  std::vector<std::pair<int, std::string>> result;
  for (const auto& [handle, bytes] : writes) {
    if (!result.empty() && result.back().first == handle) {
      result.back().second += bytes;
    } else {
      result.emplace_back(handle, bytes);
    }
  }
  return result;
}

}  // namespace support
