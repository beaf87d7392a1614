/*
 * Runs the codec's decodeText over a mail's text and passes on the blocks that the rule admits;
 * every call of find uses the same codec_.
 */
#include "mail/mime/blocks.h"

#include "base/bounded.h"
#include "codec/codec.h"
#include "codec/scan.h"

namespace dsig::mail {

// The comment is cut to boundedCapacity bytes, and both find and everyBlockHoldsMarker use the cut
// form.
BlockFinder::BlockFinder(std::string_view comment, BlockRule rule, int64_t allocationLimit)
    : comment_(comment.substr(0, boundedCapacity)), rule_(rule), codec_(std::make_unique<Codec>()) {
  codec_->allocationLimit = allocationLimit;
}

BlockFinder::~BlockFinder() = default;

bool BlockFinder::everyBlockHoldsMarker() const { return holdsMarker(comment_); }

void BlockFinder::find(std::string_view text, const std::function<void(const FoundBlock&)>& found) {
  decodeText(*codec_, comment_, text, [&](const dsig::FoundBlock& block) {
    if (rule_ == BlockRule::digitsOnly && !block.digitsOnly) return;
    found(block);
  });
}

}  // namespace dsig::mail
