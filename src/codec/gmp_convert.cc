#include "codec/gmp_convert.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codec/codec.h"
#include "codec/gmp_memory.h"
#include "codec/memory.h"
#include "codec/wrapped_digit.h"

namespace dsig {

static_assert(GMP_NAIL_BITS == 0, "limbs hold whole bytes");

namespace {

constexpr int limbBytes = sizeof(mp_limb_t);

// floor(v / 94) for v from -94 up.
int floorDiv94(int v) { return (v + 94) / 94 - 1; }

bool allPlainDigits(const uint8_t* characters, int64_t count) {
  bool plain = true;
  for (int64_t i = 0; i < count; ++i) plain &= characters[i] >= '!' && characters[i] <= '~';
  return plain;
}

// The digits of a block that has characters outside "!".."~". Forward, each
// character's digit, plus 256 where a negative digit exceeds the low byte of
// number x 94 (which only the low byte before decides), is split into a
// digit 0..93 and a carry of -1..2 into the place above; the places are kept
// one above their value so that, carry taken, they stay within 0..96.
// Backward, the carries out of those places are passed up.
void normaliseOddDigits(const uint8_t* characters, int64_t count, uint8_t* out) {
  out[0] = 1;
  int low = 0;
  for (int64_t i = 0; i < count; ++i) {
    int digit = wrappedDigit(characters[i], low);
    int carry = floorDiv94(digit);
    out[i + 1] = static_cast<uint8_t>(digit - 94 * carry + 1);
    out[i] = static_cast<uint8_t>(out[i] + carry);
  }
  int carry = 0;
  for (int64_t i = count; i >= 0; --i) {
    int value = out[i] - 1 + carry;
    carry = floorDiv94(value);
    out[i] = static_cast<uint8_t>(value - 94 * carry);
  }
}

// The number's base-94 digits, most significant first, into count + 1
// places (the first takes the carry out of the top); gives the position of
// the first that is not zero, count + 1 when all are.
int64_t normaliseDigits(const uint8_t* characters, int64_t count, uint8_t* out) {
  if (allPlainDigits(characters, count)) {
    out[0] = 0;
    for (int64_t i = 0; i < count; ++i) out[i + 1] = static_cast<uint8_t>(characters[i] - 33);
  } else {
    normaliseOddDigits(characters, count, out);
  }
  uint8_t* end = out + count + 1;
  return std::find_if(out, end, [](uint8_t d) { return d != 0; }) - out;
}

void trimTop(Limbs& value) {
  const mp_limb_t* limbs = value.limbs.get();
  while (value.count > 0 && limbs[value.count - 1] == 0) --value.count;
}

// Positions 1 to count of the bytes, as limbs.
bool loadLimbs(const uint8_t* bytes, int64_t count, int64_t limit, Limbs& result) {
  int64_t limbCount = (count + limbBytes - 1) / limbBytes;
  result.limbs = obtainScratch<mp_limb_t>(limbCount, limit);
  if (result.limbs == nullptr) return false;
  mp_limb_t* limbs = result.limbs.get();
  for (int64_t k = 0; k < limbCount; ++k) {
    mp_limb_t limb = 0;
    int64_t top = std::min<int64_t>(count - k * limbBytes, limbBytes);
    for (int64_t b = top - 1; b >= 0; --b) limb = (limb << 8) | bytes[k * limbBytes + b];
    limbs[k] = limb;
  }
  result.count = limbCount;
  trimTop(result);
  return true;
}

// Runs GMP's conversion of a number of this many limbs with its memory
// reserved; a refusal is counted.
template <class Call>
bool convertOnGmp(Codec& codec, int64_t limbs, Call&& call) {
  if (runOnGmp(gmpReservation(limbs), codec.allocationLimit, call)) return true;
  ++codec.gmpRefusals;
  return false;
}

}  // namespace

// 94^digits - 1 has at most ceil(digits x log2(94)) bits, log2(94) being
// below 6.555; GMP asks for one limb more.
int64_t setStrLimbs(int64_t digits) {
  int64_t bits = (digits * 6555 + 999) / 1000;
  return (bits + GMP_NUMB_BITS - 1) / GMP_NUMB_BITS + 1;
}

// 2^(limbs x GMP_NUMB_BITS) - 1 has ceil(bits / log2(94)) digits, log2(94)
// being above 6.554; GMP asks for one character more.
int64_t getStrCharacters(int64_t limbs) {
  int64_t bits = limbs * GMP_NUMB_BITS;
  return bits * 1000 / 6554 + 1 + 1;
}

bool numberOfCharacters(Codec& codec, const uint8_t* characters, int64_t count, Limbs& result) {
  int64_t limit = codec.allocationLimit;
  Owned<uint8_t> digits = obtainScratch<uint8_t>(count + 1, limit);
  if (digits == nullptr) return false;
  int64_t first = normaliseDigits(characters, count, digits.get());
  int64_t length = count + 1 - first;
  result.count = 0;
  if (length == 0) return true;
  int64_t room = setStrLimbs(length);
  Owned<mp_limb_t> limbs = obtainScratch<mp_limb_t>(room, limit);
  if (limbs == nullptr) return false;
  mp_size_t size = 0;
  bool done = convertOnGmp(codec, room, [&] {
    size = mpn_set_str(limbs.get(), digits.get() + first, static_cast<std::size_t>(length), 94);
  });
  if (!done) return false;
  result.limbs = std::move(limbs);
  result.count = size;
  trimTop(result);
  return true;
}

int64_t byteLength(const Limbs& value) {
  if (value.count == 0) return 1;
  const mp_limb_t* limbs = value.limbs.get();
  auto topBits = static_cast<int64_t>(std::bit_width(limbs[value.count - 1]));
  return (value.count - 1) * limbBytes + (topBits + 7) / 8;
}

void storeBytes(const Limbs& value, uint8_t* into) {
  int64_t length = byteLength(value);
  if (value.count == 0) {
    into[0] = 0;
    return;
  }
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(into, value.limbs.get(), static_cast<std::size_t>(length));
  } else {
    const mp_limb_t* limbs = value.limbs.get();
    for (int64_t p = 0; p < length; ++p) {
      into[p] = static_cast<uint8_t>(limbs[p / limbBytes] >> (8 * (p % limbBytes)));
    }
  }
}

// The digits above the number's highest one are zero, as the divisions that
// byte-wise goes on making after the quotient became zero give. GMP clobbers
// the limbs, which were loaded for it.
bool toDigitsOnGmp(Codec& codec) {
  int64_t limit = codec.allocationLimit;
  Limbs message;
  if (!loadLimbs(codec.number.storage.get(), std::max(codec.maxMessageBytes, 0), limit, message)) {
    return false;
  }
  int64_t length = 0;
  Owned<uint8_t> digits;
  if (message.count > 0) {
    digits = obtainScratch<uint8_t>(getStrCharacters(message.count), limit);
    if (digits == nullptr) return false;
    bool done = convertOnGmp(codec, message.count, [&] {
      length = static_cast<int64_t>(mpn_get_str(digits.get(), 94, message.limbs.get(),
                                                static_cast<mp_size_t>(message.count)));
    });
    if (!done) return false;
  }
  const uint8_t* got = digits.get();
  for (int32_t i = 1; i <= codec.totalDigits; ++i) {
    codec.digitBuffer.at(i) = i <= length ? got[length - i] : 0;
  }
  return true;
}

}  // namespace dsig
