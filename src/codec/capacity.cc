#include "codec/capacity.h"

#include <cmath>

#include "base/settings.h"
#include "base/storage.h"
#include "codec/number.h"
#include "streams/stream.h"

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

// A negative digit count or capacity gets buffers of size 0; "--max" still
// shows the value as computed.
void computeCapacity() {
  totalDigits = computeTotalDigits(settings.lines, settings.cols, settings.comment.size());
  maxMessageBytes = computeMaxMessageBytes(totalDigits);
  if (settings.max) {
    writeText(standardError, maxMessageBytes, lineEnd);
    checkStreamFailure();
  }
  int32_t numberSize = maxMessageBytes > 0 ? maxMessageBytes : 0;
  number.storage = obtainStorage(numberSize);
  number.size = numberSize;
  number.used = 1;
  int32_t digitSize = totalDigits > 0 ? totalDigits : 0;
  digitBuffer.digits = obtainStorage(digitSize);
  digitBuffer.size = digitSize;
}

}  // namespace dsig
