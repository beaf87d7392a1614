#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "streams/stream.h"

namespace dsig {

// Removes the blanks and tabs at both ends of the line.
void trimBlanks(std::string& line);

// The number of leading characters that are not digits; 0: no block starts.
std::size_t blockStartOffset(std::string_view line);
bool looksLikeSignature(std::string_view line);

// Takes the lines at the start of the text's read buffer that cannot start a
// block, as readLine would have read them, without any platform read. Stops
// at a line that may start one, and leaves to readLine every line that needs
// more care: one with a carriage return inside it, one of more than 2048
// characters, or one not wholly in the buffer.
void skipLinesThatStartNoBlock(Stream& text);

}  // namespace dsig
