/*
 * Opens, closes and writes to streams over raw platform descriptors. Open streams register in one
 * table, so that closeAllStreams can end them together. Text passes through a TextWriter's buffer
 * to writeBytes, which loops over the platform's write. An error on that path is not returned: the
 * first one stays in streamFailure, writeBytes does nothing while it is pending, and
 * checkStreamFailure reports it.
 */
#include "streams/stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>

#include "cli/messages.h"

namespace dsig {

Stream standardInput("Input", StreamKind::text, 0);
Stream standardOutput("Output", StreamKind::text, 1);
Stream standardError("StdErr", StreamKind::text, 2);
StreamFailure streamFailure;

namespace {

// The three standard streams, the encoder's or decoder's own stream and the
// random device are all that is ever open at once.
Stream* openStreams[8];
// The array and this count are initialized before any constructor runs, so the standard streams
// defined above can already register themselves.
std::size_t openCount = 0;

void unregister(Stream& stream) {
  Stream** end = std::remove(openStreams, openStreams + openCount, &stream);
  openCount = static_cast<std::size_t>(end - openStreams);
}

}  // namespace

void registerOpen(Stream& stream) {
  Stream** end = openStreams + openCount;
  if (std::find(openStreams, end, &stream) != end || openCount == std::size(openStreams)) return;
  openStreams[openCount++] = &stream;
}

// Overwrites the handle without closing an earlier one: a caller that replaces an owned handle
// must close it first, as openStandard does.
void attachHandle(Stream& stream, int handle, bool owns, Access access) {
  stream.handle = handle;
  stream.ownsHandle = owns;
  stream.access = access;
  stream.isTerminal = ::isatty(handle) == 1;
  stream.pending = true;
  stream.atEndFlag = false;
  stream.endOfLine = false;
  stream.afterLineEnd = false;
  stream.readPos = stream.readLen = 0;
  registerOpen(stream);
}

namespace {

// A standard stream rebound to a file owns that file's handle, which is
// closed before the stream goes back to a standard handle.
void openStandard(Stream& stream, int handle, Access access) {
  if (stream.ownsHandle) ::close(stream.handle);
  stream.bound = false;
  stream.binding.clear();
  stream.bindingChanged = false;
  stream.isDirectory = false;
  stream.standardHandle = handle;
  stream.readBuffer.reset();
  attachHandle(stream, handle, false, access);
}

std::string platformReason(int reason) {
  if (reason <= 0) return "error #" + std::to_string(reason);
  return std::strerror(reason);
}

}  // namespace

Stream::Stream(std::string_view name, StreamKind streamKind, int handleNumber)
    : internalName(name), kind(streamKind), standardHandle(handleNumber) {
  if (handleNumber >= 0) {
    handle = handleNumber;
    access = handleNumber == 0 ? Access::reading : Access::writing;
    registerOpen(*this);
  }
}

Stream::~Stream() {
  if (ownsHandle && handle >= 0) ::close(handle);
  // The table holds bare pointers, so the stream must leave it before its storage goes away.
  unregister(*this);
}

void markClosed(Stream& stream) {
  stream.access = Access::closed;
  stream.handle = -1;
  stream.ownsHandle = false;
  stream.readBuffer.reset();
  stream.readPos = stream.readLen = 0;
  unregister(stream);
}

void closeAllStreams() {
  // markClosed takes the last entry out of the table, which is what ends the loop.
  while (openCount > 0) {
    Stream& stream = *openStreams[openCount - 1];
    if (stream.ownsHandle) ::close(stream.handle);
    markClosed(stream);
  }
}

int processHandle(int which) {
  const Stream* streams[] = {&standardInput, &standardOutput, &standardError};
  return streams[which]->standardHandle;
}

void setStandardHandles(int in, int out, int err) {
  openStandard(standardInput, in, Access::reading);
  openStandard(standardOutput, out, Access::writing);
  openStandard(standardError, err, Access::writing);
}

void resetStandardStreams() {
  closeAllStreams();
  // Closing clears handle but not standardHandle, which still tells the descriptor to go back to.
  // ownsHandle is false by now, so openStandard closes nothing twice.
  openStandard(standardInput, standardInput.standardHandle, Access::reading);
  openStandard(standardOutput, standardOutput.standardHandle, Access::writing);
  openStandard(standardError, standardError.standardHandle, Access::writing);
}

void setStreamFailure(int number, std::string_view templ, std::string_view subject, int reason) {
  if (streamFailure.number != 0) return;
  std::string message(templ);
  std::size_t mark = message.find('%');
  if (mark != std::string::npos) message.replace(mark, 1, subject);
  // EBADF on standard output gives "error when writing to Output (Bad file descriptor)"; a reason
  // of 0 still counts as one and gives "(error #0)".
  if (reason != noReason) message += " (" + platformReason(reason) + ")";
  streamFailure.number = number;
  streamFailure.message = std::move(message);
}

void failStream(const Stream& stream, int number, std::string_view templ, int reason) {
  setStreamFailure(number, templ, describeStream(stream), reason);
}

void clearStreamFailure() { streamFailure = StreamFailure{}; }

void checkStreamFailure(const char* file, unsigned line) {
  if (streamFailure.number == 0) return;
  runtimeError(streamFailure.number, streamFailure.message, codeLocation(file, line));
}

std::string describeStream(const Stream& stream) {
  if (stream.standardHandle >= 0) return stream.internalName;
  if (stream.bound) return "file `" + stream.binding + "'";
  return "internal file `" + stream.internalName + "'";
}

void writeBytes(Stream& stream, const char* bytes, std::size_t length) {
  if (streamFailure.number != 0) return;
  if (stream.access != Access::writing) {
    failStream(stream, 466, "error when writing to %", EBADF);
    return;
  }
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::write(stream.handle, bytes + done, length - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Errors other than a full device or a broken pipe give 466 with their reason, however much
    // was written. Those two, and a write that takes nothing, give 466 if no byte went out and 467
    // otherwise: ENOSPC after 4 of 10 bytes is a 467.
    if (n < 0 && errno != ENOSPC && errno != EPIPE) {
      failStream(stream, 466, "error when writing to %", errno);
    } else if (done == 0) {
      failStream(stream, 466, "error when writing to %", noReason);
    } else {
      failStream(stream, 467, "cannot write all the data to %", noReason);
    }
    return;
  }
}

void TextWriter::add(std::string_view text) {
  while (!text.empty()) {
    // A full buffer waits until more text arrives. Starting empty, 20000 characters become 16384
    // copied and flushed, then 3616 left for the next flush.
    if (length_ == sizeof buffer_) flush();
    std::size_t part = std::min(text.size(), sizeof buffer_ - length_);
    std::memcpy(buffer_ + length_, text.data(), part);
    length_ += part;
    text.remove_prefix(part);
  }
}

void TextWriter::add(char c) { add(std::string_view(&c, 1)); }

void TextWriter::add(long long value) {
  // The longest value, -9223372036854775808, takes 20 characters. to_chars writes no terminator,
  // so the length comes from its end pointer.
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  add(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void TextWriter::flush() {
  if (length_ == 0) return;
  writeBytes(stream_, buffer_, length_);
  // Cleared even if writeBytes recorded a failure, so the destructor's flush does not send these
  // bytes again.
  length_ = 0;
}

}  // namespace dsig
