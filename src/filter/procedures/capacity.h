#pragma once

namespace dsig {

struct Codec;

// Sizes the codec's block from the settings, prints the capacity for --max
// and creates the number and digit buffers.
void computeCapacity(Codec& codec);

}  // namespace dsig
