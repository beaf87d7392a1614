#pragma once

// Seams for tests and fuzzers, which run whole runs inside one process. The
// program itself only calls the reset, through resetProgramState.

namespace dsig {

// Drops the number and digit buffers and the block's sizes.
void resetNumber();

}  // namespace dsig
