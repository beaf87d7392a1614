#pragma once

// Bounds on the byte length (used) of the number that feeding a block's
// characters gives, from their count and the first few that are not "!".
// The number never shrinks while a block is fed, so that the decoder can
// tell where the byte-wise arithmetic grows the number without computing it.
// Integer arithmetic only, so that every target gives the same bounds: the
// width of floating point differs between them.

#include <cstdint>

#include "codec/wide.h"

namespace dsig {

// The most significant digits of the block, from its first character other
// than "!" (every digit before it leaves the number zero).
struct LeadingDigits {
  bool found = false;
  int64_t first = 0;  // that character's index once found, else how far scanned
  int count = 0;
  Wide value;             // the number those count digits give
  int low = 0;            // its low byte
  int64_t log2Value = 0;  // log2(value) in units of 2^-20, once all are in
};

// Takes in the characters up to count that the leading digits still lack.
void extendLeading(LeadingDigits& lead, const uint8_t* characters, int64_t count);

struct UsedRange {
  int64_t low;
  int64_t high;
};

// The range that the byte length after count characters lies in; a single
// value where that is certain.
UsedRange usedRange(const LeadingDigits& lead, int64_t count);

// The byte length after count characters at most, whatever they are.
int64_t usedCeiling(int64_t count);

}  // namespace dsig
