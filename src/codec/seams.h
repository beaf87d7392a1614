#pragma once

// Seams for tests and fuzzers, which run whole runs inside one process. The
// program itself only calls the reset, through resetProgramState.

#include <cstdint>

namespace dsig {

// Drops the number and digit buffers and the block's sizes.
void resetNumber();

// How blocks are converted: on GMP from a size on, where that is faster
// (the program's choice), or always byte by byte or always on GMP, so that
// tests can set the two against each other. Not reset by resetNumber.
enum class Arithmetic { bySize, byteWise, gmp };
void setArithmetic(Arithmetic arithmetic);

// The size that the number may not grow past, 2^31 - 1 unless a test lowers
// it to reach that failure with small blocks. Not reset by resetNumber.
void setPositionLimit(int32_t limit);

}  // namespace dsig
