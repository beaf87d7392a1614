/*
 * Ends a run by closing the streams and then leaving, either through std::exit or by throwing
 * RunEnd. checkStreamFailure turns a pending stream failure into a report through runtimeError;
 * fatalError writes its own line through standardError and falls back on that report when the line
 * cannot be written.
 */
#include "filter/streams/run_end.h"

#include <sys/uio.h>

#include <charconv>
#include <cstdlib>
#include <iterator>

#include "filter/streams/failure.h"
#include "filter/streams/seams.h"
#include "filter/streams/stream.h"
#include "filter/streams/write_all.h"

namespace dsig {

std::string_view invocationName;

namespace {

bool exitAtEnd = false;
WritePieces writevSeam = ::writev;

[[noreturn]] void leave(int status) {
  if (exitAtEnd) std::exit(status);
  throw RunEnd{status};
}

iovec piece(std::string_view text) { return {const_cast<char*>(text.data()), text.size()}; }

// A failure of collected output names the collected call's location.
[[noreturn]] void reportFailure(unsigned location) {
  if (streamFailure.location != 0) location = streamFailure.location;
  runtimeError(streamFailure.number, streamFailure.message, location);
}

}  // namespace

void endRunsByExiting() { exitAtEnd = true; }

void endRun(int status) {
  closeAllStreams();
  leave(status);
}

void fatalError(std::string_view text, const char* file, unsigned line) {
  writeText(standardError, invocationName, ": ", text, lineEnd);
  // Must precede endRun: a failure pending before this call made writeBytes skip the line, and
  // that or a failed write ends the run with 42 instead of 1.
  checkStreamFailure(file, line);
  endRun(1);
}

void runtimeError(int number, std::string_view message, unsigned location) {
  // Room for the longest int, -2147483648, and below for the eight hex digits of a 32-bit
  // location; to_chars adds no terminating null.
  char numberText[12];
  char* numberEnd = std::to_chars(numberText, std::end(numberText), number).ptr;
  char hexText[8];
  char* hexEnd = std::to_chars(hexText, std::end(hexText), location, 16).ptr;
  iovec pieces[] = {piece(invocationName),
                    piece(": "),
                    piece(message),
                    piece(" (error #"),
                    piece({numberText, static_cast<std::size_t>(numberEnd - numberText)}),
                    piece(" at "),
                    piece({hexText, static_cast<std::size_t>(hexEnd - hexText)}),
                    piece(")\n")};
  // The process's own handle, since closeAllStreams sets the handle of an open standardError to
  // -1.
  int errorHandle = processHandle(2);
  closeAllStreams();
  // In one call where the platform takes it all; where it stops taking it,
  // there is no one left to tell.
  int error = 0;
  writeAll(writevSeam, errorHandle, pieces, static_cast<int>(std::size(pieces)), error);
  leave(42);
}

void checkStreamFailure(const char* file, unsigned line) {
  if (failurePending()) reportFailure(codeLocation(file, line));
}

void resetInvocationName() { invocationName = {}; }

void setPlatformWritev(ssize_t (*writeHandle)(int handle, const iovec* pieces, int count)) {
  writevSeam = writeHandle != nullptr ? writeHandle : ::writev;
}

}  // namespace dsig
