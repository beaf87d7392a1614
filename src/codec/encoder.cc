#include "codec/encoder.h"

#include "base/run_end.h"
#include "base/settings.h"
#include "codec/number.h"
#include "streams/checked.h"
#include "streams/collect.h"
#include "streams/named.h"
#include "streams/random.h"

namespace dsig {

namespace {

// Stores the message from position 1 and gives the position after it. The
// end test comes before the capacity test, so that one byte past the
// capacity is seen.
int32_t fillMessage(Stream& infile) {
  int32_t i = 1;
  for (;;) {
    bool end = atEndChecked(infile);
    if (i > maxMessageBytes || end) return i;
    number.at(i) = currentByte(infile);
    checkStreamFailure();
    advance(infile);
    checkStreamFailure();
    ++i;
  }
}

void writeDigits(int64_t count, int32_t& remaining) {
  for (int64_t k = 0; k < count; ++k) collectByte(standardOutput, nextDigit(remaining));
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
