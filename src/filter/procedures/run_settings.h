#pragma once

// The procedures of a run, which bind the streams to the codec core: the
// run's settings (here), sizing the block and --max (capacity.h), reading
// the message and writing the block (encoder.h), decoding the blocks of the
// input (decoder.h), and ending the run where the codec's storage was
// refused (storage_check.h).

#include <cstdint>
#include <string>
#include <string_view>

#include "codec/scan.h"

namespace dsig {

// The line that --sep writes before the block.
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

// The run's settings: written by the option parser, read by everything after.
extern Settings settings;

// Gives every field its default.
void initSettings();

}  // namespace dsig
