#pragma once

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
