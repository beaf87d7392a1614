#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace dsig::mail {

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

// Whether a line may start a block: it holds the comment or the marker word.
using MayStartBlock = std::function<bool(std::string_view line)>;

// Each run of each depth from 1 to maxDepth that holds a line that may start
// a block, one after another: one run is held at a time, and depths that no
// such line reaches cost nothing beyond reading the text once.
void forEachQuotedRun(std::string_view text, int maxDepth, const MayStartBlock& mayStart,
                      const std::function<void(const QuotedRun&)>& each);

}  // namespace dsig::mail
