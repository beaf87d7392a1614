#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dsig::mail {

// For each quote depth d from 1 on that a line of the text reaches, the
// text with d quote marks (">", each with the blanks before it and one
// blank after it) taken off the lines quoted that deep at least, and every
// other line left empty, so that line n stays line n and lines of other
// depths do not join a block.
std::vector<std::string> unquotedTexts(std::string_view text, int maxDepth);

}  // namespace dsig::mail
