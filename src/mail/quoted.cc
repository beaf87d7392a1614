/*
 * Strips mail quote marks so that quoted text can be read without them. unquotedTexts goes through
 * the text once to find the deepest quoting, then once more for each depth up to the limit, where
 * takeMark peels marks off a line one at a time.
 */
#include "mail/quoted.h"

#include <algorithm>

namespace dsig::mail {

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

int depthOf(std::string_view line) {
  int depth = 0;
  while (takeMark(line)) ++depth;
  return depth;
}

template <class Each>
void forEachLine(std::string_view text, Each&& each) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    each(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

}  // namespace

std::vector<std::string> unquotedTexts(std::string_view text, int maxDepth) {
  int deepest = 0;
  forEachLine(text, [&](std::string_view line) { deepest = std::max(deepest, depthOf(line)); });
  // maxDepth must not be negative, as it is cast to a size. A text with no quoted line gives an
  // empty vector.
  std::vector<std::string> texts(static_cast<std::size_t>(std::min(deepest, maxDepth)));
  for (std::size_t d = 0; d < texts.size(); ++d) {
    std::string& out = texts[d];
    out.reserve(text.size());
    forEachLine(text, [&](std::string_view line) {
      // texts[d] needs d + 1 marks off: of the line "> > c", d = 0 keeps "> c" and d = 1 keeps
      // "c", while "> b" is left empty at d = 1.
      std::size_t taken = 0;
      while (taken <= d && takeMark(line)) ++taken;
      if (taken == d + 1) out.append(line);
      out += '\n';
    });
  }
  return texts;
}

}  // namespace dsig::mail
