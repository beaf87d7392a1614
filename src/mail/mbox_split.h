#pragma once

// The mails of an mbox: each begins at a line that begins with "From ", and
// ends where the next one begins. That is the one rule of the format, and
// the one by which GMime's mbox parser ends a message too, inside a
// multipart or a header block as well; a line end of CR LF changes nothing,
// since the "From " follows its line feed.

#include <cstdint>
#include <string_view>
#include <vector>

namespace dsig::mail {

inline constexpr std::string_view fromLine = "From ";

// Finds the "From " lines of a text given in pieces, in order.
class FromLines {
 public:
  // start: the offset of the text's first byte, which begins a line.
  explicit FromLines(int64_t start = 0) : pending_(start) {}

  // Appends to starts the offset of each "From " line that begins in this
  // piece or in one before it and is seen whole only now; at is the
  // offset of the piece's first byte in the text.
  void scan(std::string_view piece, int64_t at, std::vector<int64_t>& starts);

 private:
  // A line start whose first bytes, matched_ of them, are those of "From "
  // but whose piece ended before the rest: its offset, or -1.
  int64_t pending_ = 0;
  std::size_t matched_ = 0;
};

}  // namespace dsig::mail
