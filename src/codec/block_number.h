#pragma once

// The decoder's number, built from a whole block at once: the characters of
// its lines are collected and converted at the end of the block. Along the
// way the number's storage grows at the same lines as digit by digit, and a
// block whose number would grow past the largest size fails at the same line.

#include <cstdint>
#include <string_view>

namespace dsig {

struct Codec;

// Each gives false when the number's storage cannot be had (the codec's
// refusedSize tells the size); the block's number is then lost.

// A new block: a refusal of the last one is forgotten, and clearNumber.
bool startBlockNumber(Codec& codec);
// Takes the line's characters as digits, first to last, as feedLine does.
bool feedBlockLine(Codec& codec, std::string_view line);
// Leaves the block's number in the BigNumber, with used, as feedLine would.
bool finishBlockNumber(Codec& codec);

}  // namespace dsig
