#pragma once

#include <string>
#include <string_view>

namespace dsig {

// Finds every block in the input and writes the bytes of each to the output.
void decodeBlocks();

void trimBlanks(std::string& line);
// The number of leading characters that are not digits; 0: no block starts.
std::size_t blockStartOffset(std::string_view line);
bool looksLikeSignature(std::string_view line);

}  // namespace dsig
