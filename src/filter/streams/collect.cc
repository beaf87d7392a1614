#include "filter/streams/collect.h"

#include <algorithm>

#include "filter/streams/collected.h"
#include "filter/streams/handles.h"
#include "filter/streams/named.h"
#include "filter/streams/run_end.h"

namespace dsig {

namespace {

void writeOneByte(Stream& stream, uint8_t byte) {
  if (stream.kind == StreamKind::byte) return putByte(stream, byte);
  writeText(stream, static_cast<char>(byte));
}

}  // namespace

void collectText(Stream& stream, std::string_view text, const char* file, unsigned line) {
  if (text.empty() || !roomToCollect(stream, text.size())) {
    writeText(stream, text);
    return checkStreamFailure(file, line);
  }
  appendCollected(text.data(), text.size());
  endCollectedCall(file, line, false);
}

void collectLine(Stream& stream, std::string_view text, const char* file, unsigned line) {
  if (!roomToCollect(stream, text.size() + 1)) {
    writeText(stream, text, lineEnd);
    return checkStreamFailure(file, line);
  }
  appendCollected(text.data(), text.size());
  appendCollected("\n", 1);
  endCollectedCall(file, line, false);
}

void collectBytes(Stream& stream, const uint8_t* bytes, std::size_t count, const char* file,
                  unsigned line) {
  for (std::size_t part = 0; count > 0; bytes += part, count -= part) {
    if (!roomToCollect(stream, 1)) {
      for (; count > 0; ++bytes, --count) {
        writeOneByte(stream, *bytes);
        checkStreamFailure(file, line);
      }
      return;
    }
    part = std::min(count, collectedRoom());
    appendCollected(reinterpret_cast<const char*>(bytes), part);
    endCollectedCall(file, line, true);
    if (stream.kind == StreamKind::byte) stream.current = bytes[part - 1];
  }
}

void handOverChecked(const char* file, unsigned line) {
  handOverCollected();
  checkStreamFailure(file, line);
}

}  // namespace dsig
