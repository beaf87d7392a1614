#pragma once

// The codec's storage, drawn within its own allocation limit. Nothing here
// ends a run: a request that cannot be met gives nothing, and the caller
// decides.

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace dsig {

struct ReleaseStorage {
  void operator()(void* storage) const noexcept { std::free(storage); }
};

template <class T>
using Owned = std::unique_ptr<T[], ReleaseStorage>;

// Whether count elements of T can be asked for within limit bytes (negative:
// no limit) and in the platform's sizes.
template <class T>
bool withinLimit(int64_t count, int64_t limit) {
  if (count < 0 || static_cast<uint64_t>(count) > SIZE_MAX / sizeof(T)) return false;
  return limit < 0 || count <= limit / static_cast<int64_t>(sizeof(T));
}

// Zeroed storage of count elements, or null. The system hands large blocks
// over zeroed already, so a large layout costs address space until it is
// written, not memory and time.
template <class T>
Owned<T> obtainZeroed(int64_t count, int64_t limit) {
  if (!withinLimit<T>(count, limit)) return nullptr;
  void* storage = std::calloc(count > 0 ? static_cast<std::size_t>(count) : 1, sizeof(T));
  return Owned<T>(static_cast<T*>(storage));
}

// The same without the zeroing, for working memory that is written before it
// is read.
template <class T>
Owned<T> obtainScratch(int64_t count, int64_t limit) {
  if (!withinLimit<T>(count, limit)) return nullptr;
  void* storage = std::malloc(count > 0 ? static_cast<std::size_t>(count) * sizeof(T) : 1);
  return Owned<T>(static_cast<T*>(storage));
}

}  // namespace dsig
