#pragma once

// How text input is read into lines: every carriage return is dropped, so
// that CR LF text reads like LF text; a line ends at a line feed, and only
// its first 2048 characters are kept. The text streams read by these rules,
// and so does the decoder of text held in memory.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/bounded.h"

namespace dsig {

// Appends the bytes to the line without their carriage returns, as far as
// the line has room. Inline: reading a line comes down to it.
inline void appendLinePart(std::string& line, const uint8_t* part, std::size_t length) {
  std::size_t room = boundedCapacity - line.size();
  if (room == 0) return;
  if (std::memchr(part, '\r', length) == nullptr) {
    line.append(reinterpret_cast<const char*>(part), std::min(length, room));
    return;
  }
  for (std::size_t i = 0; i < length && line.size() < boundedCapacity; ++i) {
    if (part[i] != '\r') line.push_back(static_cast<char>(part[i]));
  }
}

// The end of the whole lines at the start of text that hold no carriage
// return but just before their line feed: in those, the line read is the
// line without that one (lineAsRead).
std::size_t plainLinesEnd(std::string_view text);

// One of those lines, without its line feed, as it is read.
std::string_view lineAsRead(std::string_view plainLine);

// The first line of text, without its line feed, taken off the front of
// text; the last line may lack one. The line is as it stands, carriage
// returns and all.
inline std::string_view takeLine(std::string_view& text) {
  std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

}  // namespace dsig
