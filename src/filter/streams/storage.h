#pragma once

#include <cstdint>
#include <memory>

namespace dsig {

// Storage of count bytes (none for a negative count), not zeroed, for a
// buffer that is always written before it is read; or outOfHeap naming
// the count.
std::unique_ptr<uint8_t[]> obtainBuffer(int64_t count, const char* file = __builtin_FILE(),
                                        unsigned line = __builtin_LINE());

// The limit that tests can set on the program's memory requests, in bytes
// (negative: none); the run's codec keeps within it too.
int64_t allocationLimit();
bool withinAllocationLimit(int64_t count);

// outOfHeap for a request of count bytes, located at the caller.
[[noreturn]] void outOfHeapFor(int64_t count, const char* file = __builtin_FILE(),
                               unsigned line = __builtin_LINE());

}  // namespace dsig
