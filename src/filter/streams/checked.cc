/*
 * Each function makes its stream call, which only records a failure, and then lets
 * checkStreamFailure act on it with the caller's location.
 */
#include "filter/streams/checked.h"

#include "filter/streams/named.h"

namespace dsig {

void openChecked(Stream& stream, std::string_view name, Access access, const char* file,
                 unsigned line) {
  bindName(stream, name);
  // bindName closes a stream bound before, so a failed close can end the run before the new name
  // is opened.
  checkStreamFailure(file, line);
  if (access == Access::reading) {
    openForReading(stream);
  } else {
    openForWriting(stream);
  }
  checkStreamFailure(file, line);
}

void closeChecked(Stream& stream, const char* file, unsigned line) {
  closeStream(stream);
  checkStreamFailure(file, line);
}

void writeLineChecked(Stream& stream, std::string_view text, const char* file, unsigned line) {
  writeText(stream, text, lineEnd);
  checkStreamFailure(file, line);
}

bool atEndChecked(Stream& stream, const char* file, unsigned line) {
  // atEnd gives true on a failure as well, so the result counts only once the check has passed.
  bool end = atEnd(stream);
  checkStreamFailure(file, line);
  return end;
}

}  // namespace dsig
