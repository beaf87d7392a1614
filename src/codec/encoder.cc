#include "codec/encoder.h"

#include <algorithm>
#include <cstdint>

#include "base/run_end.h"
#include "base/settings.h"
#include "codec/number.h"
#include "streams/checked.h"
#include "streams/collect.h"
#include "streams/named.h"
#include "streams/random.h"

namespace dsig {

namespace {

// Stores the message from position 1 and gives the position after it.
int32_t fillMessage(Stream& infile) {
  std::size_t room = static_cast<std::size_t>(std::max(maxMessageBytes, 0));
  std::size_t taken = room > 0 ? takeBytes(infile, &number.at(1), room) : 0;
  checkStreamFailure();
  return static_cast<int32_t>(taken) + 1;
}

// One call a digit, collected a piece at a time. A digit asked for beyond
// the buffer ends the run after the digits before it have been handed over.
void writeDigits(int64_t count, int32_t& remaining) {
  uint8_t digits[512];
  while (count > 0) {
    std::size_t part = 0;
    for (; part < sizeof digits && count > 0 && remaining > 0; ++part, --count) {
      digits[part] = static_cast<uint8_t>(nextDigit(remaining));
    }
    collectBytes(standardOutput, digits, part);
    if (count > 0 && remaining <= 0) nextDigit(remaining);
  }
}

}  // namespace

void readMessage() {
  Stream infile = createStream("Infile", StreamKind::byte);
  if (settings.verbose) {
    writeLineChecked(standardError, "Please type your message. Give ^D when done.");
  }
  randomize();
  closeChecked(standardInput);
  openChecked(infile, settings.inputName, Access::reading);
  // The end test after the capacity is filled fetches the byte after it, if
  // there is one, so that a single byte more is seen.
  int32_t i = fillMessage(infile);
  if (!atEndChecked(infile)) fatalError("message too long");
  for (; i <= maxMessageBytes; ++i) {
    number.at(i) = settings.pad ? static_cast<uint8_t>(randomBelow(256)) : 0;
  }
  closeChecked(infile);
  releaseStream(infile);
  checkStreamFailure();
}

// Every piece is a call of its own, collected: the block reaches the platform
// in a write or a few, and fails as its own call would have.
void writeBlock() {
  openChecked(standardOutput, settings.outputName, Access::writing);
  if (!settings.sep.empty()) collectLine(standardOutput, settings.sep);
  collectText(standardOutput, settings.comment);
  int32_t remaining = digitBuffer.size;
  writeDigits(static_cast<int64_t>(settings.cols) - static_cast<int64_t>(settings.comment.size()),
              remaining);
  collectByte(standardOutput, '\n');
  for (int32_t line = 2; line <= settings.lines; ++line) {
    writeDigits(settings.cols, remaining);
    collectByte(standardOutput, '\n');
  }
  handOverChecked();
}

}  // namespace dsig
