#pragma once

// The decoder's number, built from a whole block at once: the characters of
// its lines are collected and converted at the end of the block. Along the
// way the number's storage grows at the same lines as digit by digit, and a
// block whose number would grow past the largest size fails at the same line.

#include <string_view>

namespace dsig {

// clearNumber, and a new block.
void startBlockNumber();
// Takes the line's characters as digits, first to last, as feedLine does.
void feedBlockLine(std::string_view line);
// Leaves the block's number in the BigNumber, with used, as feedLine would.
void finishBlockNumber();

// Drops the collected characters, for resetNumber.
void resetBlockNumber();

}  // namespace dsig
