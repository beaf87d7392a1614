#include "codec/used_bound.h"

#include "codec/wrapped_digit.h"

namespace dsig {

namespace {

// Twelve digits fix the number's leading bits far more closely than the
// margin below: after them, r more digits give a number N with
// H - 0.355 < N / 94^r < H + 2.742 (each adds at least -33 and at most 255,
// a negative digit that wraps, times its power of 94), and H > 94^11 / 2.
constexpr int leadDigits = 12;

// Bit counts are held in units of 2^-20 of a bit, so that 64 bits hold the
// length of any number that memory can hold.
constexpr int fraction = 20;
constexpr int64_t unitsPerByte = int64_t{8} << fraction;

// log2(94) x 2^64, rounded down, in its whole and fractional part; one more
// is above it.
constexpr uint64_t log2Of94Whole = 6;
constexpr uint64_t log2Of94Fraction = 0x8df988f4ae806f1dULL;
// log2(2.742) in units, rounded up.
constexpr int64_t log2OfAboveLead = 1525918;

// Far above the rounding of every step here (a unit or two), and above
// log2((H + 2.742) / H).
constexpr int64_t margin = int64_t{1} << (fraction - 12);

// log2(value) in units, for value >= 1, to within a unit below: the
// mantissa in [1, 2) is squared once for each bit of the fraction.
int64_t log2Units(Wide value) {
  int exponent = bitWidth(value) - 1;
  uint64_t mantissa =
      exponent >= 63 ? bitsFrom(value, exponent - 63) : value.low << (63 - exponent);
  int64_t units = static_cast<int64_t>(exponent) << fraction;
  for (int bit = fraction - 1; bit >= 0; --bit) {
    Wide square = multiplyWide(mantissa, mantissa);
    bool twoOrMore = (square.high >> 63) != 0;
    if (twoOrMore) units |= int64_t{1} << bit;
    mantissa = twoOrMore ? square.high : bitsFrom(square, 63);
  }
  return units;
}

// r x log2(94) in units, rounded down or up, for r from 0 to 2^40.
int64_t digitUnits(int64_t r, bool up) {
  auto count = static_cast<uint64_t>(r);
  Wide product = multiplyWide(count, log2Of94Fraction + (up ? 1 : 0));
  product.high += count * log2Of94Whole;
  return static_cast<int64_t>(bitsFrom(product, 64 - fraction)) + (up ? 1 : 0);
}

int64_t bytesFor(int64_t units) { return units / unitsPerByte + 1; }

int64_t byteLengthOf(Wide value) { return value == Wide{} ? 1 : (bitWidth(value) + 7) / 8; }

}  // namespace

void extendLeading(LeadingDigits& lead, const uint8_t* characters, int64_t count) {
  if (!lead.found) {
    while (lead.first < count && characters[lead.first] == '!') ++lead.first;
    lead.found = lead.first < count;
  }
  if (!lead.found || lead.count == leadDigits) return;
  for (; lead.count < leadDigits && lead.first + lead.count < count; ++lead.count) {
    // A negative digit is at most the low byte of value x 94.
    lead.value =
        multiplyAdd(lead.value, 94, wrappedDigit(characters[lead.first + lead.count], lead.low));
  }
  if (lead.count == leadDigits) lead.log2Value = log2Units(lead.value);
}

UsedRange usedRange(const LeadingDigits& lead, int64_t count) {
  if (!lead.found) return {1, 1};
  int64_t rest = count - lead.first - lead.count;
  if (rest == 0) {
    int64_t exact = byteLengthOf(lead.value);
    return {exact, exact};
  }
  return {bytesFor(lead.log2Value + digitUnits(rest, false) - margin),
          bytesFor(lead.log2Value + digitUnits(rest, true) + margin)};
}

int64_t usedCeiling(int64_t count) {
  return bytesFor(digitUnits(count, true) + log2OfAboveLead + margin);
}

}  // namespace dsig
