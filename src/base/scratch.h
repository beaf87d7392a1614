#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "base/storage.h"

namespace dsig {

// Working memory of the fast arithmetic, which can always do without it: a
// request that cannot be met, or that the allocation limit refuses, gives
// nothing, and the caller takes the byte-wise path instead. Not zeroed.
template <class T>
std::unique_ptr<T[]> tryObtainScratch(int64_t count) {
  if (count < 0 || !withinAllocationLimit(count * static_cast<int64_t>(sizeof(T)))) return nullptr;
  return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<std::size_t>(count)]);
}

// Thrown by GMP's allocation functions inside runOnGmp when a request cannot
// be met; nothing else may throw it or catch it.
struct GmpScratchRefused {};

void enterGmpSection();
void leaveGmpSection();
// Leaves the section after GMP asked for memory it could not get, releasing
// what GMP had obtained by then.
void abandonGmpSection();

// Runs call, which may only call GMP's mpn functions, with GMP's memory drawn
// through the allocation limit. Returns false when GMP asked for memory that
// could not be had; the call then did not finish.
template <class Call>
bool runOnGmp(Call&& call) {
  enterGmpSection();
  try {
    call();
  } catch (const GmpScratchRefused&) {
    abandonGmpSection();
    return false;
  }
  leaveGmpSection();
  return true;
}

}  // namespace dsig
