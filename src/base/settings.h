#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dsig {

// 15-character web address whose host holds the marker word, and a blank.
inline constexpr std::string_view defaultComment = "http://tulk.sig ";
inline constexpr std::string_view separatorText = "-- ";

struct Settings {
  int32_t cols;
  int32_t lines;
  std::string inputName;
  std::string outputName;
  std::string sep;
  std::string comment;
  bool decode;
  bool verbose;
  bool pad;
  bool max;
};

extern Settings settings;

// Gives every field its default; a second call does nothing.
void initSettings();

}  // namespace dsig
