#pragma once

// Seams for tests and fuzzers, which run whole runs inside one process. The
// program itself only calls the resets, through resetProgramState.

#include <cstdint>

namespace dsig {

// Makes obtainStorage, the fast arithmetic's scratch and GMP refuse requests
// above limit bytes (negative: no limit).
void setAllocationLimit(int64_t limit);

// Forgets that initSettings ran, so that an in-process run starts afresh.
void resetSettings();
void resetInvocationName();

}  // namespace dsig
