#pragma once

// The byte-wise arithmetic, the reference for the fast one: a number in base
// 256 built digit by digit, one multiply pass per digit, and taken apart into
// base-94 digits by one long division per digit.

#include <cstdint>
#include <string_view>

#include "codec/memory.h"

namespace dsig {

struct Codec;

// One non-negative integer in base 256, little-endian: position 1 is the
// least significant byte.
struct BigNumber {
  int32_t size = 0;
  Owned<uint8_t> storage;
  int32_t used = 1;
  uint8_t& at(int32_t position) { return storage[position - 1]; }
};

// Base-94 digits 0..93, position 1 the least significant.
struct DigitBuffer {
  int32_t size = 0;
  Owned<uint8_t> digits;
  uint8_t& at(int32_t position) { return digits[position - 1]; }
};

// Each gives false when storage that it needs cannot be had; the codec's
// refusedSize then holds the size asked for.
bool growNumber(Codec& codec, int32_t position);
bool clearNumber(Codec& codec);
bool mulAddDigit(Codec& codec, int32_t digit);
bool feedLine(Codec& codec, std::string_view line);

// Divides the number's positions 1 to maxMessageBytes into the digit buffer,
// one long division by 94 per digit; quotient, zeroed and as large as the
// number's storage, takes turns with it and ends as the number, zero.
void divideIntoDigits(Codec& codec, Owned<uint8_t>& quotient);

// The character of the next digit, most significant first, and one fewer
// remaining; -1 when none is left.
int nextDigit(DigitBuffer& digits, int32_t& remaining);

// Records that a request of size bytes was refused; gives false.
bool refuseStorage(Codec& codec, int64_t size);

}  // namespace dsig
