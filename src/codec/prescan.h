#pragma once

// Whether a stored mail needs the full parse: false only where its raw
// bytes show that no text a mail reader searches can start a block. It is
// asked only when every block's first line holds the marker word (the
// comment holds it). No MIME parser, no charset converter: the reader hands
// in how it judges a charset, so the mail program and the web page pass
// over mails by this one rule.

#include <string>
#include <string_view>

namespace dsig {

// Whether the reader converts a part's text from the charset of this name
// (in lower case, a plain token) before it searches it.
using ConvertsCharset = bool (*)(std::string_view name);

// scratch: room for a copy of the mail, kept between calls.
bool mayHoldBlock(std::string_view raw, std::string& scratch, ConvertsCharset converts);

// The raw bytes as the rule reads them: carriage returns dropped,
// quoted-printable undone wherever it could apply, letters in lower case.
void readAsDecoded(std::string_view raw, std::string& into);

// Whether the text of the HTML may hold the marker word, in any case, as
// libxml2's HTML parser makes text of it: false only where no text the
// parser can make of it holds it, so that the parse can be left out. It
// may say true where there is none.
bool htmlMayHoldMarker(std::string_view html);

}  // namespace dsig
