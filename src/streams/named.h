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

}  // namespace dsig
