#pragma once

// Decoding a text held in memory, for programs that have the text at hand
// rather than a stream to read it from.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace dsig {

struct Codec;

struct FoundBlock {
  int64_t line = 0;                // its first line, counting from 1
  std::string_view firstLine;      // that line trimmed, comment or prefix included
  std::span<const uint8_t> bytes;  // its number, least significant byte first; empty when refused
  int64_t refusedSize = 0;         // > 0: the storage the number needed, in bytes, was refused
  bool endsWithText = false;       // its last line is the text's last: a text cut short may
                                   // have cut the block
  bool digitsOnly = true;          // every character of its lines after the comment or prefix
                                   // is a digit: no blank, no control, nothing beyond ASCII
};

// Every block in text, read as the program reads its text input (every
// carriage return dropped, lines end at a line feed and the last may lack
// one, each cut to its first 2048 characters) and by the same rules. found
// is called for each block in turn; what it is given lives until it returns.
void decodeText(Codec& codec, std::string_view comment, std::string_view text,
                const std::function<void(const FoundBlock&)>& found);

}  // namespace dsig
