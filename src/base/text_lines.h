#pragma once

// How text input is read into lines: every carriage return is dropped, so
// that CR LF text reads like LF text; a line ends at a line feed, and only
// its first 2048 characters are kept. The text streams read by these rules,
// and so does the decoder of text held in memory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dsig {

// Appends the bytes to the line without their carriage returns, as far as
// the line has room.
void appendLinePart(std::string& line, const uint8_t* part, std::size_t length);

// The end of the whole lines at the start of text that hold no carriage
// return but just before their line feed: in those, the line read is the
// line without that one (lineAsRead).
std::size_t plainLinesEnd(std::string_view text);

// One of those lines, without its line feed, as it is read.
std::string_view lineAsRead(std::string_view plainLine);

}  // namespace dsig
