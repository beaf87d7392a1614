#pragma once

namespace dsig {

// The digit that a character adds to number x 94, given the low byte of the
// number before it (kept up to date here): a negative digit that exceeds the
// low byte of number x 94 wraps that byte instead of borrowing, and so adds
// 256 more. Only the low byte before decides, so one pass over a block's
// characters finds every such digit.
inline int wrappedDigit(int character, int& low) {
  int digit = character - 33;
  int shifted = (low * 94) & 255;
  if (digit < -shifted) digit += 256;
  low = (shifted + digit) & 255;
  return digit;
}

}  // namespace dsig
