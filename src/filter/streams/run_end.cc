#include "filter/streams/run_end.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <iterator>

#include "filter/streams/seams.h"

namespace dsig {

std::string_view invocationName;

namespace {

StreamsAtEnd streams{};
bool exitAtEnd = false;
ssize_t (*writevSeam)(int handle, const iovec* pieces, int count) = ::writev;

void closeStreams() {
  if (streams.closeAll != nullptr) streams.closeAll();
}

[[noreturn]] void leave(int status) {
  if (exitAtEnd) std::exit(status);
  throw RunEnd{status};
}

iovec piece(std::string_view text) { return {const_cast<char*>(text.data()), text.size()}; }

// Writes the pieces whole, in one call where the platform takes them all.
void writePieces(int fd, iovec* pieces, int count) {
  while (count > 0) {
    ssize_t n = writevSeam(fd, pieces, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    auto done = static_cast<std::size_t>(n);
    for (; count > 0 && done >= pieces->iov_len; --count, ++pieces) done -= pieces->iov_len;
    if (count > 0) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + done;
      pieces->iov_len -= done;
    }
  }
}

}  // namespace

void connectStreams(const StreamsAtEnd& atEnd) { streams = atEnd; }

void endRunsByExiting() { exitAtEnd = true; }

void endRun(int status) {
  closeStreams();
  leave(status);
}

void fatalError(std::string_view text, const char* file, unsigned line) {
  if (streams.errorLine != nullptr) streams.errorLine(text, codeLocation(file, line));
  endRun(1);
}

void runtimeError(int number, std::string_view message, unsigned location) {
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
  int errorHandle = streams.errorHandle != nullptr ? streams.errorHandle() : 2;
  closeStreams();
  writePieces(errorHandle, pieces, static_cast<int>(std::size(pieces)));
  leave(42);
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

void resetInvocationName() { invocationName = {}; }

void setPlatformWritev(ssize_t (*writeHandle)(int handle, const iovec* pieces, int count)) {
  writevSeam = writeHandle != nullptr ? writeHandle : ::writev;
}

}  // namespace dsig
