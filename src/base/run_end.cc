/*
 * Ends a run by throwing RunEnd with the exit status once the connected streams are closed. The
 * streams are reached only through the function pointers given to connectStreams; while those are
 * null, closing does nothing and a runtime error is reported on descriptor 2.
 */
#include "base/run_end.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

#include "base/seams.h"

namespace dsig {

std::string invocationName;

namespace {

StreamsAtEnd streams{};

void closeStreams() {
  if (streams.closeAll != nullptr) streams.closeAll();
}

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the text, so the loop goes on from done; an interrupted one is
    // repeated, and any other failure drops the rest.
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

void connectStreams(const StreamsAtEnd& atEnd) { streams = atEnd; }

void endRun(int status) {
  closeStreams();
  throw RunEnd{status};
}

void fatalError(std::string_view text, const char* file, unsigned line) {
  if (streams.errorLine != nullptr) {
    streams.errorLine(invocationName + ": " + std::string(text), codeLocation(file, line));
  }
  endRun(1);
}

void runtimeError(int number, std::string_view message, unsigned location) {
  std::string report = invocationName + ": " + std::string(message) + " (error #" +
                       std::to_string(number) + " at " + hex(location) + ")\n";
  // The handle is fetched before the streams close; the report then bypasses them.
  int errorHandle = streams.errorHandle != nullptr ? streams.errorHandle() : 2;
  closeStreams();
  writeAll(errorHandle, report);
  throw RunEnd{42};
}

// The file's name hashed into the high bits and the line in the low 16 bits,
// so that a report points at one call site.
unsigned codeLocation(const char* file, unsigned line) {
  unsigned hash = 2166136261u;
  for (const char* p = file; *p != '\0'; ++p) {
    // Starting afresh at each slash leaves only the file's base name in the hash, so the directory
    // does not matter.
    if (*p == '/') hash = 2166136261u;
    hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
  }
  return ((hash & 0xfffu) << 16) | (line & 0xffffu);
}

void resetInvocationName() { invocationName.clear(); }

}  // namespace dsig
