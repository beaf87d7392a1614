#pragma once

// The mail program's one decoder of blocks: those of a text, found and
// decoded exactly as `drimblesig --decode` finds and decodes them in that
// text alone, and by default only those that hold digit characters alone
// after their comment. A BlockFinder holds a codec of its own; each worker
// process reads its mails with one. The rest of the mail program reads the
// codec core's rules of a line and of the marker word (codec/scan.h) and
// hands this decoder to its search with quoted runs (codec/quoted.h), never
// decoding a block itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "codec/decode.h"

namespace dsig::mail {

// A block as the codec finds it: its bytes are what `drimblesig --decode`
// writes for it.
using dsig::FoundBlock;

// Which of the blocks that the decoder finds are reported. A block that the
// encoder writes holds digit characters (! to ~) alone after its comment; a
// line of prose that begins with the comment nearly always holds a blank.
enum class BlockRule {
  digitsOnly,  // only blocks whose lines after the comment are digits alone
  all,         // every block, as `drimblesig --decode` decodes it
};

class BlockFinder {
 public:
  // allocationLimit: the most bytes one request of the codec may take
  // (negative: no limit but the machine's).
  explicit BlockFinder(std::string_view comment, BlockRule rule = BlockRule::digitsOnly,
                       int64_t allocationLimit = -1);
  ~BlockFinder();
  BlockFinder(const BlockFinder&) = delete;
  BlockFinder& operator=(const BlockFinder&) = delete;

  // Calls found for each block of text that the rule reports, in order; the
  // views live until it returns.
  void find(std::string_view text, const std::function<void(const FoundBlock&)>& found);

  // Whether the first line of every block holds the marker word in some
  // case: it does when the comment does, since a line starts a block by
  // the comment or by the marker word.
  bool everyBlockHoldsMarker() const;

  // The comment as the decoder goes by it, cut to boundedCapacity bytes as
  // the filter cuts every setting; the quoted runs are read by it too.
  std::string_view comment() const { return comment_; }

 private:
  std::string comment_;
  BlockRule rule_;
  std::unique_ptr<Codec> codec_;
};

}  // namespace dsig::mail
