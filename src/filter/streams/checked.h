#pragma once

// Stream calls followed by the failure check, for callers that end the run
// at the first failure. A report names the caller's line, not these.

#include <string_view>

#include "filter/streams/run_end.h"
#include "filter/streams/stream.h"

namespace dsig {

// Binds the stream to the name and opens it for reading or writing.
void openChecked(Stream& stream, std::string_view name, Access access,
                 const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());

void closeChecked(Stream& stream, const char* file = __builtin_FILE(),
                  unsigned line = __builtin_LINE());

// The text and a line end, in one writeText.
void writeLineChecked(Stream& stream, std::string_view text, const char* file = __builtin_FILE(),
                      unsigned line = __builtin_LINE());

bool atEndChecked(Stream& stream, const char* file = __builtin_FILE(),
                  unsigned line = __builtin_LINE());

}  // namespace dsig
