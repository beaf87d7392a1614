/*
 * Tries to collect each output call and otherwise makes it directly, followed by the check. A
 * failed hand-over of earlier bytes also counts as a refusal, so that same check ends the run.
 */
#include "filter/streams/collect.h"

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
  if (!text.empty() && collectCall(stream, text, {}, file, line)) return;
  writeText(stream, text);
  checkStreamFailure(file, line);
}

void collectLine(Stream& stream, std::string_view text, const char* file, unsigned line) {
  if (collectCall(stream, text, "\n", file, line)) return;
  writeText(stream, text, lineEnd);
  checkStreamFailure(file, line);
}

void collectBytes(Stream& stream, const uint8_t* bytes, std::size_t count, const char* file,
                  unsigned line) {
  // With 65530 of 65536 bytes collected, a count of 10 goes in as 6 and, after a hand-over, 4.
  while (count > 0) {
    std::size_t part = collectOneByteCalls(stream, bytes, count, file, line);
    if (part == 0) break;
    bytes += part;
    count -= part;
  }
  // Bytes are left here only when collecting was refused; checking after each one stops the run at
  // the byte that failed.
  for (; count > 0; ++bytes, --count) {
    writeOneByte(stream, *bytes);
    checkStreamFailure(file, line);
  }
}

void handOverChecked(const char* file, unsigned line) {
  handOverCollected();
  checkStreamFailure(file, line);
}

}  // namespace dsig
