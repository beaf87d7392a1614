#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "streams/stream.h"

namespace dsig {

// A closed stream without a binding. Returned as a prvalue: streams never move.
Stream createStream(std::string_view internalName, StreamKind kind);

void bindName(Stream& stream, std::string_view name);
void openForReading(Stream& stream);
void openForWriting(Stream& stream);
void closeStream(Stream& stream);
void releaseStream(Stream& stream);

bool atEnd(Stream& stream);
uint8_t currentByte(Stream& stream);
void advance(Stream& stream);
// Reads the rest of the current line (at most 2048 bytes kept) and consumes
// its line end.
void readLine(Stream& stream, std::string& line);
void putByte(Stream& stream, uint8_t byte);

// Consumes, without any platform read, complete lines already in a text
// stream's read buffer, exactly as readLine would have read and discarded
// them, for as long as they cannot matter to the caller. firstCandidate gets
// a run of whole lines in which every carriage return ends its line and
// gives the offset of the first byte that may belong to a line that matters
// (the run's size when none may); drop gets a single line as readLine would
// give it and says whether it can be discarded. Lines that need more care (a
// carriage return inside, more than 2048 characters, or not wholly in the
// buffer) are left to readLine.
void dropBufferedLines(Stream& stream, std::size_t (*firstCandidate)(std::string_view lines),
                       bool (*drop)(std::string_view line));

}  // namespace dsig
