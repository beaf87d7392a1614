#pragma once

#include <string>
#include <string_view>

namespace dsig::mail {

// The text of an HTML document in UTF-8, as a reader sees it: tags dropped,
// entities decoded, blanks collapsed outside <pre>, a line break at <br>
// and around block elements, no-break spaces as blanks, and nothing of
// <head>, <script> or <style>. Parsed by libxml2's HTML parser.
std::string htmlText(std::string_view html);

// Whether the text of the HTML may hold the marker word, in any case:
// false only where no text the parser can make of it holds it, so that the
// parse can be left out. It may say true where there is none.
bool htmlMayHoldMarker(std::string_view html);

}  // namespace dsig::mail
