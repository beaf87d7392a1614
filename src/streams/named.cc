/*
 * Opens, reads and closes streams bound to a file name or to a standard handle, by element or by
 * line. Reading is lazy: pending says that the next element has still to be fetched, so advance
 * moves past one without reading the one after it. refill brings bytes from the handle into
 * readBuffer, and fetch, readLine and dropBufferedLines consume them through readPos. While
 * streamFailure holds a failure, no stream is opened, read, closed or written here, so the first
 * failure stays the one reported.
 */
#include "streams/named.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "cli/settings.h"
#include "codec/number.h"

namespace dsig {

namespace {

bool failurePending() { return streamFailure.number != 0; }

// An unbound stream, an empty name and "-" all mean the handles the process was started with.
bool namesStandardHandle(const Stream& stream) {
  return !stream.bound || stream.binding.empty() || stream.binding == "-";
}

bool isSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

// Cuts the name to boundedCapacity, then drops separators from its end, but keeps a lone "/" and a
// drive root: "dir//" becomes "dir", and "c:\" stays whole and becomes "c:/".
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
  // A name that stat cannot look up counts as a file that does not exist yet.
  return ::stat(name.c_str(), &info) != 0 || S_ISREG(info.st_mode);
}

// Tries read-and-write first if asked, then the one access needed, so a read-only file still opens
// for reading. On failure errno is that of the last attempt, which the callers report.
int openNamed(const std::string& name, int flags, bool tryReadWrite) {
  int fd = -1;
  if (tryReadWrite) {
    do fd = ::open(name.c_str(), O_RDWR | flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) return fd;
  }
  // O_CREAT is passed only for writing, so it also tells which access to fall back to.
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
  // Closing the earlier file may itself have failed, and the open must not go on over that.
  if (failurePending()) return false;
  if (!stream.isDirectory) return true;
  setStreamFailure(401, "cannot open directory `%'", stream.binding, noReason);
  return false;
}

// Call only when the buffer is used up, since it overwrites it. False means the end or a recorded
// failure; both leave the buffer empty, and callers treat both as the end.
bool refill(Stream& stream) {
  if (!stream.readBuffer) stream.readBuffer = obtainStorage(stream.readSize);
  for (;;) {
    ssize_t n = ::read(stream.handle, stream.readBuffer.get(), stream.readSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failStream(stream, 464, "error when reading from %", errno);
    stream.readPos = 0;
    stream.readLen = n > 0 ? static_cast<std::size_t>(n) : 0;
    return n > 0;
  }
}

// A text stream ends as if at a line end, so loops that wait for endOfLine stop there too.
void reachEnd(Stream& stream) {
  stream.atEndFlag = true;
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
      // A line end reads as a blank with endOfLine set: "A", CR, LF, "B" gives 'A', then ' ' at
      // the line end, then 'B'.
      stream.endOfLine = stream.afterLineEnd = byte == '\n';
      byte = byte == '\n' ? ' ' : byte;
    }
    stream.current = byte;
    stream.pending = false;
    return;
  }
}

bool readable(Stream& stream) {
  if (failurePending()) return false;
  if (stream.access == Access::reading) return true;
  failStream(stream, 464, "error when reading from %", EBADF);
  return false;
}

// Adds what still fits and drops carriage returns, which do not count towards the limit. Without
// any, the part is copied in one go.
void appendLinePart(std::string& line, const uint8_t* part, std::size_t length) {
  std::size_t room = boundedCapacity - line.size();
  if (room == 0) return;
  if (std::memchr(part, '\r', length) == nullptr) {
    line.append(reinterpret_cast<const char*>(part), std::min(length, room));
    return;
  }
  for (std::size_t i = 0; i < length && line.size() < boundedCapacity; ++i) {
    if (part[i] != '\r') line.push_back(static_cast<char>(part[i]));
  }
}

// Takes the rest of the line from the read buffer in bulk and consumes its
// line end; only the first 2048 characters are kept.
void scanRestOfLine(Stream& stream, std::string& line) {
  // A line may span several buffers. It is consumed to its line feed even once the kept text is
  // full, or its tail would be read as the next line.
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

}  // namespace

Stream createStream(std::string_view internalName, StreamKind kind) {
  return Stream(internalName, kind);
}

void bindName(Stream& stream, std::string_view name) {
  if (failurePending()) return;
  if (stream.bound) closeStream(stream);
  stream.binding = normalisedName(name);
  stream.bound = true;
  stream.bindingChanged = true;
  // Looked up when the name is bound; readyToOpen refuses the directory later, when an open is
  // tried.
  stream.isDirectory = !namesStandardHandle(stream) && denotesDirectory(stream.binding);
}

