#pragma once

// Seams for tests and fuzzers, which run whole runs inside one process. The
// program itself only calls the reset, through resetProgramState.

#include <cstdint>

namespace dsig {

// Makes the program's own storage, and the codec of a run started after
// it, refuse requests above limit bytes (negative: no limit).
void setAllocationLimit(int64_t limit);

void resetInvocationName();

}  // namespace dsig
