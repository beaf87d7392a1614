#include "codec/number.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "base/run_end.h"
#include "base/storage.h"
#include "codec/block_number.h"
#include "codec/gmp_convert.h"
#include "codec/seams.h"

namespace dsig {

BigNumber number;
DigitBuffer digitBuffer;
int32_t totalDigits = 0;
int32_t maxMessageBytes = 0;

namespace {

int32_t positionLimit = INT32_MAX;
Arithmetic chosenArithmetic = Arithmetic::bySize;

// Below these many digits the byte-wise arithmetic is faster than GMP's
// (drimblesig_arith_bench shows both).
constexpr int64_t gmpEncodesFrom = 10;
constexpr int64_t gmpDecodesFrom = 32;

bool onGmp(int64_t digits, int64_t from) {
  return chosenArithmetic == Arithmetic::gmp ||
         (chosenArithmetic == Arithmetic::bySize && digits >= from);
}

}  // namespace

void setArithmetic(Arithmetic arithmetic) { chosenArithmetic = arithmetic; }
void setPositionLimit(int32_t limit) { positionLimit = limit; }
bool encodesOnGmp(int64_t digits) { return onGmp(digits, gmpEncodesFrom); }
bool decodesOnGmp(int64_t digits) { return onGmp(digits, gmpDecodesFrom); }
bool decodesByBlock() { return chosenArithmetic != Arithmetic::byteWise; }

// A number that has no position yet (a capacity of 0) gets one, so that
// doubling can reach any position.
void growNumber(int32_t position) {
  while (position > number.size) {
    int64_t grown = number.size == 0 ? 1 : 2 * static_cast<int64_t>(number.size);
    if (grown > positionLimit) outOfHeapFor(grown);
    std::unique_ptr<uint8_t[]> storage = obtainStorage(grown);
    if (number.size > 0) std::memcpy(storage.get(), number.storage.get(), number.size);
    number.storage = std::move(storage);
    number.size = static_cast<int32_t>(grown);
  }
}

// Leaves room for used + 1 positions, as every later step expects.
void clearNumber() {
  if (number.size > 0) std::memset(number.storage.get(), 0, number.size);
  number.used = 1;
  growNumber(2);
}

namespace {

// number × 94 over the first used bytes; gives the carry out of the top.
// Seven bytes go through one 64-bit step where the host is little-endian:
// the same byte values, with a carry chain a seventh as long. Seven bytes
// times 94, plus a carry below 94, fit in 63 bits; eight would need a wider
// product than every target has.
unsigned multiplyBy94(uint8_t* bytes, int32_t used) {
  constexpr int stepBytes = 7;
  constexpr uint64_t stepMask = (uint64_t{1} << (8 * stepBytes)) - 1;
  uint64_t carry = 0;
  int32_t p = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; p + 8 <= used; p += stepBytes) {
      uint64_t word;
      std::memcpy(&word, bytes + p, sizeof word);
      uint64_t product = (word & stepMask) * 94u + carry;
      std::memcpy(bytes + p, &product, stepBytes);
      carry = product >> (8 * stepBytes);
    }
  }
  for (; p < used; ++p) {
    uint64_t s = carry + 94u * bytes[p];
    bytes[p] = static_cast<uint8_t>(s);
    carry = s >> 8;
  }
  return static_cast<unsigned>(carry);
}

}  // namespace

void mulAddDigit(int32_t digit) {
  if (number.used >= number.size) growNumber(number.used + 1);
  uint8_t* bytes = number.storage.get();
  unsigned carry = multiplyBy94(bytes, number.used);
  if (carry != 0) {
    bytes[number.used++] = static_cast<uint8_t>(carry);
    growNumber(number.used + 1);
    bytes = number.storage.get();
  }
  // A negative digit wraps the lowest byte and borrows nothing. A carry
  // stops at position used + 1 at the latest, which the storage holds.
  int s = bytes[0] + digit;
  bytes[0] = static_cast<uint8_t>(s);
  int32_t p = 1;
  for (unsigned up = s >= 256 ? 1u : 0u; up != 0; ++p) {
    unsigned sum = up + bytes[p];
    bytes[p] = static_cast<uint8_t>(sum);
    up = sum >> 8;
  }
  if (p > number.used) number.used = p;
  if (number.used >= number.size) growNumber(number.used + 1);
}

void feedLine(std::string_view line) {
  for (char c : line) mulAddDigit(static_cast<int32_t>(static_cast<unsigned char>(c)) - 33);
}

namespace {

// The quotient only shrinks, so each division starts at the highest position
// that either buffer may still hold a non-zero byte at.
void divideIntoDigits(std::unique_ptr<uint8_t[]>& quotient) {
  int32_t high = maxMessageBytes;
  int32_t top = maxMessageBytes;
  for (int32_t i = 1; i <= totalDigits; ++i) {
    const uint8_t* bytes = number.storage.get();
    uint8_t* into = quotient.get();
    unsigned r = 0;
    for (int32_t p = high - 1; p >= 0; --p) {
      unsigned v = r * 256 + bytes[p];
      into[p] = static_cast<uint8_t>(v / 94);
      r = v % 94;
    }
    digitBuffer.at(i) = static_cast<uint8_t>(r);
    std::swap(number.storage, quotient);
    int32_t newTop = top;
    while (newTop > 0 && number.storage[newTop - 1] == 0) --newTop;
    high = top;
    top = newTop;
  }
}

}  // namespace

// The second buffer is obtained as byte-wise, with its failure; the number
// takes it, zero, as the final quotient.
void toDigits() {
  std::unique_ptr<uint8_t[]> quotient = obtainStorage(number.size);
  if (encodesOnGmp(totalDigits) && toDigitsOnGmp()) {
    std::swap(number.storage, quotient);
    return;
  }
  divideIntoDigits(quotient);
}

void resetNumber() {
  resetBlockNumber();
  number = BigNumber{};
  digitBuffer = DigitBuffer{};
  totalDigits = maxMessageBytes = 0;
}

char nextDigit(int32_t& remaining) {
  if (remaining <= 0) fatalError("internal error");
  return static_cast<char>(digitBuffer.at(remaining--) + 33);
}

}  // namespace dsig
