/*
 * Keeps the table of open streams and the one pending failure they share, and carries written
 * bytes to the platform. Attaching a handle enters a stream in the table, which lets
 * closeAllStreams find it; markClosed takes it out. Text goes through TextWriter's buffer to
 * writeBytes, which first hands over collected output and writes nothing while a failure is
 * pending, so the first failure stays the one reported.
 */
#include "filter/streams/stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>

#include "filter/streams/handles.h"
#include "filter/streams/seams.h"
#include "filter/streams/write_all.h"

namespace dsig {

// Their constructors use processHandles and the open table further down, which works because those
// have constant or zero initial values, set before any constructor runs.
Stream standardInput("Input", StreamKind::text, StreamRole::standard);
Stream standardOutput("Output", StreamKind::text, StreamRole::standard);
Stream standardError("StdErr", StreamKind::text, StreamRole::standard);
StreamFailure streamFailure;

namespace {

int processHandles[3] = {0, 1, 2};
ssize_t (*writeSeam)(int handle, const void* bytes, std::size_t length) = ::write;

// The first piece alone, in one write(2) or what tests put in its place.
ssize_t writeFirstPiece(int handle, const iovec* pieces, int) {
  return writeSeam(handle, pieces->iov_base, pieces->iov_len);
}

// The three standard streams, the encoder's or decoder's own stream and the
// random device are all that is ever open at once.
Stream* openStreams[8];
std::size_t openCount = 0;

// False only when the table is full; a stream already in it is not entered twice.
bool registerOpen(Stream& stream) {
  Stream** end = openStreams + openCount;
  if (std::find(openStreams, end, &stream) != end) return true;
  if (openCount == std::size(openStreams)) return false;
  openStreams[openCount++] = &stream;
  return true;
}

void unregister(Stream& stream) {
  Stream** end = std::remove(openStreams, openStreams + openCount, &stream);
  openCount = static_cast<std::size_t>(end - openStreams);
}

}  // namespace

int slotOf(const Stream& stream) {
  if (&stream == &standardInput) return 0;
  return &stream == &standardOutput ? 1 : 2;
}

bool attachHandle(Stream& stream, int handle, bool owns, Access access) {
  stream.handle = handle;
  stream.ownsHandle = owns;
  stream.access = access;
  stream.isTerminal = ::isatty(handle) == 1;
  stream.pending = true;
  stream.reachedEnd = false;
  stream.endOfLine = false;
  stream.afterLineEnd = false;
  stream.readPos = stream.readLen = 0;
  // On false the handle is attached but closeAllStreams does not know it, so closing it is left to
  // the caller or the destructor.
  return registerOpen(stream);
}

Stream::Stream(std::string_view name, StreamKind streamKind, StreamRole role)
    : internalName(name), kind(streamKind), isStandard(role == StreamRole::standard) {
  if (isStandard) {
    handle = processHandles[slotOf(*this)];
    access = slotOf(*this) == 0 ? Access::reading : Access::writing;
    registerOpen(*this);
  }
}

Stream::~Stream() {
  handOverCollected();
  if (ownsHandle && handle >= 0) ::close(handle);
  unregister(*this);
}

// Closes no handle: the caller does that first, as the descriptor is forgotten here. The binding
// stays.
void markClosed(Stream& stream) {
  stream.access = Access::closed;
  stream.handle = -1;
  stream.ownsHandle = false;
  stream.readBuffer.reset();
  stream.readPos = stream.readLen = 0;
  unregister(stream);
}

void closeAllStreams() {
  handOverCollected();
  // markClosed shortens the table by one each round, which ends the loop; handles that a stream
  // does not own stay open.
  while (openCount > 0) {
    Stream& stream = *openStreams[openCount - 1];
    if (stream.ownsHandle) ::close(stream.handle);
    markClosed(stream);
  }
}

int processHandle(int which) { return processHandles[which]; }

void setProcessHandles(int in, int out, int err) {
  processHandles[0] = in;
  processHandles[1] = out;
  processHandles[2] = err;
}

namespace {

// Callers keep the first failure: they make no message while one is pending.
template <class Reason>
void keepFailure(const Failure& failure, std::string_view subject, Reason reason) {
  streamFailure.number = failure.number;
  streamFailure.message = failureMessage(failure, subject, reason);
}

}  // namespace

void setStreamFailure(const Failure& failure, std::string_view subject, int reason) {
  if (!failurePending()) keepFailure(failure, subject, reason);
}

void failStream(const Stream& stream, const Failure& failure, int reason) {
  if (!failurePending()) keepFailure(failure, describeStream(stream), reason);
}

void failStream(const Stream& stream, const Failure& failure, std::string_view reason) {
  if (!failurePending()) keepFailure(failure, describeStream(stream), reason);
}

void clearStreamFailure() { streamFailure = StreamFailure{}; }

std::string describeStream(const Stream& stream) {
  if (stream.isStandard) return stream.internalName;
  if (stream.bound) return "file `" + stream.binding + "'";
  return "internal file `" + stream.internalName + "'";
}

void setPlatformWrite(ssize_t (*writeHandle)(int handle, const void* bytes, std::size_t length)) {
  writeSeam = writeHandle != nullptr ? writeHandle : ::write;
}

// A full device and a broken pipe are told by the number alone.
void failWrite(const Stream& stream, int error, bool partAccepted) {
  // An ENOSPC after 100 of 500 bytes gives writeCutShort, one before the first byte writeFailed,
  // both without a reason; EIO gives writeFailed with its reason however much was taken.
  if (error != 0 && error != ENOSPC && error != EPIPE) {
    failStream(stream, writeFailed, error);
  } else {
    failStream(stream, partAccepted ? writeCutShort : writeFailed, noReason);
  }
}

std::size_t writeWhole(int handle, const char* bytes, std::size_t length, int& error) {
  iovec piece{const_cast<char*>(bytes), length};
  return writeAll(writeFirstPiece, handle, &piece, 1, error);
}

void writeBytes(Stream& stream, const char* bytes, std::size_t length) {
  // Earlier output goes first to keep the order of the bytes; if that fails, these are dropped.
  handOverCollected();
  if (failurePending()) return;
  if (stream.access != Access::writing) return failStream(stream, writeFailed, EBADF);
  int error = 0;
  std::size_t done = writeWhole(stream.handle, bytes, length, error);
  if (done < length) failWrite(stream, error, done > 0);
}

void TextWriter::add(std::string_view text) {
  while (!text.empty()) {
    // Flushes only when more text arrives: 20000 bytes into an empty buffer send 16384 and keep
    // 3616, while exactly 16384 wait for the next item or flush.
    if (length_ == sizeof buffer_) flush();
    std::size_t part = std::min(text.size(), sizeof buffer_ - length_);
    std::memcpy(buffer_ + length_, text.data(), part);
    length_ += part;
    text.remove_prefix(part);
  }
}

void TextWriter::add(char c) { add(std::string_view(&c, 1)); }

void TextWriter::add(long long value) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  add(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void TextWriter::flush() {
  if (length_ == 0) return;
  writeBytes(stream_, buffer_, length_);
  // Emptied whether or not the write succeeded, so that the destructor does not send the same text
  // again.
  length_ = 0;
}

}  // namespace dsig
