#include "filter/procedures/capacity.h"

#include "codec/block_size.h"
#include "codec/codec.h"
#include "filter/procedures/run_settings.h"
#include "filter/procedures/storage_check.h"
#include "filter/streams/checked.h"

namespace dsig {

// "--max" shows the capacity as computed, a negative one too.
void computeCapacity(Codec& codec) {
  sizeBlock(codec, settings.lines, settings.cols, settings.comment.size());
  if (settings.max) {
    writeText(standardError, codec.maxMessageBytes, lineEnd);
    checkStreamFailure();
  }
  createBuffers(codec);
  checkStorage(codec);
}

}  // namespace dsig
