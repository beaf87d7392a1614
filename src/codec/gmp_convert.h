#pragma once

// Whole blocks converted on GMP, in near-linear time. Each conversion gives
// false when its working memory, or the memory reserved for GMP's call,
// cannot be had; the caller then converts byte by byte.

#if DRIMBLESIG_GMP
#include <gmp.h>
#endif

#include <cstdint>

#include "codec/memory.h"

#if !DRIMBLESIG_GMP
// Built without GMP, where no conversion runs on it (no_gmp.cc): the limb
// is a name for the interface alone.
using mp_limb_t = unsigned long;
#endif

namespace dsig {

struct Codec;

// A non-negative number in GMP's limbs, least significant first, without
// zero limbs at the top (count 0 for zero).
struct Limbs {
  Owned<mp_limb_t> limbs;
  int64_t count = 0;
};

// The number that feeding these characters to mulAddDigit gives, starting
// from zero, with working memory within the codec's allocation limit.
bool numberOfCharacters(Codec& codec, const uint8_t* characters, int64_t count, Limbs& result);

// The number's length in bytes, at least 1.
int64_t byteLength(const Limbs& value);

// Its bytes, least significant first, as many as byteLength gives.
void storeBytes(const Limbs& value, uint8_t* into);

// The scratch that GMP's manual asks for: mpn_set_str needs room for the
// largest number of that many digits plus one limb, mpn_get_str for the
// digits of the largest number of that many limbs plus one character.
int64_t setStrLimbs(int64_t digits);
int64_t getStrCharacters(int64_t limbs);

// toDigits on GMP: the digit buffer from the number's positions 1 to
// maxMessageBytes; the number itself is left to the caller.
bool toDigitsOnGmp(Codec& codec);

}  // namespace dsig
