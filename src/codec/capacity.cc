#include "codec/capacity.h"

#include <cmath>

#include "codec/codec.h"

namespace dsig {

// The product wraps modulo 2^32 like the rest of the 32-bit arithmetic,
// computed unsigned so that no overflow is undefined.
int32_t computeTotalDigits(int32_t lines, int32_t cols, std::size_t commentLength) {
  uint32_t product = static_cast<uint32_t>(lines) * static_cast<uint32_t>(cols);
  return static_cast<int32_t>(product - static_cast<uint32_t>(commentLength));
}

// Extended precision, truncated toward zero: -1 gives 0, -2 gives -1.
int32_t computeMaxMessageBytes(int32_t digits) {
  long double bitsPerDigit =
      static_cast<long double>(std::log(94.0)) / static_cast<long double>(std::log(2.0));
  long double bytes = bitsPerDigit * static_cast<long double>(digits) * 0.125L;
  return static_cast<int32_t>(bytes);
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
