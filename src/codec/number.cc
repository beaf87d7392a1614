#include "codec/number.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "codec/codec.h"

namespace dsig {

bool refuseStorage(Codec& codec, int64_t size) {
  if (codec.refusedSize == 0) codec.refusedSize = size;
  return false;
}

// A number that has no position yet (a capacity of 0) gets one, so that
// doubling can reach any position.
bool growNumber(Codec& codec, int32_t position) {
  BigNumber& number = codec.number;
  while (position > number.size) {
    int64_t grown = number.size == 0 ? 1 : 2 * static_cast<int64_t>(number.size);
    if (grown > codec.positionLimit) return refuseStorage(codec, grown);
    Owned<uint8_t> storage = obtainZeroed<uint8_t>(grown, codec.allocationLimit);
    if (storage == nullptr) return refuseStorage(codec, grown);
    if (number.size > 0) std::memcpy(storage.get(), number.storage.get(), number.size);
    number.storage = std::move(storage);
    number.size = static_cast<int32_t>(grown);
  }
  return true;
}

// Leaves room for used + 1 positions, as every later step expects.
bool clearNumber(Codec& codec) {
  BigNumber& number = codec.number;
  if (number.size > 0) std::memset(number.storage.get(), 0, number.size);
  number.used = 1;
  return growNumber(codec, 2);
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

bool mulAddDigit(Codec& codec, int32_t digit) {
  BigNumber& number = codec.number;
  if (number.used >= number.size && !growNumber(codec, number.used + 1)) return false;
  uint8_t* bytes = number.storage.get();
  unsigned carry = multiplyBy94(bytes, number.used);
  if (carry != 0) {
    bytes[number.used++] = static_cast<uint8_t>(carry);
    if (!growNumber(codec, number.used + 1)) return false;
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
  return number.used < number.size || growNumber(codec, number.used + 1);
}

bool feedLine(Codec& codec, std::string_view line) {
  for (char c : line) {
    if (!mulAddDigit(codec, static_cast<int32_t>(static_cast<unsigned char>(c)) - 33)) return false;
  }
  return true;
}

// The quotient only shrinks, so each division starts at the highest position
// that either buffer may still hold a non-zero byte at.
void divideIntoDigits(Codec& codec, Owned<uint8_t>& quotient) {
  BigNumber& number = codec.number;
  int32_t high = codec.maxMessageBytes;
  int32_t top = codec.maxMessageBytes;
  for (int32_t i = 1; i <= codec.totalDigits; ++i) {
    const uint8_t* bytes = number.storage.get();
    uint8_t* into = quotient.get();
    unsigned r = 0;
    for (int32_t p = high - 1; p >= 0; --p) {
      unsigned v = r * 256 + bytes[p];
      into[p] = static_cast<uint8_t>(v / 94);
      r = v % 94;
    }
    codec.digitBuffer.at(i) = static_cast<uint8_t>(r);
    std::swap(number.storage, quotient);
    int32_t newTop = top;
    while (newTop > 0 && number.storage[newTop - 1] == 0) --newTop;
    high = top;
    top = newTop;
  }
}

}  // namespace dsig
