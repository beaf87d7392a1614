#pragma once

// What is collected of the output: the bytes of calls not yet handed to the
// platform, and the calls they came from, so that a failure names its own.
// The storage is fixed, so that collecting never asks for memory. Every
// write, read and close hands it over first (handles.h), so that collected
// bytes keep their place among all the others.

#include <cstddef>

namespace dsig {

struct Stream;

// Makes room for a call of length bytes to the stream, handing over what is
// collected when it is for another stream or the room is not there; false
// when the call must go to the platform by itself instead (collecting is off,
// the call is too long, the stream is not open for writing) or a failure is
// pending.
bool roomToCollect(Stream& stream, std::size_t length);
// How many more bytes fit.
std::size_t collectedRoom();
// The bytes of the call being collected, which have room.
void appendCollected(const char* bytes, std::size_t length);
// Ends the call made at file and line; with oneByteCalls, it is one of a row
// of one-byte calls from there, which count as one.
void endCollectedCall(const char* file, unsigned line, bool oneByteCalls);

}  // namespace dsig
