/*
 * Hands out zeroed storage under a limit that tests can set; a request that cannot be met ends the
 * run through runtimeError.
 */
#include "base/storage.h"

#include <new>
#include <string>

#include "base/failure.h"
#include "base/run_end.h"
#include "base/seams.h"

namespace dsig {

namespace {
int64_t allocationLimit = -1;
}

void setAllocationLimit(int64_t limit) { allocationLimit = limit; }

void outOfHeapFor(int64_t count, const char* file, unsigned line) {
  runtimeError(outOfHeap.number, failureMessage(outOfHeap, std::to_string(count), noReason),
               codeLocation(file, line));
}

std::unique_ptr<uint8_t[]> obtainStorage(int64_t count, const char* file, unsigned line) {
  if (count < 0) count = 0;
  // A count equal to the limit still passes.
  if (allocationLimit >= 0 && count > allocationLimit) outOfHeapFor(count, file, line);
  // The empty parentheses zero the bytes, and nothrow gives null for the check below.
  uint8_t* storage = new (std::nothrow) uint8_t[static_cast<std::size_t>(count)]();
  if (storage == nullptr) outOfHeapFor(count, file, line);
  return std::unique_ptr<uint8_t[]>(storage);
}

}  // namespace dsig
