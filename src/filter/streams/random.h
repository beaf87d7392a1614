#pragma once

#include <cstdint>

namespace dsig {

// Seeds the generator from /dev/urandom, /dev/random, the time or the pid.
void randomize();

// Seeds MT19937 the way its first published version did (69069 method).
void seedRandom(uint32_t seed);

// The next tempered 32-bit output of MT19937.
uint32_t nextRandom();

// A number in 0..n-1 (0 for n of 0 or 1), with rejection for general n.
// n may be as large as 2^32.
uint32_t randomBelow(uint64_t n);

}  // namespace dsig
