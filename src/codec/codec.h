#pragma once

// The state of one codec: everything a run of the encoder or the decoder
// changes. The codec keeps nothing anywhere else, so that each thread can
// own one; a program that runs on one thread owns one for the whole run.

#include <cstdint>

#include "codec/block_number.h"
#include "codec/number.h"

namespace dsig {

// How blocks are converted: on GMP from a size on, where that is faster
// (the program's choice), or always byte by byte or always on GMP, so that
// tests can set the two against each other.
enum class Arithmetic { bySize, byteWise, gmp };

struct Codec {
  BigNumber number;
  DigitBuffer digitBuffer;
  int32_t totalDigits = 0;
  int32_t maxMessageBytes = 0;
  // The decoder's block, collected to be converted at once.
  BlockCharacters block;
  Arithmetic arithmetic = Arithmetic::bySize;
  // The size that the number may not grow past; tests lower it to reach
  // that failure with small blocks.
  int32_t positionLimit = INT32_MAX;
  // Requests above this many bytes are refused (negative: none).
  int64_t allocationLimit = -1;
  // The size of the first storage request that could not be had, in bytes;
  // 0 when none was. What the number holds after a refusal is of no use. New
  // buffers and a new block clear it.
  int64_t refusedSize = 0;
  // How many conversions on GMP were given up because the memory reserved
  // for GMP's call could not be had; tests count them.
  int64_t gmpRefusals = 0;
};

}  // namespace dsig
