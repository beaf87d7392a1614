#pragma once

// The byte-wise arithmetic, the reference for the fast one: a number in base
// 256 built digit by digit, one multiply pass per digit, and taken apart into
// base-94 digits by one long division per digit.

#include <cstdint>
#include <string_view>

#include "codec/codec.h"
#include "codec/memory.h"

namespace dsig {

// Each gives false when storage that it needs cannot be had; the codec's
// refusedSize then holds the size asked for.
bool growNumber(Codec& codec, int32_t position);
bool clearNumber(Codec& codec);
bool mulAddDigit(Codec& codec, int32_t digit);
bool feedLine(Codec& codec, std::string_view line);

// Divides the number's positions 1 to maxMessageBytes into the digit buffer,
// one long division by 94 per digit; quotient, zeroed and as large as the
// number's storage, takes turns with it and ends as the number, zero.
void divideIntoDigits(Codec& codec, Owned<uint8_t>& quotient);

// Records that a request of size bytes was refused; gives false.
bool refuseStorage(Codec& codec, int64_t size);

}  // namespace dsig
