#pragma once

// Output calls collected and handed to the platform together, so that a
// block costs a write or a few instead of one per digit or byte.
//
// Each call behaves as the writeText or putByte it stands for, followed by
// checkStreamFailure at the caller's line: the same bytes, in the same order
// relative to every other stream, and when the platform stops inside a call,
// that call's failure number, report and location, with everything before it
// and as much of it as the platform accepted left in the file. So collected
// bytes never wait past a write to any stream, a read, a close or the end of
// the run; callers hand them over at the end of each block.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "filter/streams/stream.h"

namespace dsig {

// One writeText call of the text.
void collectText(Stream& stream, std::string_view text, const char* file = __builtin_FILE(),
                 unsigned line = __builtin_LINE());

// One writeText call of the text and a line end.
void collectLine(Stream& stream, std::string_view text, const char* file = __builtin_FILE(),
                 unsigned line = __builtin_LINE());

// Count calls of one byte each: putByte on a byte stream, writeText of the
// character on a text stream.
void collectBytes(Stream& stream, const uint8_t* bytes, std::size_t count,
                  const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());

inline void collectByte(Stream& stream, uint8_t byte, const char* file = __builtin_FILE(),
                        unsigned line = __builtin_LINE()) {
  collectBytes(stream, &byte, 1, file, line);
}

// Hands everything collected to the platform and ends the run if that fails.
void handOverChecked(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());

}  // namespace dsig
