#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dsig {

// 15-character web address whose host holds the marker word, and a blank.
inline constexpr std::string_view defaultComment = "http://tulk.sig ";
inline constexpr std::string_view separatorText = "-- ";

// A run's parameters, with their defaults.
struct Settings {
  int32_t cols = 72;
  int32_t lines = 4;
  std::string inputName = "-";
  std::string outputName = "-";
  std::string sep{};
  std::string comment{defaultComment};
  bool decode = false;
  bool verbose = false;
  bool pad = true;
  bool max = false;
};

}  // namespace dsig
