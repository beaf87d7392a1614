#pragma once

namespace dsig {

// Finds every block in the input and writes the bytes of each to the output.
void decodeBlocks();

}  // namespace dsig
