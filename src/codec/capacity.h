#pragma once

#include <cstddef>
#include <cstdint>

namespace dsig {

int32_t computeTotalDigits(int32_t lines, int32_t cols, std::size_t commentLength);
int32_t computeMaxMessageBytes(int32_t digits);

// Sets totalDigits and maxMessageBytes from settings, prints the capacity
// for --max and creates the number and digit buffers.
void computeCapacity();

}  // namespace dsig
