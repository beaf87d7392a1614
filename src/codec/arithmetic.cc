#include "codec/arithmetic.h"

#include <utility>

#include "codec/codec.h"
#include "codec/gmp_convert.h"
#include "codec/number.h"

namespace dsig {

namespace {

// Below these many digits the byte-wise arithmetic is faster than GMP's
// (drimblesig_arith_bench shows both).
constexpr int64_t gmpEncodesFrom = 10;
constexpr int64_t gmpDecodesFrom = 32;

// A codec built without GMP converts every block byte by byte, whatever
// was asked.
constexpr bool builtOnGmp = DRIMBLESIG_GMP;

bool onGmp(const Codec& codec, int64_t digits, int64_t from) {
  return builtOnGmp && (codec.arithmetic == Arithmetic::gmp ||
                        (codec.arithmetic == Arithmetic::bySize && digits >= from));
}

}  // namespace

bool encodesOnGmp(const Codec& codec, int64_t digits) {
  return onGmp(codec, digits, gmpEncodesFrom);
}
bool decodesOnGmp(const Codec& codec, int64_t digits) {
  return onGmp(codec, digits, gmpDecodesFrom);
}
bool decodesByBlock(const Codec& codec) {
  return builtOnGmp && codec.arithmetic != Arithmetic::byteWise;
}

// The second buffer is obtained as byte-wise, with its refusal; the number
// takes it, zero, as the final quotient.
bool toDigits(Codec& codec) {
  Owned<uint8_t> quotient = obtainZeroed<uint8_t>(codec.number.size, codec.allocationLimit);
  if (quotient == nullptr) return refuseStorage(codec, codec.number.size);
  if (encodesOnGmp(codec, codec.totalDigits) && toDigitsOnGmp(codec)) {
    std::swap(codec.number.storage, quotient);
    return true;
  }
  divideIntoDigits(codec, quotient);
  return true;
}

}  // namespace dsig
