#pragma once

// The text of a part, the mail program's ground floor: what a part holds
// as a reader sees it, the transfer encoding and charset undone (here),
// format=flowed joined (flowed.h), HTML made text (html_text.h); text made
// safe for a terminal or a JSON string (escape.h); and the handle that
// releases a GMime reference (held.h). Includes base and the codec core.
//
// The text of one leaf part: its content with the transfer encoding undone
// by GMime and, where its charset is not ASCII-compatible, converted to
// UTF-8, up to a size.

#include <gmime/gmime.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dsig::mail {

struct PartText {
  std::string text;
  bool cut = false;        // the part was larger than the cap: text holds its start
  bool converted = false;  // text is UTF-8 converted from the part's charset
  std::vector<std::string> warnings;
};

// toUtf8: convert from any charset other than UTF-8 and US-ASCII, not only
// from those that are not ASCII-compatible (for HTML, whose parser wants
// UTF-8).
PartText readPartText(GMimePart* part, int64_t cap, bool toUtf8);

enum class CharsetKind {
  asciiCompatible,  // ASCII characters keep their bytes: a block reads the same as it stands
  other,            // converted to UTF-8 first
  unknown,          // no converter: read as it stands
};
CharsetKind charsetKind(const char* charset);

// The name by which a charset can be converted: the name as given where
// GMime's charset handling knows it (with the aliases it knows), else that
// of the charset it is a known alias of, else the name as given.
std::string knownCharset(const char* charset);

}  // namespace dsig::mail
