#pragma once

// Writing until all is written: a write may take less than it is given, or
// be interrupted by a signal before it takes anything.

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace dsig::mail {

// Hands writeSome(data, size) what is left until it has taken it all,
// EINTR retried; false where a write fails or takes nothing (errno then
// says why, where the write set it).
template <class WriteSome>
bool writeUntilDone(const char* data, std::size_t size, WriteSome writeSome) {
  while (size > 0) {
    ssize_t n = writeSome(data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// All of text to the descriptor by write(2).
bool writeAll(int fd, std::string_view text);

}  // namespace dsig::mail
