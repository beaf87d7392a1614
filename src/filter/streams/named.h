#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "filter/streams/stream.h"

namespace dsig {

// A bound stream is closed first, so that a failed close names its old
// binding; an unbound one keeps its handle until it is opened.
void bindName(Stream& stream, std::string_view name);
// Each closes what the stream has open first.
void openForReading(Stream& stream);
void openForWriting(Stream& stream);
// The same, unless the bound name leads to the regular file that input has
// open: the open would empty it before it is read. That is cannotOpenForWriting.
void openForWritingApartFrom(Stream& stream, const Stream& input);
void closeStream(Stream& stream);
// Closes the stream that received a run's output, where a write the platform
// deferred may still fail (a full quota, a network file system): closeFailed. A
// standard handle stays open, and a copy of it is closed in its place.
void closeOutput(Stream& stream);
void releaseStream(Stream& stream);

bool atEnd(Stream& stream);
uint8_t currentByte(Stream& stream);
void advance(Stream& stream);
// Takes up to most bytes of a byte stream into into, exactly as that many
// rounds of atEnd, currentByte and advance would, and gives their number;
// fewer at the end of the data.
std::size_t takeBytes(Stream& stream, uint8_t* into, std::size_t most);
// Reads the rest of the current line (at most 2048 bytes kept) and consumes
// its line end.
void readLine(Stream& stream, std::string& line);
void putByte(Stream& stream, uint8_t byte);

// The whole lines in a text stream's read buffer when it stands at the start
// of a line, up to the first that holds a carriage return other than just
// before its line feed: the bytes that the next readLine calls would take
// without a platform read, each read as lineAsRead gives it. Empty when
// there are none.
std::string_view bufferedLines(const Stream& stream);
// Takes the first count bytes of bufferedLines as read; they end at a line
// end.
void consumeBuffered(Stream& stream, std::size_t count);

}  // namespace dsig
