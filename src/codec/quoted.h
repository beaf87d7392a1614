#pragma once

// The quoted runs of a text, as a reply quotes them with ">", each read
// apart so that the blocks quoted in it can be found too.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace dsig {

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
// reading the text once. True where such a line is quoted deeper than
// maxDepth: the runs of those depths are not read.
bool forEachQuotedRun(std::string_view text, std::string_view comment, int maxDepth,
                      const std::function<void(const QuotedRun&)>& each);

}  // namespace dsig
