#include "codec/quoted.h"

#include <algorithm>

#include "base/text_lines.h"
#include "codec/scan.h"

namespace dsig {

namespace {

// Takes one quote mark off the front of line; false if it has none.
bool takeMark(std::string_view& line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == line.size() || line[i] != '>') return false;
  ++i;
  if (i < line.size() && line[i] == ' ') ++i;
  line.remove_prefix(i);
  return true;
}

// The line with up to most quote marks taken off, and how many there were.
int takeMarks(std::string_view& line, int most) {
  int depth = 0;
  while (depth < most && takeMark(line)) ++depth;
  return depth;
}

template <class Each>
void forEachLine(std::string_view text, Each&& each) {
  while (!text.empty()) each(takeLine(text));
}

}  // namespace

bool forEachQuotedRun(std::string_view text, std::string_view comment, int maxDepth,
                      const std::function<void(const QuotedRun&)>& each) {
  auto mayStart = [comment](std::string_view line) { return mayStartBlock(line, comment); };
  // A block quoted d deep starts at a line quoted d deep at least that may
  // start a block; the deepest such line bounds the depths to read.
  int deepest = 0;
  bool deeper = false;
  forEachLine(text, [&](std::string_view line) {
    std::string_view rest = line;
    int depth = takeMarks(rest, maxDepth);
    if (depth > deepest && mayStart(line)) deepest = depth;
    if (depth == maxDepth && !deeper && takeMark(rest) && mayStart(line)) deeper = true;
  });
  for (int depth = 1; depth <= deepest; ++depth) {
    QuotedRun run;
    run.depth = depth;
    bool open = false;  // a run is being gathered
    int64_t number = 0;
    forEachLine(text, [&](std::string_view line) {
      ++number;
      std::string_view rest = line;
      if (takeMarks(rest, depth) < depth) {
        if (open) each(run);
        open = false;
        return;
      }
      if (!open && !mayStart(line)) return;
      if (!open) {
        open = true;
        run.firstLine = number;
        run.text.clear();
      }
      run.text.append(rest).push_back('\n');
    });
    if (open) {
      run.endsText = true;
      each(run);
    }
  }
  return deeper;
}

}  // namespace dsig
