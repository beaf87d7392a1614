#include "codec/flowed.h"

#include "base/text_lines.h"

namespace dsig {

namespace {

struct FlowedLine {
  std::size_t depth = 0;
  std::string_view marks;  // the quote marks and the blank after them, as written
  std::string_view text;
  bool soft = false;
};

FlowedLine parseLine(std::string_view line, bool delSp) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  FlowedLine parsed;
  while (parsed.depth < line.size() && line[parsed.depth] == '>') ++parsed.depth;
  std::size_t marks = parsed.depth;
  if (marks < line.size() && line[marks] == ' ') ++marks;  // space-stuffing
  parsed.marks = parsed.depth > 0 ? line.substr(0, marks) : std::string_view();
  line.remove_prefix(marks);
  parsed.soft = !line.empty() && line.back() == ' ' && line != "-- ";
  if (parsed.soft && delSp) line.remove_suffix(1);
  parsed.text = line;
  return parsed;
}

}  // namespace

std::string unflowed(std::string_view text, bool delSp) {
  std::string out;
  out.reserve(text.size());
  bool open = false;  // the last line written was soft: the next one continues it
  std::size_t openDepth = 0;
  while (!text.empty()) {
    FlowedLine line = parseLine(takeLine(text), delSp);
    if (open && line.depth != openDepth) out += '\n';  // a depth change ends the paragraph
    if (!open || line.depth != openDepth) out.append(line.marks);
    out.append(line.text);
    open = line.soft;
    openDepth = line.depth;
    if (!open) out += '\n';
  }
  if (open) out += '\n';
  return out;
}

}  // namespace dsig
