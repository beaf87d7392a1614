#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace dsig {

// One non-negative integer in base 256, little-endian: position 1 is the
// least significant byte.
struct BigNumber {
  int32_t size = 0;
  std::unique_ptr<uint8_t[]> storage;
  int32_t used = 1;
  uint8_t& at(int32_t position) { return storage[position - 1]; }
};

// Base-94 digits 0..93, position 1 the least significant.
struct DigitBuffer {
  int32_t size = 0;
  std::unique_ptr<uint8_t[]> digits;
  uint8_t& at(int32_t position) { return digits[position - 1]; }
};

extern BigNumber number;
extern DigitBuffer digitBuffer;
extern int32_t totalDigits;
extern int32_t maxMessageBytes;

void clearNumber();
void growNumber(int32_t position);

// The byte-wise arithmetic, the reference for the fast one: one multiply
// pass per digit.
void feedLine(std::string_view line);
void mulAddDigit(int32_t digit);

// Fills the digit buffer from the number and leaves the number zero: by one
// long division per digit or, where the block is long enough for that to be
// faster, on GMP.
void toDigits();
char nextDigit(int32_t& remaining);

// Whether a block of this many digits is converted on GMP.
bool encodesOnGmp(int64_t digits);
bool decodesOnGmp(int64_t digits);
// Whether the decoder collects a block's digits to convert them at once.
bool decodesByBlock();

}  // namespace dsig
