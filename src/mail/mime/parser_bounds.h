#pragma once

// What GMime is handed of a mail, bounded so that no header costs it more
// than linear time or a deep recursion, and no mail more memory than a few
// times its size: an address header with too many groups is renamed, so
// that it is kept as text; a Content-Type or Content-Disposition with too
// many parameters is cut after the last one kept; a mail with too many
// header lines or boundary lines is not parsed at all but searched as plain
// text, and so is one whose headers end at a line that is no header before
// any blank line (a text that begins with a block, whose first line looks
// like a header). Lines are taken for headers wherever they look like one: a body
// line that does only if it is as long as a header that is cut.

#include <string>
#include <string_view>
#include <vector>

namespace dsig::mail {

struct ParserBounds {
  std::size_t groups = 100;             // ":" in one address header
  std::size_t parameters = 100;         // ";" in one Content-Type or Content-Disposition
  std::size_t headerLength = 64 << 10;  // of one of those, with its continuation lines
  std::size_t headerLines = 50000;      // lines of the mail that look like a header's first
  std::size_t boundaryLines = 10000;    // lines that begin with "--"
};

struct ParserInput {
  std::string_view text;  // the mail, or the copy in edited
  std::vector<std::string> warnings;
  bool plainOnly = false;  // searched as plain text, not parsed
  // The lines up to the blank line that ends the headers, where a line among
  // them is none: GMime drops those lines, so they are searched as plain
  // text as well.
  std::string_view headerLines;
};

ParserInput boundForParser(std::string_view mail, std::string& edited,
                           const ParserBounds& bounds = {});

}  // namespace dsig::mail
