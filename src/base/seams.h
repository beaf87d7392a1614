#pragma once

// Seams for tests and fuzzers, which run whole runs inside one process. The
// program itself only calls the reset, through resetProgramState.

#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>

namespace dsig {

// Makes the program's own storage, and the codec of a run started after
// it, refuse requests above limit bytes (negative: no limit).
void setAllocationLimit(int64_t limit);

void resetInvocationName();

// Writes the failure report of runtimeError with this function instead of
// writev(2); null: writev(2) again.
void setPlatformWritev(ssize_t (*writeHandle)(int handle, const iovec* pieces, int count));

}  // namespace dsig
