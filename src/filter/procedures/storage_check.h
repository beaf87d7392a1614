#pragma once

#include "codec/codec.h"
#include "filter/streams/storage.h"

namespace dsig {

// Ends the run with outOfHeap and the size asked for when the codec's
// storage was refused, naming the caller's line; otherwise nothing.
inline void checkStorage(const Codec& codec, const char* file = __builtin_FILE(),
                         unsigned line = __builtin_LINE()) {
  if (codec.refusedSize > 0) outOfHeapFor(codec.refusedSize, file, line);
}

}  // namespace dsig
