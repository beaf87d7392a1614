/*
 * Reports errors and ends runs. Fatal errors and option diagnostics go through the standard error
 * stream, while a runtime error closes all streams first and writes its report directly to the
 * descriptor. Runs end by throwing RunEnd, with status 1 for a fatal error and 42 for a runtime
 * error.
 */
#include "cli/messages.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

#include "streams/stream.h"

namespace dsig {

std::string invocationName;

void endRun(int status) {
  closeAllStreams();
  throw RunEnd{status};
}

void fatalError(std::string_view text) {
  writeText(standardError, invocationName, ": ", text, lineEnd);
  checkStreamFailure();
  endRun(1);
}

namespace {

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string hex(unsigned value) {
  char digits[8];
  char* end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  return std::string(digits, end);
}

}  // namespace

void runtimeError(int number, std::string_view message, unsigned location) {
  std::string report = invocationName + ": " + std::string(message) + " (error #" +
                       std::to_string(number) + " at " + hex(location) + ")\n";
  // Read before the streams are closed, as the report is written after that.
  int errorHandle = standardError.standardHandle;
  closeAllStreams();
  writeAll(errorHandle, report);
  throw RunEnd{42};
}

// The file's name hashed into the high bits and the line in the low 16 bits,
// so that a report points at one call site.
unsigned codeLocation(const char* file, unsigned line) {
  unsigned hash = 2166136261u;
  for (const char* p = file; *p != '\0'; ++p) {
    if (*p == '/') hash = 2166136261u;
    hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
  }
  return ((hash & 0xfffu) << 16) | (line & 0xffffu);
}

// Nothing is put between the name and the pieces, so the pieces bring their own separator; the run
// goes on afterwards.
void optionDiagnostic(std::string_view pieces) {
  writeText(standardError, invocationName, pieces, lineEnd);
  checkStreamFailure();
}

}  // namespace dsig
