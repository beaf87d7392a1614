#pragma once

// Which arithmetic converts a block: byte by byte, or on GMP where the block
// is long enough for that to be faster.

#include <cstdint>

namespace dsig {

struct Codec;

bool encodesOnGmp(const Codec& codec, int64_t digits);
bool decodesOnGmp(const Codec& codec, int64_t digits);
// Whether the decoder collects a block's characters to convert them at once.
bool decodesByBlock(const Codec& codec);

// Fills the digit buffer from the number's positions 1 to maxMessageBytes
// and leaves the number zero. False when the second buffer, which byte-wise
// division needs and which becomes the number, cannot be had.
bool toDigits(Codec& codec);

}  // namespace dsig
