/*
 * Hands out byte buffers under a settable limit; a request over the limit, or one that operator
 * new turns down, ends the run through runtimeError, so obtainBuffer never returns null.
 */
#include "filter/streams/storage.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <new>
#include <string_view>

#include "filter/streams/failure.h"
#include "filter/streams/run_end.h"
#include "filter/streams/seams.h"

namespace dsig {

namespace {
int64_t limitInBytes = -1;
}

void setAllocationLimit(int64_t limit) { limitInBytes = limit; }

int64_t allocationLimit() { return limitInBytes; }

bool withinAllocationLimit(int64_t count) { return limitInBytes < 0 || count <= limitInBytes; }

// Built in place: memory is what is missing.
void outOfHeapFor(int64_t count, const char* file, unsigned line) {
  std::string_view text = outOfHeap.text;
  // The count takes the place of the '%', which the text must contain: "need % bytes" and 4096
  // would give "need 4096 bytes". The count can take 20 characters, and the whole must fit in
  // message.
  std::size_t mark = text.find('%');
  char message[64];
  char* end = std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(mark), message);
  end = std::to_chars(end, end + 20, count).ptr;
  end = std::copy(text.begin() + static_cast<std::ptrdiff_t>(mark) + 1, text.end(), end);
  runtimeError(outOfHeap.number, std::string_view(message, static_cast<std::size_t>(end - message)),
               codeLocation(file, line));
}

std::unique_ptr<uint8_t[]> obtainBuffer(int64_t count, const char* file, unsigned line) {
  // A request for zero bytes still yields a non-null pointer, so null below means only failure.
  if (count < 0) count = 0;
  // Past what size_t holds (4 GiB on 32-bit targets) no request can be met.
  if (!withinAllocationLimit(count) || static_cast<uint64_t>(count) > SIZE_MAX) {
    outOfHeapFor(count, file, line);
  }
  uint8_t* storage = new (std::nothrow) uint8_t[static_cast<std::size_t>(count)];
  if (storage == nullptr) outOfHeapFor(count, file, line);
  return std::unique_ptr<uint8_t[]>(storage);
}

}  // namespace dsig
