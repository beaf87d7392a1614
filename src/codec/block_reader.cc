#include "codec/block_reader.h"

#include "codec/block_number.h"
#include "codec/codec.h"
#include "codec/scan.h"

namespace dsig {

// Inside a block, a line of digit characters alone and of the block's length
// never starts the next block, even if it happens to begin with a comment
// made of such characters: it may be the block's own next line.
bool BlockReader::startsNextBlock(std::string_view line) const {
  if (blockStartOffset(line, comment_) == 0) return false;
  if (line.size() != length_) return true;
  for (char c : line) {
    if (c < '!' || c > '~') return true;
  }
  return false;
}

void BlockReader::take(std::string_view line, BlockEvents& events) {
  ++lines_;
  if (inBlock_) {
    if (startsNextBlock(line)) {
      end(events);
    } else {
      events.lineRead(line);
      if (line.size() == length_) return feed(line);
      return end(events);
    }
  }
  std::size_t offset = blockStartOffset(line, comment_);
  if (offset >= 1) start(line, offset, events);
}

void BlockReader::finish(BlockEvents& events) {
  if (inBlock_) end(events);
}

void BlockReader::start(std::string_view line, std::size_t offset, BlockEvents& events) {
  inBlock_ = true;
  length_ = line.size();
  blockLine_ = lines_;
  events.blockStarts(line);
  if (startBlockNumber(codec_)) feed(line.substr(offset));
}

// A block whose storage was refused is read to its end all the same, so that
// the blocks after it are found where they are.
void BlockReader::feed(std::string_view digits) {
  if (codec_.refusedSize == 0) feedBlockLine(codec_, digits);
}

void BlockReader::end(BlockEvents& events) {
  inBlock_ = false;
  if (codec_.refusedSize == 0) finishBlockNumber(codec_);
  events.blockEnds();
}

}  // namespace dsig
