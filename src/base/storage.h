#pragma once

#include <cstdint>
#include <memory>

namespace dsig {

// Zeroed storage of count bytes (none for a negative count), or failure 853
// naming the count.
std::unique_ptr<uint8_t[]> obtainStorage(int64_t count, const char* file = __builtin_FILE(),
                                         unsigned line = __builtin_LINE());

// The same without the zeroing, for a buffer that is always written before
// it is read.
std::unique_ptr<uint8_t[]> obtainBuffer(int64_t count, const char* file = __builtin_FILE(),
                                        unsigned line = __builtin_LINE());

// Whether a request of count bytes is within the limit that tests can set.
bool withinAllocationLimit(int64_t count);

// Failure 853 for a request of count bytes, located at the caller.
[[noreturn]] void outOfHeapFor(int64_t count, const char* file = __builtin_FILE(),
                               unsigned line = __builtin_LINE());

}  // namespace dsig
