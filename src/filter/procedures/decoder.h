#pragma once

namespace dsig {

struct Codec;

// Finds every block in the input and writes the bytes of each to the output.
void decodeBlocks(Codec& codec);

}  // namespace dsig
