#pragma once

#include <string>
#include <string_view>

namespace dsig {

// A format=flowed text (RFC 3676) as the lines its writer meant: a line
// that ends in a blank (a soft break) is joined to the next one of the same
// quote depth, with that blank removed where delsp=yes; space-stuffing is
// removed; "-- " stays a line of its own. A quoted line keeps its quote
// marks as written (some writers leave a line of text that begins with ">"
// unstuffed, and it must keep its bytes). Line ends become LF. The mail
// program and the web page's mail reader both read such parts by it.
std::string unflowed(std::string_view text, bool delSp);

}  // namespace dsig
