#pragma once

// The one door of the mail program to the codec core: the blocks of a text,
// found and decoded exactly as `drimblesig --decode` finds and decodes them
// in that text alone, and by default only those that hold digit characters
// alone after their comment. One BlockFinder per thread, each with a codec
// of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace dsig {
struct Codec;
}

namespace dsig::mail {

struct FoundBlock {
  int64_t line = 0;                // its first line, from 1, in the text given
  std::string_view firstLine;      // that line trimmed, comment included
  std::span<const uint8_t> bytes;  // what `drimblesig --decode` writes for it; empty when refused
  bool refused = false;            // its number needed more memory than could be had
  bool endsWithText = false;       // its last line is the text's last
};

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

  // Whether the first line of every block holds the marker word "tulk" in
  // some case: it does when the comment does, since a line starts a block
  // by the comment or by the marker word.
  bool everyBlockHoldsMarker() const;

  // The comment that blocks start with.
  std::string_view comment() const { return comment_; }

 private:
  std::string comment_;
  BlockRule rule_;
  std::unique_ptr<Codec> codec_;
};

}  // namespace dsig::mail
