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
void feedLine(std::string_view line);
void mulAddDigit(int32_t digit);
void growNumber(int32_t position);
void toDigits();
char nextDigit(int32_t& remaining);

}  // namespace dsig
