#pragma once

// Unsigned numbers of up to 128 bits as two 64-bit halves, for the few
// products that do not fit in 64 bits. Every target has 64-bit integers;
// only some have a wider type.

#include <bit>
#include <cstdint>

namespace dsig {

struct Wide {
  uint64_t high = 0;
  uint64_t low = 0;
  friend constexpr bool operator==(const Wide&, const Wide&) = default;
};

// a x b, exactly, from the four products of their 32-bit halves.
constexpr Wide multiplyWide(uint64_t a, uint64_t b) {
  constexpr uint64_t half = 0xffffffff;
  uint64_t lowLow = (a & half) * (b & half);
  uint64_t highLow = (a >> 32) * (b & half);
  uint64_t lowHigh = (a & half) * (b >> 32);
  uint64_t highHigh = (a >> 32) * (b >> 32);
  // At most 3 x (2^32 - 1): no overflow.
  uint64_t middle = (lowLow >> 32) + (highLow & half) + (lowHigh & half);
  return {highHigh + (highLow >> 32) + (lowHigh >> 32) + (middle >> 32),
          (middle << 32) | (lowLow & half)};
}

// value x factor + addend, for a result from 0 to 2^128 - 1.
constexpr Wide multiplyAdd(Wide value, uint64_t factor, int64_t addend) {
  Wide result = multiplyWide(value.low, factor);
  result.high += value.high * factor;
  uint64_t magnitude =
      addend < 0 ? 0 - static_cast<uint64_t>(addend) : static_cast<uint64_t>(addend);
  if (addend >= 0) {
    result.low += magnitude;
    if (result.low < magnitude) ++result.high;
  } else {
    if (result.low < magnitude) --result.high;
    result.low -= magnitude;
  }
  return result;
}

constexpr int bitWidth(Wide value) {
  return value.high != 0 ? 64 + static_cast<int>(std::bit_width(value.high))
                         : static_cast<int>(std::bit_width(value.low));
}

// The 64 bits of value from bit shift up, for shift from 0 to 127.
constexpr uint64_t bitsFrom(Wide value, int shift) {
  if (shift >= 64) return value.high >> (shift - 64);
  if (shift == 0) return value.low;
  return (value.low >> shift) | (value.high << (64 - shift));
}

}  // namespace dsig
