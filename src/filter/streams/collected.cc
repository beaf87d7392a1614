#include "filter/streams/collected.h"

#include <algorithm>
#include <cstring>

#include "filter/streams/failure.h"
#include "filter/streams/handles.h"
#include "filter/streams/seams.h"
#include "filter/streams/stream.h"

namespace dsig {

namespace {

// Room for a default block many times over and for the decoder's chunks of a
// long block.
constexpr std::size_t collectedCapacity = 65536;
constexpr std::size_t spanCapacity = 1024;

// The bytes of one text call, or of a row of one-byte calls from one call
// site; a failure needs no more than that to find its call.
struct Span {
  std::size_t end;
  const char* file;
  unsigned line;
  bool oneByteCalls;
};

struct Collected {
  Stream* stream = nullptr;
  std::size_t length = 0;
  std::size_t spans = 0;
  Span span[spanCapacity];
  char bytes[collectedCapacity];
};

Collected collected;
bool collecting = true;

// Records the failure of the call that holds the byte at offset, as its own
// write would have met it: error is 0 when the platform accepted nothing.
void failAt(std::size_t offset, int error) {
  std::size_t start = 0;
  const Span* span = collected.span;
  while (offset >= span->end) start = (span++)->end;
  failWrite(*collected.stream, error, !span->oneByteCalls && offset > start);
  streamFailure.location = codeLocation(span->file, span->line);
}

void forget() {
  collected.stream = nullptr;
  collected.length = collected.spans = 0;
}

bool roomToCollect(Stream& stream, std::size_t length) {
  if (!collecting || length > collectedCapacity || stream.access != Access::writing) {
    handOverCollected();
    return false;
  }
  if (collected.stream != &stream || collected.length + length > collectedCapacity ||
      collected.spans == spanCapacity) {
    handOverCollected();
    collected.stream = &stream;
  }
  return !failurePending();
}

void append(std::string_view bytes) {
  if (bytes.empty()) return;  // an empty view may point nowhere
  std::memcpy(collected.bytes + collected.length, bytes.data(), bytes.size());
  collected.length += bytes.size();
}

void endSpan(const char* file, unsigned line, bool oneByteCalls) {
  Span* last = collected.spans > 0 ? &collected.span[collected.spans - 1] : nullptr;
  if (oneByteCalls && last != nullptr && last->oneByteCalls && last->file == file &&
      last->line == line) {
    last->end = collected.length;
    return;
  }
  collected.span[collected.spans++] = {collected.length, file, line, oneByteCalls};
}

}  // namespace

bool collectCall(Stream& stream, std::string_view text, std::string_view more, const char* file,
                 unsigned line) {
  if (!roomToCollect(stream, text.size() + more.size())) return false;
  append(text);
  append(more);
  endSpan(file, line, false);
  return true;
}

std::size_t collectOneByteCalls(Stream& stream, const uint8_t* bytes, std::size_t count,
                                const char* file, unsigned line) {
  if (!roomToCollect(stream, 1)) return 0;
  std::size_t part = std::min(count, collectedCapacity - collected.length);
  append({reinterpret_cast<const char*>(bytes), part});
  endSpan(file, line, true);
  if (stream.kind == StreamKind::byte) stream.current = bytes[part - 1];
  return part;
}

// The length is taken first, so that a report which a failure here leads to
// finds nothing left to hand over.
void handOverCollected() {
  std::size_t length = collected.length;
  if (length == 0) return;
  collected.length = 0;
  if (!failurePending()) {
    int error = 0;
    std::size_t done = writeWhole(collected.stream->handle, collected.bytes, length, error);
    if (done < length) failAt(done, error);
  }
  forget();
}

void dropCollected() { forget(); }

void setCollecting(bool on) {
  handOverCollected();
  collecting = on;
}

}  // namespace dsig
