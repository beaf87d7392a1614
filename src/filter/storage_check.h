#pragma once

namespace dsig {

struct Codec;

// Ends the run with failure 853 and the size asked for when the codec's
// storage was refused, naming the caller's line; otherwise nothing.
void checkStorage(const Codec& codec, const char* file = __builtin_FILE(),
                  unsigned line = __builtin_LINE());

}  // namespace dsig
