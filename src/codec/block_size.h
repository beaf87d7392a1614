#pragma once

// The size of a block: its digits, the bytes of message it carries, and
// the buffers for them.

#include <cstddef>
#include <cstdint>

namespace dsig {

struct Codec;

int32_t computeTotalDigits(int32_t lines, int32_t cols, std::size_t commentLength);
int32_t computeMaxMessageBytes(int32_t digits);

// Sets totalDigits and maxMessageBytes for a block of this layout.
void sizeBlock(Codec& codec, int32_t lines, int32_t cols, std::size_t commentLength);
// Creates the number and digit buffers for that size, zeroed; false when
// their storage cannot be had.
bool createBuffers(Codec& codec);

}  // namespace dsig
