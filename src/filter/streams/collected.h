#pragma once

// What is collected of the output: the bytes of calls not yet handed to the
// platform, and the calls they came from, so that a failure names its own.
// The storage is fixed, so that collecting never asks for memory. Every
// write, read and close hands it over first (handles.h), so that collected
// bytes keep their place among all the others.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dsig {

struct Stream;

// Collects one call to the stream, made at file and line, of the bytes of
// text and then those of more. What is collected is handed over first where
// it is for another stream or the call does not fit after it. False, with
// nothing collected, where the call must go to the platform by itself
// instead (collecting is off, the call is too long, the stream is not open
// for writing) or a failure is pending.
bool collectCall(Stream& stream, std::string_view text, std::string_view more, const char* file,
                 unsigned line);
// The same for count calls of one byte each from file and line, a row of
// which counts as one call: collects as many as fit and gives how many; 0
// where they must go to the platform one by one.
std::size_t collectOneByteCalls(Stream& stream, const uint8_t* bytes, std::size_t count,
                                const char* file, unsigned line);

}  // namespace dsig
