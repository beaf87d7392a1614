#pragma once

// The output modes, and in one table what sets each apart: a line a block
// or a line a file, for programs or for people, and which files a mode of a
// line a file names. What differs between the modes is read from the table,
// not from the mode's name.

#include <cstddef>
#include <iterator>

namespace dsig::mail {

enum class OutputMode {
  lines,         // a line a block, for people
  json,          // JSON Lines
  raw,           // the decoded bytes
  names,         // each file that holds a block (-l)
  namesWithout,  // each file that holds none (-L)
  count,         // each file and the number of its blocks (--count)
};

// Which files a mode of a line a file names, and when.
enum class FilesNamed {
  none,           // the mode writes a line a block
  withBlocks,     // each file with a block, at its first
  withoutBlocks,  // each file read whole that holds none, once it is read
  everyRead,      // each file read, with the number of its blocks, once it is read
};

struct ModeTraits {
  OutputMode mode;
  bool perFile;      // a line a file, not a line a block
  bool forPrograms;  // JSON Lines or bytes, which a progress line on their terminal would spoil
  FilesNamed files;
};

inline constexpr ModeTraits modeTraits[] = {
    {OutputMode::lines, false, false, FilesNamed::none},
    {OutputMode::json, false, true, FilesNamed::none},
    {OutputMode::raw, false, true, FilesNamed::none},
    {OutputMode::names, true, false, FilesNamed::withBlocks},
    {OutputMode::namesWithout, true, false, FilesNamed::withoutBlocks},
    {OutputMode::count, true, false, FilesNamed::everyRead},
};

constexpr const ModeTraits& traitsOf(OutputMode mode) {
  return modeTraits[static_cast<std::size_t>(mode)];
}

// Each mode at its own row, and files named by just the modes of a line a
// file.
constexpr bool modeTraitsHold() {
  for (std::size_t row = 0; row < std::size(modeTraits); ++row) {
    const ModeTraits& traits = modeTraits[row];
    if (static_cast<std::size_t>(traits.mode) != row) return false;
    if (traits.perFile != (traits.files != FilesNamed::none)) return false;
  }
  return std::size(modeTraits) == static_cast<std::size_t>(OutputMode::count) + 1;
}
static_assert(modeTraitsHold());

}  // namespace dsig::mail
