/*
 * Repeats one write function over an array of pieces, moving past what each call took, until
 * nothing is left or a call fails.
 */
#include "filter/streams/write_all.h"

#include <cerrno>

namespace dsig {

namespace {

// Drops the pieces that done bytes fill and moves into the next.
void skipTaken(iovec*& pieces, int& count, std::size_t done) {
  // With pieces of 3, 0 and 5 bytes and done = 4, the first two drop out and the third keeps its
  // last 4 bytes.
  for (; count > 0 && done >= pieces->iov_len; --count, ++pieces) done -= pieces->iov_len;
  if (count > 0) {
    pieces->iov_base = static_cast<char*>(pieces->iov_base) + done;
    pieces->iov_len -= done;
  }
}

}  // namespace

std::size_t writeAll(WritePieces write, int handle, iovec* pieces, int count, int& error) {
  std::size_t taken = 0;
  // Drops empty pieces in front, as a write that returns 0 counts as a failure.
  skipTaken(pieces, count, 0);
  while (count > 0) {
    ssize_t n = write(handle, pieces, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : 0;
      break;
    }
    taken += static_cast<std::size_t>(n);
    skipTaken(pieces, count, static_cast<std::size_t>(n));
  }
  return taken;
}

}  // namespace dsig
