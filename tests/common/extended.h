#pragma once

// Extended precision, the long double of amd64 and i386 (a 64-bit
// significand, rounded to nearest with ties to even), worked in integers, so
// that the tests of every target have the capacity that it gives: armhf's
// long double has 53 bits, s390x's 113. Where long double is extended, the
// tests hold this against it.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "codec/wide.h"

namespace support {

// kept x 2^exponent.
struct Extended {
  uint64_t kept;
  int exponent;
};

// value x 2^exponent, of at most 127 bits, rounded to 64 significant bits;
// sticky: a part below value, not zero, was cut off before.
inline Extended roundedToExtended(dsig::Wide value, int exponent, bool sticky) {
  int extra = std::max(dsig::bitWidth(value) - 64, 0);
  uint64_t kept = dsig::bitsFrom(value, extra);
  if (extra == 0) return {kept, exponent};
  uint64_t below = value.low & ((uint64_t{1} << extra) - 1);
  uint64_t half = uint64_t{1} << (extra - 1);
  if (below > half || (below == half && (sticky || (kept & 1) != 0))) {
    if (++kept == 0) return {uint64_t{1} << 63, exponent + extra + 1};
  }
  return {kept, exponent + extra};
}

// x / y for positive doubles: the quotient of their 53-bit significands to
// 65 bits more, by long division, and whether a remainder was left.
inline Extended extendedQuotient(double x, double y) {
  int xExponent = 0;
  int yExponent = 0;
  auto dividend = static_cast<uint64_t>(std::ldexp(std::frexp(x, &xExponent), 53));
  auto divisor = static_cast<uint64_t>(std::ldexp(std::frexp(y, &yExponent), 53));
  constexpr int more = 65;
  dsig::Wide quotient;
  uint64_t remainder = 0;
  for (int bit = 52; bit >= -more; --bit) {
    remainder = remainder << 1 | (bit >= 0 ? (dividend >> bit) & 1 : 0);
    bool one = remainder >= divisor;
    if (one) remainder -= divisor;
    quotient = {quotient.high << 1 | quotient.low >> 63, quotient.low << 1 | (one ? 1 : 0)};
  }
  return roundedToExtended(quotient, xExponent - yExponent - more, remainder != 0);
}

// log(94) / log(2) in extended precision times digits, over 8, truncated
// toward zero, as the program has always computed its capacity.
inline int64_t extendedCapacityOf(int64_t digits) {
  Extended bitsPerDigit = extendedQuotient(std::log(94.0), std::log(2.0));
  uint64_t count = digits < 0 ? 0 - static_cast<uint64_t>(digits) : static_cast<uint64_t>(digits);
  Extended bits =
      roundedToExtended(dsig::multiplyWide(bitsPerDigit.kept, count), bitsPerDigit.exponent, false);
  int shift = 3 - bits.exponent;
  auto bytes = static_cast<int64_t>(shift >= 64 ? 0 : bits.kept >> shift);
  return digits < 0 ? -bytes : bytes;
}

}  // namespace support
