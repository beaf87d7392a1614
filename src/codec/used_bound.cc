#include "codec/used_bound.h"

#include <bit>

#include "codec/wrapped_digit.h"

namespace dsig {

namespace {

__extension__ using WideUnsigned = unsigned __int128;

// Twelve digits fix the number's leading bits far more closely than the
// margin below: after them, r more digits give a number N with
// H - 0.355 < N / 94^r < H + 2.742 (each adds at least -33 and at most 255,
// a negative digit that wraps, times its power of 94), and H > 94^11 / 2.
constexpr int leadDigits = 12;

// Bit counts are held in units of 2^-20 of a bit, so that 64 bits hold the
// length of any number that memory can hold.
constexpr int fraction = 20;
constexpr int64_t unitsPerByte = int64_t{8} << fraction;

// log2(94) x 2^64, rounded down; one more is above it.
constexpr WideUnsigned log2Of94 = (WideUnsigned{6} << 64) | 0x8df988f4ae806f1dULL;
// log2(2.742) in units, rounded up.
constexpr int64_t log2OfAboveLead = 1525918;

// Far above the rounding of every step here (a unit or two), and above
// log2((H + 2.742) / H).
constexpr int64_t margin = int64_t{1} << (fraction - 12);

int bitWidth(WideUnsigned value) {
  auto high = static_cast<uint64_t>(value >> 64);
  auto width = high != 0 ? 64 + std::bit_width(high) : std::bit_width(static_cast<uint64_t>(value));
  return static_cast<int>(width);
}

// log2(value) in units, for value >= 1, to within a unit below: the
// mantissa in [1, 2) is squared once for each bit of the fraction.
int64_t log2Units(WideUnsigned value) {
  int exponent = bitWidth(value) - 1;
  uint64_t mantissa = exponent >= 63 ? static_cast<uint64_t>(value >> (exponent - 63))
                                     : static_cast<uint64_t>(value) << (63 - exponent);
  int64_t units = static_cast<int64_t>(exponent) << fraction;
  for (int bit = fraction - 1; bit >= 0; --bit) {
    WideUnsigned square = static_cast<WideUnsigned>(mantissa) * mantissa;
    bool twoOrMore = (square >> 127) != 0;
    if (twoOrMore) units |= int64_t{1} << bit;
    mantissa = static_cast<uint64_t>(twoOrMore ? square >> 64 : square >> 63);
  }
  return units;
}

// r x log2(94) in units, rounded down or up.
int64_t digitUnits(int64_t r, bool up) {
  WideUnsigned product = static_cast<WideUnsigned>(r) * (log2Of94 + (up ? 1 : 0));
  WideUnsigned units = product >> (64 - fraction);
  return static_cast<int64_t>(units) + (up ? 1 : 0);
}

int64_t bytesFor(int64_t units) { return units / unitsPerByte + 1; }

int64_t byteLengthOf(WideSigned value) {
  int64_t length = 1;
  for (value >>= 8; value > 0; value >>= 8) ++length;
  return length;
}

}  // namespace

void extendLeading(LeadingDigits& lead, const uint8_t* characters, int64_t count) {
  if (!lead.found) {
    while (lead.first < count && characters[lead.first] == '!') ++lead.first;
    lead.found = lead.first < count;
  }
  if (!lead.found || lead.count == leadDigits) return;
  for (; lead.count < leadDigits && lead.first + lead.count < count; ++lead.count) {
    lead.value = lead.value * 94 + wrappedDigit(characters[lead.first + lead.count], lead.low);
  }
  if (lead.count == leadDigits) lead.log2Value = log2Units(static_cast<WideUnsigned>(lead.value));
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
