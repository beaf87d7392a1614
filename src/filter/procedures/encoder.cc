#include "filter/procedures/encoder.h"

#include <cstdint>
#include <string>

#include "base/bounded.h"
#include "codec/codec.h"
#include "codec/encode.h"
#include "filter/procedures/run_settings.h"
#include "filter/streams/checked.h"
#include "filter/streams/collect.h"
#include "filter/streams/named.h"
#include "filter/streams/random.h"
#include "filter/streams/run_end.h"

namespace dsig {

namespace {

// One draw of the random source a pad byte.
class RandomPad final : public PadSource {
 public:
  uint8_t nextPadByte() override { return static_cast<uint8_t>(randomBelow(256)); }
};

// Stores the message from position 1 and gives the position after it.
int32_t fillMessage(Codec& codec, Stream& infile) {
  std::span<uint8_t> room = messageRoom(codec);
  std::size_t taken = room.empty() ? 0 : takeBytes(infile, room.data(), room.size());
  checkStreamFailure();
  return static_cast<int32_t>(taken) + 1;
}

// One call a digit, collected a piece at a time. A digit asked for beyond
// the buffer ends the run after the digits before it have been handed over.
void writeDigits(Codec& codec, int64_t count, int32_t& remaining) {
  uint8_t digits[512];
  while (count > 0) {
    std::size_t part = 0;
    for (; part < sizeof digits && count > 0 && remaining > 0; ++part, --count) {
      digits[part] = static_cast<uint8_t>(nextDigit(codec.digitBuffer, remaining));
    }
    collectBytes(standardOutput, digits, part);
    if (count > 0 && remaining <= 0) fatalError("internal error");
  }
}

// A decoder reads the first 2048 characters of a line alone, so a block of
// wider lines comes back as other bytes. It is written all the same, as
// asked, with a warning.
void warnOfLongLines() {
  if (settings.cols <= static_cast<int32_t>(boundedCapacity)) return;
  writeLineChecked(standardError, std::string(invocationName) +
                                      ": warning: lines longer than 2048 characters cannot be "
                                      "decoded");
}

}  // namespace

void readMessage(Codec& codec) {
  Stream infile("Infile", StreamKind::byte);
  if (settings.verbose) {
    writeLineChecked(standardError, "Please type your message. Give ^D when done.");
  }
  randomize();
  closeChecked(standardInput);
  openChecked(infile, settings.inputName, Access::reading);
  // The end test after the capacity is filled fetches the byte after it, if
  // there is one, so that a single byte more is seen.
  int32_t i = fillMessage(codec, infile);
  if (!atEndChecked(infile)) fatalError("message too long");
  RandomPad random;
  padMessage(codec, i, settings.pad ? &random : nullptr);
  closeChecked(infile);
  releaseStream(infile);
  checkStreamFailure();
}

// Every piece is a call of its own, collected: the block reaches the platform
// in a write or a few, and fails as its own call would have.
void writeBlock(Codec& codec) {
  Layout layout{settings.cols, settings.lines, settings.comment};
  warnOfLongLines();
  openChecked(standardOutput, settings.outputName, Access::writing);
  if (!settings.sep.empty()) collectLine(standardOutput, settings.sep);
  collectText(standardOutput, settings.comment);
  int32_t remaining = codec.digitBuffer.size;
  writeDigits(codec, digitsOnLine(layout, 1), remaining);
  collectByte(standardOutput, '\n');
  for (int32_t line = 2; line <= settings.lines; ++line) {
    writeDigits(codec, digitsOnLine(layout, line), remaining);
    collectByte(standardOutput, '\n');
  }
  handOverChecked();
}

}  // namespace dsig
