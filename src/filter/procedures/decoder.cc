#include "filter/procedures/decoder.h"

#include <string>

#include "base/bounded.h"
#include "codec/block_reader.h"
#include "codec/codec.h"
#include "codec/scan.h"
#include "filter/procedures/run_settings.h"
#include "filter/procedures/storage_check.h"
#include "filter/streams/checked.h"
#include "filter/streams/collect.h"
#include "filter/streams/named.h"

namespace dsig {

namespace {

// The verbose echo of what the reader finds, and each block's bytes.
class BlockOutput final : public BlockEvents {
 public:
  BlockOutput(Codec& codec, Stream& outfile) : codec_(codec), outfile_(outfile) {}

  void blockStarts(std::string_view line) override {
    if (!settings.verbose) return;
    writeLineChecked(standardError, "Found Drimble Signature:");
    writeLineChecked(standardError, line);
  }
  void lineRead(std::string_view line) override {
    if (settings.verbose) writeLineChecked(standardError, line);
  }
  // One putByte call per byte, collected and handed over with the block.
  void blockEnds() override {
    checkStorage(codec_);
    BigNumber& number = codec_.number;
    collectBytes(outfile_, &number.at(1), static_cast<std::size_t>(number.used));
    handOverChecked();
    if (settings.verbose) writeLineChecked(standardError, "");
  }

 private:
  Codec& codec_;
  Stream& outfile_;
};

void readTrimmedLine(std::string& line) {
  readLine(standardInput, line);
  checkStreamFailure();
  trimBlanks(line);
}

// Between blocks, the lines that the read buffer holds are tested for a
// block start where they stand and passed over without being read.
void skipLinesThatStartNoBlock() {
  std::string_view lines = bufferedLines(standardInput);
  consumeBuffered(standardInput, linesThatStartNoBlock(lines, settings.comment));
}

}  // namespace

void decodeBlocks(Codec& codec) {
  Stream outfile("Outfile", StreamKind::byte);
  openChecked(standardInput, settings.inputName, Access::reading);
  closeChecked(standardOutput);
  bindName(outfile, settings.outputName);
  checkStreamFailure();
  openForWritingApartFrom(outfile, standardInput);
  checkStreamFailure();
  BlockReader reader(codec, settings.comment);
  BlockOutput output(codec, outfile);
  std::string line;
  line.reserve(boundedCapacity);
  for (;;) {
    if (!reader.inBlock()) skipLinesThatStartNoBlock();
    if (atEndChecked(standardInput)) break;
    readTrimmedLine(line);
    reader.take(line, output);
    checkStorage(codec);
  }
  reader.finish(output);
  closeOutput(outfile);
  checkStreamFailure();
  releaseStream(outfile);
  checkStreamFailure();
}

}  // namespace dsig
