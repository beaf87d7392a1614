#pragma once

#include <string>
#include <string_view>

namespace dsig::mail {

// The text of an HTML document in UTF-8, as a reader sees it: tags dropped,
// entities decoded, blanks collapsed outside <pre>, a line break at <br>
// and around block elements, no-break spaces as blanks, and nothing of
// <head>, <script> or <style>. Parsed by libxml2's HTML parser.
std::string htmlText(std::string_view html);

}  // namespace dsig::mail
