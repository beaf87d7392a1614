#pragma once

// Shared by the stream layer's own files only.

#include "streams/stream.h"

namespace dsig {

// Opens the stream on the handle, ready to read its first element or to
// write, and lists it among the open streams.
void attachHandle(Stream& stream, int handle, bool owns, Access access);
// Marks the stream closed and drops it from the open streams; the handle is
// the caller's to close.
void markClosed(Stream& stream);

}  // namespace dsig
