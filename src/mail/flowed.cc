/*
 * Joins the soft-wrapped lines of a format=flowed text back into paragraphs. unflowed takes one
 * line at a time, parseLine strips its quote marks, stuffing and line end, and startLine writes
 * the quote marks once per paragraph.
 */
#include "mail/flowed.h"

namespace dsig::mail {

namespace {

struct FlowedLine {
  std::size_t depth = 0;
  std::string_view text;
  bool soft = false;
};

FlowedLine parseLine(std::string_view line, bool delSp) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  FlowedLine parsed;
  while (parsed.depth < line.size() && line[parsed.depth] == '>') ++parsed.depth;
  line.remove_prefix(parsed.depth);
  if (!line.empty() && line.front() == ' ') line.remove_prefix(1);  // space-stuffing
  // Tested after quote marks and stuffing are gone, so the signature line "> -- " stays a hard
  // line too.
  parsed.soft = !line.empty() && line.back() == ' ' && line != "-- ";
  if (parsed.soft && delSp) line.remove_suffix(1);
  parsed.text = line;
  return parsed;
}

void startLine(std::string& out, std::size_t depth) {
  out.append(depth, '>');
  if (depth > 0) out += ' ';
}

}  // namespace

std::string unflowed(std::string_view text, bool delSp) {
  std::string out;
  out.reserve(text.size());
  bool open = false;  // the last line written was soft: the next one continues it
  std::size_t openDepth = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    FlowedLine line = parseLine(raw, delSp);
    // "> a " followed by ">> b" stays two lines, although the first is soft.
    if (open && line.depth != openDepth) out += '\n';  // a depth change ends the paragraph
    if (!open || line.depth != openDepth) startLine(out, line.depth);
    out.append(line.text);
    open = line.soft;
    openDepth = line.depth;
    if (!open) out += '\n';
  }
  // A text that ends on a soft line still gets its line feed.
  if (open) out += '\n';
  return out;
}

}  // namespace dsig::mail