void openForReading(Stream& stream) {
  if (!readyToOpen(stream)) return;
  if (namesStandardHandle(stream)) {
    // A standard handle is not owned, so closeStream leaves it open for the rest of the process.
    return attachHandle(stream, processHandle(0), false, Access::reading);
  }
  // Only byte streams ask for both accesses when reading; text streams open read-only at once.
  bool tryReadWrite = stream.kind == StreamKind::byte && readWriteFirst(stream.binding);
  int fd = openNamed(stream.binding, O_CLOEXEC | O_NOCTTY, tryReadWrite);
  if (fd < 0) return failStream(stream, 442, "cannot open % for reading", errno);
  attachHandle(stream, fd, true, Access::reading);
}

void openForWriting(Stream& stream) {
  if (!readyToOpen(stream)) return;
  if (namesStandardHandle(stream)) {
    int which = &stream == &standardError ? 2 : 1;
    return attachHandle(stream, processHandle(which), false, Access::writing);
  }
  int flags = O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY;
  int fd = openNamed(stream.binding, flags, readWriteFirst(stream.binding));
  if (fd < 0) return failStream(stream, 443, "cannot open % for writing", errno);
  attachHandle(stream, fd, true, Access::writing);
}

void closeStream(Stream& stream) {
  if (failurePending() || stream.access == Access::closed) return;
  // Linux has released the descriptor even when close reports EINTR, so that is neither a failure
  // nor a reason to repeat the call. The stream counts as closed after any error.
  if (stream.ownsHandle && ::close(stream.handle) != 0 && errno != EINTR) {
    failStream(stream, 418, "error while closing %", errno);
  }
  markClosed(stream);
}

void releaseStream(Stream& stream) {
  closeStream(stream);
  stream.bound = false;
  stream.binding.clear();
  stream.bindingChanged = false;
}

bool atEnd(Stream& stream) {
  // A failure reads as the end, so that loops running until atEnd stop.
  if (!readable(stream)) return true;
  if (stream.atEndFlag) return true;
  if (!stream.pending) return false;
  // A terminal just opened is not asked for input before a line is read.
  if (stream.kind == StreamKind::text && stream.isTerminal && !stream.afterLineEnd &&
      !stream.endOfLine) {
    return false;
  }
  fetch(stream);
  return stream.atEndFlag;
}

uint8_t currentByte(Stream& stream) {
  if (!readable(stream)) return 0;
  if (stream.pending) fetch(stream);
  // fetch may have recorded a read error on its way to the end; that one is kept and not replaced
  // by 454.
  if (stream.atEndFlag && !failurePending()) {
    failStream(stream, 454, "attempt to read past end of %", noReason);
  }
  return stream.current;
}

void advance(Stream& stream) {
  // Fetches an element that is still pending, so that two advances in a row pass two elements and
  // not one. At the end it records the failure.
  currentByte(stream);
  if (!failurePending()) stream.pending = true;
}

void readLine(Stream& stream, std::string& line) {
  line.clear();
  if (!readable(stream)) return;
  // Three starting points: nothing fetched yet, so the line begins in the buffer; a character
  // already fetched, which becomes the line's first; or the line end already fetched, which gives
  // an empty line and reads no more. After currentByte has given 'a' of "ab", the line is still
  // "ab".
  if (!stream.atEndFlag && (stream.pending || !stream.endOfLine)) {
    if (!stream.pending) line.push_back(static_cast<char>(stream.current));
    scanRestOfLine(stream, line);
  }
  // The next line stands unread. afterLineEnd lets atEnd ask a terminal for input from now on.
  stream.endOfLine = false;
  stream.afterLineEnd = true;
  stream.pending = true;
}

