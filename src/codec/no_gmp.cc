// The conversions on GMP for a codec built without it. The arithmetic never
// chooses GMP then, so none of these is reached; each gives up all the same,
// which sends its caller to the byte-wise arithmetic.

#include "codec/gmp_convert.h"

namespace dsig {

bool numberOfCharacters(Codec&, const uint8_t*, int64_t, Limbs& result) {
  result.count = 0;
  return false;
}

int64_t byteLength(const Limbs&) { return 1; }

void storeBytes(const Limbs&, uint8_t* into) { into[0] = 0; }

bool toDigitsOnGmp(Codec&) { return false; }

}  // namespace dsig
