#pragma once

// Reads blocks out of a text given line by line: finds each block by its
// first line, takes the lines that follow while they have its length, and
// builds the block's number.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dsig {

struct Codec;

// What the reader finds, told in the order it happens. The lines are
// trimmed, and valid only during the call.
class BlockEvents {
 public:
  // A block starts at this line (its comment or prefix still in it), before
  // any of its digits are fed.
  virtual void blockStarts(std::string_view line) = 0;
  // A later line read inside the block that starts no other block: it is
  // fed if it has the block's length, and ends the block otherwise.
  virtual void lineRead(std::string_view line) = 0;
  // The block has ended: its number is the codec's, bytes 1 to used, unless
  // the storage it needed was refused (the codec's refusedSize).
  virtual void blockEnds() = 0;

 protected:
  ~BlockEvents() = default;
};

class BlockReader {
 public:
  BlockReader(Codec& codec, std::string_view comment) : codec_(codec), comment_(comment) {}

  bool inBlock() const { return inBlock_; }
  // The number of the line that the current or last block started at,
  // counting from 1 every line taken or skipped.
  int64_t blockLine() const { return blockLine_; }

  // The text's next line, trimmed. A refused storage request is left in the
  // codec for the caller to see after the call; the block is read to its end
  // all the same, and the next one starts afresh.
  void take(std::string_view line, BlockEvents& events);
  // Counts lines the caller passed over because they start no block.
  void skipLines(int64_t count) { lines_ += count; }
  // The text has ended.
  void finish(BlockEvents& events);

 private:
  bool startsNextBlock(std::string_view line) const;
  void start(std::string_view line, std::size_t offset, BlockEvents& events);
  void feed(std::string_view digits);
  void end(BlockEvents& events);

  Codec& codec_;
  std::string_view comment_;
  bool inBlock_ = false;
  std::size_t length_ = 0;
  int64_t lines_ = 0;
  int64_t blockLine_ = 0;
};

}  // namespace dsig
