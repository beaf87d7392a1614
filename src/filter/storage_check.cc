/*
 * Reports a refused allocation late, from the size the codec kept of it.
 */
#include "filter/storage_check.h"

#include "base/storage.h"
#include "codec/codec.h"

namespace dsig {

void checkStorage(const Codec& codec, const char* file, unsigned line) {
  if (codec.refusedSize > 0) outOfHeapFor(codec.refusedSize, file, line);
}

}  // namespace dsig
