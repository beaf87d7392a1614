#pragma once

// Text made safe for where it goes: a terminal or a JSON string.

#include <string>
#include <string_view>

namespace dsig::mail {

// The text with every control character (C0, DEL, C1), every character
// that reorders a line's display, every backslash and every byte that is
// not part of valid UTF-8 written as an escape (\t, \n, \\, \xHH, \uHHHH),
// so that it cannot move the cursor or send a terminal a command.
std::string forTerminal(std::string_view text);

// A JSON string, quotes included: invalid UTF-8 becomes U+FFFD, control
// characters are escaped.
std::string jsonString(std::string_view text);

// The bytes up to the first line end (LF or CR) or NUL: the message as a
// person reads it back.
std::string_view firstLine(std::string_view bytes);

}  // namespace dsig::mail
