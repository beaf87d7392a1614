#include "filter/streams/named.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/bounded.h"
#include "base/text_lines.h"
#include "filter/streams/handles.h"
#include "filter/streams/run_end.h"
#include "filter/streams/seams.h"
#include "filter/streams/storage.h"

namespace dsig {

namespace {

// An unbound stream, and one bound to "" or "-", stands for a process handle.
bool namesStandardHandle(const Stream& stream) {
  return !stream.bound || stream.binding.empty() || stream.binding == "-";
}

bool isSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

std::string normalisedName(std::string_view name) {
  std::string result(name.substr(0, boundedCapacity));
  while (result.size() > 1 && isSeparator(result.back()) &&
         !(result[1] == ':' && result.size() <= 3)) {
    result.pop_back();
  }
  for (char& c : result) {
    if (c == '\\') c = '/';
  }
  return result;
}

bool denotesDirectory(const std::string& name) {
  struct stat info;
  return ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Read-and-write access is asked for first only where it cannot change what
// the open means: a regular file, or one that does not exist yet. Holding a
// pipe open for writing would keep its reader from ever seeing the end, and
// opening a FIFO for writing must wait for its reader.
bool readWriteFirst(const std::string& name) {
  struct stat info;
  return ::stat(name.c_str(), &info) != 0 || S_ISREG(info.st_mode);
}

int openNamed(const std::string& name, int flags, bool tryReadWrite) {
  int fd = -1;
  if (tryReadWrite) {
    do fd = ::open(name.c_str(), O_RDWR | flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) return fd;
  }
  int access = (flags & O_CREAT) != 0 ? O_WRONLY : O_RDONLY;
  do fd = ::open(name.c_str(), access | flags, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Closes what the stream had open and refuses a directory; false when the
// open cannot go on.
bool readyToOpen(Stream& stream) {
  if (failurePending()) return false;
  closeStream(stream);
  stream.bindingChanged = false;
  if (failurePending()) return false;
  if (!stream.isDirectory) return true;
  setStreamFailure(cannotOpenDirectory, stream.binding, noReason);
  return false;
}

bool refill(Stream& stream) {
  if (!stream.readBuffer) stream.readBuffer = obtainBuffer(stream.readSize);
  for (;;) {
    ssize_t n = ::read(stream.handle, stream.readBuffer.get(), stream.readSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failStream(stream, readFailed, errno);
    stream.readPos = 0;
    stream.readLen = n > 0 ? static_cast<std::size_t>(n) : 0;
    return n > 0;
  }
}

void reachEnd(Stream& stream) {
  stream.reachedEnd = true;
  if (stream.kind == StreamKind::text) stream.endOfLine = true;
  stream.pending = false;
}

// Text streams drop carriage returns, so CR LF text reads like LF text.
void fetch(Stream& stream) {
  for (;;) {
    if (stream.readPos == stream.readLen && !refill(stream)) return reachEnd(stream);
    uint8_t byte = stream.readBuffer[stream.readPos++];
    if (stream.kind == StreamKind::text) {
      if (byte == '\r') continue;
      stream.endOfLine = stream.afterLineEnd = byte == '\n';
      byte = byte == '\n' ? ' ' : byte;
    }
    stream.current = byte;
    stream.pending = false;
    return;
  }
}

bool readable(Stream& stream) {
  handOverCollected();
  if (failurePending()) return false;
  if (stream.access == Access::reading) return true;
  failStream(stream, readFailed, EBADF);
  return false;
}

// Takes the rest of the line from the read buffer in bulk and consumes its
// line end; only the first 2048 characters are kept.
void scanRestOfLine(Stream& stream, std::string& line) {
  for (;;) {
    if (stream.readPos == stream.readLen && !refill(stream)) return reachEnd(stream);
    const uint8_t* begin = stream.readBuffer.get() + stream.readPos;
    std::size_t available = stream.readLen - stream.readPos;
    const void* found = std::memchr(begin, '\n', available);
    std::size_t length = found != nullptr
                             ? static_cast<std::size_t>(static_cast<const uint8_t*>(found) - begin)
                             : available;
    appendLinePart(line, begin, length);
    stream.readPos += length;
    if (found != nullptr) {
      ++stream.readPos;
      return;
    }
  }
}

// A stream that cannot be listed among the open streams would not be closed
// at the run's end.
void attachListed(Stream& stream, int handle, bool owns, Access access) {
  if (!attachHandle(stream, handle, owns, access)) fatalError("internal error");
}

}  // namespace

void bindName(Stream& stream, std::string_view name) {
  if (failurePending()) return;
  if (stream.bound) closeStream(stream);
  stream.binding = normalisedName(name);
  stream.bound = true;
  stream.bindingChanged = true;
  stream.isDirectory = !namesStandardHandle(stream) && denotesDirectory(stream.binding);
}

void openForReading(Stream& stream) {
  if (!readyToOpen(stream)) return;
  if (namesStandardHandle(stream)) {
    return attachListed(stream, processHandle(0), false, Access::reading);
  }
  bool tryReadWrite = stream.kind == StreamKind::byte && readWriteFirst(stream.binding);
  int fd = openNamed(stream.binding, O_CLOEXEC | O_NOCTTY, tryReadWrite);
  if (fd < 0) return failStream(stream, cannotOpenForReading, errno);
  attachListed(stream, fd, true, Access::reading);
}

void openForWriting(Stream& stream) {
  if (!readyToOpen(stream)) return;
  if (namesStandardHandle(stream)) {
    int which = &stream == &standardError ? 2 : 1;
    return attachListed(stream, processHandle(which), false, Access::writing);
  }
  int flags = O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY;
  int fd = openNamed(stream.binding, flags, readWriteFirst(stream.binding));
  if (fd < 0) return failStream(stream, cannotOpenForWriting, errno);
  attachListed(stream, fd, true, Access::writing);
}

namespace {

// By any path, hard link or symbolic link.
bool leadsToFileOpenOn(const Stream& named, const Stream& open) {
  if (namesStandardHandle(named) || open.access == Access::closed) return false;
  struct stat bound, opened;
  if (::stat(named.binding.c_str(), &bound) != 0 || ::fstat(open.handle, &opened) != 0) {
    return false;
  }
  return S_ISREG(bound.st_mode) && bound.st_dev == opened.st_dev && bound.st_ino == opened.st_ino;
}

}  // namespace

void openForWritingApartFrom(Stream& stream, const Stream& input) {
  if (failurePending()) return;
  if (!leadsToFileOpenOn(stream, input)) return openForWriting(stream);
  failStream(stream, cannotOpenForWriting, "input file is output file");
}

namespace {

int (*platformClose)(int handle) = ::close;

void closeHandle(Stream& stream, int handle) {
  if (platformClose(handle) != 0 && errno != EINTR) failStream(stream, closeFailed, errno);
}

}  // namespace

void setPlatformClose(int (*closeHandle)(int handle)) {
  platformClose = closeHandle != nullptr ? closeHandle : ::close;
}

void closeStream(Stream& stream) {
  handOverCollected();
  if (failurePending() || stream.access == Access::closed) return;
  if (stream.ownsHandle) closeHandle(stream, stream.handle);
  markClosed(stream);
}

void closeOutput(Stream& stream) {
  handOverCollected();
  if (failurePending() || stream.access != Access::writing) return;
  if (stream.ownsHandle) return closeStream(stream);
  int copy = ::fcntl(stream.handle, F_DUPFD_CLOEXEC, 3);
  if (copy >= 0) closeHandle(stream, copy);
  markClosed(stream);
}

void releaseStream(Stream& stream) {
  closeStream(stream);
  stream.bound = false;
  stream.binding.clear();
  stream.bindingChanged = false;
}

namespace {

// A standard stream rebound to a file owns that file's handle, which is
// closed before the stream goes back to a standard handle.
void openStandard(Stream& stream, Access access) {
  if (stream.ownsHandle) ::close(stream.handle);
  stream.bound = false;
  stream.binding.clear();
  stream.bindingChanged = false;
  stream.isDirectory = false;
  stream.readBuffer.reset();
  attachListed(stream, processHandle(slotOf(stream)), false, access);
}

void reopenStandardStreams() {
  openStandard(standardInput, Access::reading);
  openStandard(standardOutput, Access::writing);
  openStandard(standardError, Access::writing);
}

}  // namespace

void setStandardHandles(int in, int out, int err) {
  handOverCollected();
  setProcessHandles(in, out, err);
  reopenStandardStreams();
}

void resetStreams() {
  dropCollected();
  closeAllStreams();
  clearStreamFailure();
  reopenStandardStreams();
}

bool atEnd(Stream& stream) {
  if (!readable(stream)) return true;
  if (stream.reachedEnd) return true;
  if (!stream.pending) return false;
  // A terminal just opened is not asked for input before a line is read.
  if (stream.kind == StreamKind::text && stream.isTerminal && !stream.afterLineEnd &&
      !stream.endOfLine) {
    return false;
  }
  fetch(stream);
  return stream.reachedEnd;
}

uint8_t currentByte(Stream& stream) {
  if (!readable(stream)) return 0;
  if (stream.pending) fetch(stream);
  if (stream.reachedEnd && !failurePending()) {
    failStream(stream, readPastEnd, noReason);
  }
  return stream.current;
}

void advance(Stream& stream) {
  currentByte(stream);
  if (!failurePending()) stream.pending = true;
}

// After the first byte, the rest that the buffer holds goes in one copy: a
// byte stream's fetch takes nothing but the next byte of the buffer.
std::size_t takeBytes(Stream& stream, uint8_t* into, std::size_t most) {
  std::size_t taken = 0;
  while (taken < most && stream.kind == StreamKind::byte && !atEnd(stream)) {
    into[taken++] = stream.current;
    stream.pending = true;
    std::size_t part = std::min(most - taken, stream.readLen - stream.readPos);
    std::memcpy(into + taken, stream.readBuffer.get() + stream.readPos, part);
    stream.readPos += part;
    taken += part;
  }
  return taken;
}

void readLine(Stream& stream, std::string& line) {
  line.clear();
  if (!readable(stream)) return;
  if (!stream.reachedEnd && (stream.pending || !stream.endOfLine)) {
    if (!stream.pending) line.push_back(static_cast<char>(stream.current));
    scanRestOfLine(stream, line);
  }
  stream.endOfLine = false;
  stream.afterLineEnd = true;
  stream.pending = true;
}

std::string_view bufferedLines(const Stream& stream) {
  if (failurePending() || stream.access != Access::reading || !stream.pending ||
      stream.reachedEnd || stream.kind != StreamKind::text || stream.readPos >= stream.readLen) {
    return {};
  }
  const char* begin = reinterpret_cast<const char*>(stream.readBuffer.get()) + stream.readPos;
  std::size_t available = stream.readLen - stream.readPos;
  const void* last = memrchr(begin, '\n', available);
  if (last == nullptr) return {};
  std::string_view lines(begin,
                         static_cast<std::size_t>(static_cast<const char*>(last) - begin) + 1);
  return lines.substr(0, plainLinesEnd(lines));
}

void consumeBuffered(Stream& stream, std::size_t count) {
  if (count == 0) return;
  stream.readPos += count;
  stream.afterLineEnd = true;
}

void putByte(Stream& stream, uint8_t byte) {
  if (failurePending()) return;
  stream.current = byte;
  char c = static_cast<char>(byte);
  writeBytes(stream, &c, 1);
}

}  // namespace dsig
