#include "codec/decoder.h"

#include <cstdint>
#include <string>

#include "base/bounded.h"
#include "base/settings.h"
#include "codec/block_number.h"
#include "codec/number.h"
#include "codec/scan.h"
#include "streams/checked.h"
#include "streams/collect.h"
#include "streams/named.h"

namespace dsig {

namespace {

void readTrimmedLine(std::string& line) {
  readLine(standardInput, line);
  checkStreamFailure();
  trimBlanks(line);
}

// Inside a block, a line of digit characters alone and of the block's length
// never starts the next block, even if it happens to begin with a comment
// made of such characters: it may be the block's own next line.
bool startsNextBlock(std::string_view line, std::size_t blockLength) {
  if (blockStartOffset(line) == 0) return false;
  if (line.size() != blockLength) return true;
  for (char c : line) {
    if (c < '!' || c > '~') return true;
  }
  return false;
}

// One putByte call per byte, collected and handed over with the block.
void writeNumber(Stream& outfile) {
  collectBytes(outfile, &number.at(1), static_cast<std::size_t>(number.used));
  handOverChecked();
}

// Reads the block that line starts. Returns true when the block ended at a
// line that starts another block; that line is then left in line.
bool readBlock(std::string& line, std::size_t offset, Stream& outfile) {
  std::size_t length = line.size();
  if (settings.verbose) {
    writeLineChecked(standardError, "Found Drimble Signature:");
    writeLineChecked(standardError, line);
  }
  line.erase(0, offset);
  startBlockNumber();
  bool another = false;
  for (;;) {
    feedBlockLine(line);
    if (atEndChecked(standardInput)) break;
    readTrimmedLine(line);
    if (startsNextBlock(line, length)) {
      another = true;
      break;
    }
    if (settings.verbose) writeLineChecked(standardError, line);
    if (line.size() != length) break;
  }
  finishBlockNumber();
  writeNumber(outfile);
  if (settings.verbose) writeLineChecked(standardError, "");
  return another;
}

}  // namespace

void decodeBlocks() {
  Stream outfile = createStream("Outfile", StreamKind::byte);
  openChecked(standardInput, settings.inputName, Access::reading);
  closeChecked(standardOutput);
  bindName(outfile, settings.outputName);
  checkStreamFailure();
  openForWritingApartFrom(outfile, standardInput);
  checkStreamFailure();
  std::string line;
  line.reserve(boundedCapacity);
  bool pending = false;
  for (;;) {
    if (!pending) {
      skipLinesThatStartNoBlock(standardInput);
      if (atEndChecked(standardInput)) break;
      readTrimmedLine(line);
    }
    std::size_t offset = blockStartOffset(line);
    pending = offset >= 1 && readBlock(line, offset, outfile);
  }
  closeOutput(outfile);
  checkStreamFailure();
  releaseStream(outfile);
  checkStreamFailure();
}

}  // namespace dsig
