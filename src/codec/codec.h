#pragma once

// The codec core, shared by both programs and the web page: the size of a
// block (block_size.h); its number, byte by byte (number.h), on GMP
// (gmp_convert.h, gmp_memory.h) and chosen by size (arithmetic.h), with the
// bounds on its length (used_bound.h); the block rules and the scan for
// block starts (scan.h); the block reader (block_reader.h); the decoder of
// text in memory (decode.h) and the encoder of a block (encode.h). It does
// no I/O and ends no run: storage it cannot have is a value it returns.
// Includes base alone.
//
// The state of one codec: everything a run of the encoder or the decoder
// changes. The codec keeps nothing anywhere else, so that each thread can
// own one; a program that runs on one thread owns one for the whole run.

#include <cstdint>

#include "codec/memory.h"
#include "codec/used_bound.h"

namespace dsig {

// One non-negative integer in base 256, little-endian: position 1 is the
// least significant byte.
struct BigNumber {
  int32_t size = 0;
  Owned<uint8_t> storage;
  int32_t used = 1;
  uint8_t& at(int32_t position) { return storage[position - 1]; }
};

// Base-94 digits 0..93, position 1 the least significant.
struct DigitBuffer {
  int32_t size = 0;
  Owned<uint8_t> digits;
  uint8_t& at(int32_t position) { return digits[position - 1]; }
};

// The characters of the block being read, collected to be converted at its
// end.
struct BlockCharacters {
  Owned<uint8_t> characters;
  int64_t capacity = 0;
  int64_t count = 0;
  // Fed digit by digit: by choice, or since scratch could not be had.
  bool byteWise = false;
  LeadingDigits lead;
};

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
