#pragma once

// The quoted runs of a text, as a reply quotes them with ">", each read
// apart so that the blocks quoted in it can be found too.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/decode.h"

namespace dsig {

// How many quote marks deep a text's quoted runs are read, unless a caller
// is told otherwise.
inline constexpr int defaultQuoteDepth = 32;

// A run of consecutive lines of a text that are all quoted depth deep at
// least, with depth quote marks (">", each with the blanks before it and
// one blank after it) taken off each, from the first of them that may start
// a block. A block quoted depth deep stands in one such run: the lines
// around it, quoted less deep, end it.
struct QuotedRun {
  int depth = 0;
  int64_t firstLine = 0;  // the number in the text of the run's first line, from 1
  std::string text;
  bool endsText = false;  // the run's last line is the text's last
};

// Each run of each depth from 1 to maxDepth that holds a line that may start
// a block with comment (mayStartBlock), one after another: one run is held
// at a time, and depths that no such line reaches cost nothing beyond
// reading the text once.
void forEachQuotedRun(std::string_view text, std::string_view comment, int maxDepth,
                      const std::function<void(const QuotedRun&)>& each);

// A block of a text or of one of its quoted runs, held once the search has
// moved on.
struct TextBlock {
  int64_t line = 0;      // its first line in the whole text, from 1
  bool quoted = false;   // found in a quoted run
  bool refused = false;  // the storage its number needed was refused: no bytes
  std::string start;     // its first line's comment, or the word that marks it
  std::string bytes;
};

// Where a block stands as it is found: line and quoted as in TextBlock.
struct BlockPlace {
  int64_t line = 0;
  bool quoted = false;
  bool endsWithText = false;  // its last line is the whole text's last
};

// The blocks of a text that decode finds (the text itself, then its quoted
// runs of each depth up to quoteDepth; 0 reads none), each shown to take in
// that order, which leaves it out by answering false. A quoted block at a
// line where the same bytes were found already, with fewer quote marks
// taken off, is that block again and is dropped. Gives them by line, those
// of one line in the order found.
using TextDecoder =
    std::function<void(std::string_view text, const std::function<void(const FoundBlock&)>& found)>;
using BlockTaker = std::function<bool(const FoundBlock&, const BlockPlace&)>;
std::vector<TextBlock> findBlocksQuotedToo(std::string_view text, std::string_view comment,
                                           int quoteDepth, const TextDecoder& decode,
                                           const BlockTaker& take);

}  // namespace dsig