namespace {

// The offset of the first carriage return in text that is not followed by a
// line feed, or text's size; sixteen places are tested at once.
std::size_t loneCarriageReturn(const char* text, std::size_t size) {
  using Bytes = char __attribute__((vector_size(16)));
  const void* first = std::memchr(text, '\r', size);
  if (first == nullptr) return size;
  std::size_t i = static_cast<std::size_t>(static_cast<const char*>(first) - text);
  // Each step also reads the byte after the sixteen, hence the extra one in the bound.
  for (; i + sizeof(Bytes) + 1 <= size; i += sizeof(Bytes)) {
    Bytes here, next;
    std::memcpy(&here, text + i, sizeof here);
    std::memcpy(&next, text + i + 1, sizeof next);
    // Compares each byte with its successor: a place is nonzero where a carriage return has no
    // line feed next to it.
    auto lone = (here == '\r') & (next != '\n');
    uint64_t words[2];
    std::memcpy(words, &lone, sizeof words);
    if ((words[0] | words[1]) != 0) break;
  }
  // Finds the exact place in the block that stopped the loop, or tests the tail too short for a
  // block. A carriage return as the last byte counts as lone.
  for (; i < size; ++i) {
    if (text[i] == '\r' && (i + 1 == size || text[i + 1] != '\n')) return i;
  }
  return size;
}

// The end of the longest run of whole lines from pos on in which every
// carriage return stands just before its line feed.
std::size_t plainLinesEnd(const char* buffer, std::size_t pos, std::size_t length) {
  const char* begin = buffer + pos;
  const char* last = static_cast<const char*>(memrchr(begin, '\n', length - pos));
  if (last == nullptr) return pos;
  std::size_t end = static_cast<std::size_t>(last - buffer) + 1;
  // For "a", CR, LF, "b", CR, "c", LF the lone one is at 4; the line feed before it is at 2, so
  // the run ends at 3 and the second line is left to readLine.
  std::size_t lone = pos + loneCarriageReturn(begin, end - pos);
  if (lone == end) return end;
  const char* lineStart = static_cast<const char*>(memrchr(begin, '\n', lone - pos));
  return lineStart == nullptr ? pos : static_cast<std::size_t>(lineStart - buffer) + 1;
}

// The line at pos as readLine would give it, if it needs no more care.
bool plainLine(const char* buffer, std::size_t& pos, std::size_t end, std::string_view& line) {
  const char* begin = buffer + pos;
  const char* lf = static_cast<const char*>(std::memchr(begin, '\n', end - pos));
  if (lf == nullptr) return false;
  pos = static_cast<std::size_t>(lf - buffer) + 1;
  std::size_t length = static_cast<std::size_t>(lf - begin);
  // Within the run a carriage return stands only before a line feed, so removing one is enough.
  if (length > 0 && begin[length - 1] == '\r') --length;
  // readLine would cut such a line, so it is left to it.
  if (length > boundedCapacity) return false;
  line = std::string_view(begin, length);
  return true;
}

}  // namespace

void dropBufferedLines(Stream& stream, std::size_t (*firstCandidate)(std::string_view lines),
                       bool (*drop)(std::string_view line)) {
  // Works only on what is already buffered and never reads. An element fetched but not passed
  // belongs to a line already begun, so pending must be set.
  if (failurePending() || stream.access != Access::reading || !stream.pending || stream.atEndFlag ||
      stream.kind != StreamKind::text || stream.readPos >= stream.readLen) {
    return;
  }
  const char* buffer = reinterpret_cast<const char*>(stream.readBuffer.get());
  std::size_t pos = stream.readPos;
  std::size_t end = plainLinesEnd(buffer, pos, stream.readLen);
  while (pos < end) {
    // firstCandidate gives the offset of the first place that may matter, or at least the size of
    // the text if there is none. Lines wholly before it are dropped without asking drop.
    std::size_t candidate = pos + firstCandidate(std::string_view(buffer + pos, end - pos));
    if (candidate >= end) {
      pos = end;
      break;
    }
    const char* lastLf = static_cast<const char*>(memrchr(buffer + pos, '\n', candidate - pos));
    // Goes back to the start of the candidate's line, since drop judges whole lines. In "aa", LF,
    // "bX", LF with the candidate at 4, pos becomes 3.
    if (lastLf != nullptr) pos = static_cast<std::size_t>(lastLf - buffer) + 1;
    std::string_view line;
    std::size_t next = pos;
    // The first line that drop refuses ends the work and stays in the buffer for readLine; next is
    // a copy, so pos still stands at its start.
    if (!plainLine(buffer, next, end, line) || !drop(line)) break;
    pos = next;
  }
  // The state is as after readLine, which would have consumed the same lines.
  if (pos != stream.readPos) stream.afterLineEnd = true;
  stream.readPos = pos;
}

void putByte(Stream& stream, uint8_t byte) {
  if (failurePending()) return;
  stream.current = byte;
  char c = static_cast<char>(byte);
  writeBytes(stream, &c, 1);
}

}  // namespace dsig
