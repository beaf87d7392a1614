#include "codec/decode.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/text_lines.h"
#include "codec/block_reader.h"
#include "codec/codec.h"
#include "codec/scan.h"

namespace dsig {

namespace {

bool allDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '!' && c <= '~'; });
}

class Collector final : public BlockEvents {
 public:
  Collector(Codec& codec, const BlockReader& reader, std::string_view comment,
            const std::function<void(const FoundBlock&)>& found)
      : codec_(codec), reader_(reader), comment_(comment), found_(found) {}

  void blockStarts(std::string_view line) override {
    firstLine_.assign(line);
    digitsOnly_ = allDigits(line.substr(blockStartOffset(line, comment_)));
  }
  // What ends a block from now on is the end of the text.
  void textEnds() { textEnded_ = true; }
  // A line of the block's length is one of its lines; any other ends it.
  void lineRead(std::string_view line) override {
    if (line.size() == firstLine_.size()) digitsOnly_ = digitsOnly_ && allDigits(line);
  }
  void blockEnds() override {
    FoundBlock block;
    block.line = reader_.blockLine();
    block.firstLine = firstLine_;
    block.refusedSize = codec_.refusedSize;
    block.endsWithText = textEnded_;
    block.digitsOnly = digitsOnly_;
    if (block.refusedSize == 0) {
      block.bytes = {codec_.number.storage.get(), static_cast<std::size_t>(codec_.number.used)};
    }
    found_(block);
  }

 private:
  Codec& codec_;
  const BlockReader& reader_;
  std::string_view comment_;
  const std::function<void(const FoundBlock&)>& found_;
  std::string firstLine_;
  bool digitsOnly_ = true;
  bool textEnded_ = false;
};

// Lines are tested for a block start a piece of the text at a time, so that
// the text after each block is not searched for carriage returns as a whole.
constexpr std::size_t scanPiece = 65536;

std::size_t skipLines(BlockReader& reader, std::string_view text, std::string_view comment) {
  std::string_view piece = text.substr(0, scanPiece);
  std::size_t skipped = linesThatStartNoBlock(piece.substr(0, plainLinesEnd(piece)), comment);
  reader.skipLines(
      std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(skipped), '\n'));
  return skipped;
}

// The next line of rest as the text input reads it, taken off rest; held in
// copy where carriage returns must be dropped.
std::string_view takeLineAsRead(std::string_view& rest, std::string& copy) {
  std::string_view raw = takeLine(rest);
  if (raw.find('\r') == std::string_view::npos) return lineAsRead(raw);
  copy.clear();
  appendLinePart(copy, reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
  return copy;
}

}  // namespace

void decodeText(Codec& codec, std::string_view comment, std::string_view text,
                const std::function<void(const FoundBlock&)>& found) {
  BlockReader reader(codec, comment);
  Collector collector(codec, reader, comment, found);
  std::string copy;
  std::string_view rest = text;
  while (!rest.empty()) {
    if (!reader.inBlock()) {
      rest.remove_prefix(skipLines(reader, rest, comment));
      if (rest.empty()) break;
    }
    reader.take(trimmed(takeLineAsRead(rest, copy)), collector);
  }
  collector.textEnds();
  reader.finish(collector);
}

}  // namespace dsig
