#pragma once

// The ground floor, shared by both programs and the web page: bounded text
// (here), the places of bytes sixteen at a time (byte_places.h), the rules by
// which text is read into lines and a text is split (text_lines.h), and the
// version (version.h, which the build makes). It holds no state, does no
// I/O and includes nothing else of the project.

#include <cstddef>
#include <string>
#include <string_view>

namespace dsig {

// Every text setting, option value and input line holds at most this many
// bytes; longer values are cut silently.
constexpr std::size_t boundedCapacity = 2048;

inline void assignBounded(std::string& target, std::string_view value) {
  target.assign(value.substr(0, boundedCapacity));
}

}  // namespace dsig
