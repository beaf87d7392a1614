#include "codec/block_size.h"

#include <algorithm>

#include "codec/codec.h"
#include "codec/number.h"
#include "codec/wide.h"

namespace dsig {

// The product wraps modulo 2^32 like the rest of the 32-bit arithmetic,
// computed unsigned so that no overflow is undefined.
int32_t computeTotalDigits(int32_t lines, int32_t cols, std::size_t commentLength) {
  uint32_t product = static_cast<uint32_t>(lines) * static_cast<uint32_t>(cols);
  return static_cast<int32_t>(product - static_cast<uint32_t>(commentLength));
}

namespace {

// The capacity has always been the quotient of the doubles log(94) and
// log(2) in extended precision (a 64-bit significand), times the digits,
// rounded to 64 significant bits, over 8, truncated toward zero. Among
// Debian's release architectures long double is that wide on amd64 and
// i386 only (armhf's has 53 bits, s390x's 113), so the same steps are taken
// here in integers, the quotient as its significand times 2^-61. For each
// of the 2^32 digit counts they give what extended precision gives.
constexpr uint64_t bitsPerDigitSignificand = 0xd1bf311e95d00efdULL;
constexpr int significandBits = 64;

// A value as kept x 2^dropped.
struct Rounded {
  uint64_t kept;
  int dropped;
};

// value rounded to 64 significant bits, to nearest with ties to even.
Rounded toSignificand(Wide value) {
  int dropped = std::max(bitWidth(value) - significandBits, 0);
  uint64_t kept = bitsFrom(value, dropped);
  if (dropped == 0) return {kept, 0};
  uint64_t rest = value.low & ((uint64_t{1} << dropped) - 1);
  uint64_t half = uint64_t{1} << (dropped - 1);
  if ((rest > half || (rest == half && (kept & 1) != 0)) && ++kept == 0) {
    return {uint64_t{1} << (significandBits - 1), dropped + 1};
  }
  return {kept, dropped};
}

}  // namespace

// Truncated toward zero: -1 gives 0, -2 gives -1.
int32_t computeMaxMessageBytes(int32_t digits) {
  int64_t signedCount = digits;
  auto count = static_cast<uint64_t>(signedCount < 0 ? -signedCount : signedCount);
  // The bits x 2^61, below 2^95; kept x 2^(dropped - 61) bits are
  // kept x 2^(dropped - 64) bytes.
  Rounded bits = toSignificand(multiplyWide(bitsPerDigitSignificand, count));
  auto bytes =
      static_cast<int64_t>(bits.dropped == 0 ? 0 : bits.kept >> (significandBits - bits.dropped));
  return static_cast<int32_t>(signedCount < 0 ? -bytes : bytes);
}

void sizeBlock(Codec& codec, int32_t lines, int32_t cols, std::size_t commentLength) {
  codec.totalDigits = computeTotalDigits(lines, cols, commentLength);
  codec.maxMessageBytes = computeMaxMessageBytes(codec.totalDigits);
}

// A negative digit count or capacity gets buffers of size 0. A buffer that
// cannot be had is left empty.
bool createBuffers(Codec& codec) {
  codec.refusedSize = 0;
  int32_t numberSize = codec.maxMessageBytes > 0 ? codec.maxMessageBytes : 0;
  codec.number.storage = obtainZeroed<uint8_t>(numberSize, codec.allocationLimit);
  codec.number.size = codec.number.storage != nullptr ? numberSize : 0;
  codec.number.used = 1;
  if (codec.number.storage == nullptr) return refuseStorage(codec, numberSize);
  int32_t digitSize = codec.totalDigits > 0 ? codec.totalDigits : 0;
  codec.digitBuffer.digits = obtainZeroed<uint8_t>(digitSize, codec.allocationLimit);
  codec.digitBuffer.size = codec.digitBuffer.digits != nullptr ? digitSize : 0;
  if (codec.digitBuffer.digits == nullptr) return refuseStorage(codec, digitSize);
  return true;
}

}  // namespace dsig
