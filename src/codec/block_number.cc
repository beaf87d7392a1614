#include "codec/block_number.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "codec/arithmetic.h"
#include "codec/codec.h"
#include "codec/gmp_convert.h"
#include "codec/number.h"

namespace dsig {

namespace {

constexpr int64_t firstCapacity = 4096;

bool append(Codec& codec, std::string_view line) {
  BlockCharacters& block = codec.block;
  if (line.empty()) return true;
  int64_t needed = block.count + static_cast<int64_t>(line.size());
  if (needed > block.capacity) {
    int64_t capacity = std::max({2 * block.capacity, needed, firstCapacity});
    Owned<uint8_t> grown = obtainScratch<uint8_t>(capacity, codec.allocationLimit);
    if (grown == nullptr) return false;
    if (block.count > 0) {
      std::memcpy(grown.get(), block.characters.get(), static_cast<std::size_t>(block.count));
    }
    block.characters = std::move(grown);
    block.capacity = capacity;
  }
  std::memcpy(block.characters.get() + block.count, line.data(), line.size());
  block.count = needed;
  return true;
}

std::string_view collected(const BlockCharacters& block) {
  return {reinterpret_cast<const char*>(block.characters.get()),
          static_cast<std::size_t>(block.count)};
}

// Feeds what was collected, and every later line of the block, byte-wise.
bool switchToByteWise(Codec& codec) {
  codec.block.byteWise = true;
  bool fed = feedLine(codec, collected(codec.block));
  codec.block.count = 0;
  return fed;
}

int32_t positionAbove(int64_t used) {
  return static_cast<int32_t>(std::min<int64_t>(used + 1, INT32_MAX));
}

// Grows the number as far as byte-wise has by the end of the line: to the
// bound below on its length, and where only the exact length tells whether
// byte-wise has grown further, to that. The number passes a power of 256 close
// enough for that at one or two lines of each doubling at most, so the exact
// lengths cost a few conversions of the block. Growth past the largest size
// thus fails at the same line as byte-wise.
bool growAsByteWise(Codec& codec) {
  BlockCharacters& block = codec.block;
  if (usedCeiling(block.count) < codec.number.size) return true;
  UsedRange range = usedRange(block.lead, block.count);
  if (!growNumber(codec, positionAbove(range.low))) return false;
  if (range.high < codec.number.size) return true;
  Limbs exact;
  if (!numberOfCharacters(codec, block.characters.get(), block.count, exact)) {
    return switchToByteWise(codec);
  }
  return growNumber(codec, positionAbove(byteLength(exact)));
}

}  // namespace

bool startBlockNumber(Codec& codec) {
  codec.refusedSize = 0;
  BlockCharacters& block = codec.block;
  block.count = 0;
  block.lead = LeadingDigits{};
  block.byteWise = !decodesByBlock(codec);
  return clearNumber(codec);
}

bool feedBlockLine(Codec& codec, std::string_view line) {
  BlockCharacters& block = codec.block;
  if (block.byteWise) return feedLine(codec, line);
  if (!append(codec, line)) return switchToByteWise(codec) && feedLine(codec, line);
  extendLeading(block.lead, block.characters.get(), block.count);
  return growAsByteWise(codec);
}

bool finishBlockNumber(Codec& codec) {
  BlockCharacters& block = codec.block;
  if (block.byteWise) return true;
  Limbs result;
  if (!decodesOnGmp(codec, block.count) ||
      !numberOfCharacters(codec, block.characters.get(), block.count, result)) {
    return switchToByteWise(codec);
  }
  int64_t used = byteLength(result);
  if (!growNumber(codec, positionAbove(used))) return false;
  storeBytes(result, codec.number.storage.get());
  codec.number.used = static_cast<int32_t>(used);
  return true;
}

}  // namespace dsig
