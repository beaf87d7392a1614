#include "codec/block_number.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/scratch.h"
#include "codec/gmp_convert.h"
#include "codec/number.h"
#include "codec/used_bound.h"

namespace dsig {

namespace {

struct BlockCharacters {
  std::unique_ptr<uint8_t[]> characters;
  int64_t capacity = 0;
  int64_t count = 0;
  // Fed digit by digit: by choice, or since scratch could not be had.
  bool byteWise = false;
  LeadingDigits lead;
};

BlockCharacters block;

constexpr int64_t firstCapacity = 4096;

bool append(std::string_view line) {
  if (line.empty()) return true;
  int64_t needed = block.count + static_cast<int64_t>(line.size());
  if (needed > block.capacity) {
    int64_t capacity = std::max({2 * block.capacity, needed, firstCapacity});
    std::unique_ptr<uint8_t[]> grown = tryObtainScratch<uint8_t>(capacity);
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

std::string_view collected() {
  return {reinterpret_cast<const char*>(block.characters.get()),
          static_cast<std::size_t>(block.count)};
}

// Feeds what was collected, and every later line of the block, byte-wise.
void switchToByteWise() {
  block.byteWise = true;
  feedLine(collected());
  block.count = 0;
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
void growAsByteWise() {
  if (usedCeiling(block.count) < number.size) return;
  UsedRange range = usedRange(block.lead, block.count);
  growNumber(positionAbove(range.low));
  if (range.high < number.size) return;
  Limbs exact;
  if (!numberOfCharacters(block.characters.get(), block.count, exact)) {
    switchToByteWise();
    return;
  }
  growNumber(positionAbove(byteLength(exact)));
}

}  // namespace

void startBlockNumber() {
  clearNumber();
  block.count = 0;
  block.lead = LeadingDigits{};
  block.byteWise = !decodesByBlock();
}

void feedBlockLine(std::string_view line) {
  if (block.byteWise) {
    feedLine(line);
    return;
  }
  if (!append(line)) {
    switchToByteWise();
    feedLine(line);
    return;
  }
  extendLeading(block.lead, block.characters.get(), block.count);
  growAsByteWise();
}

void finishBlockNumber() {
  if (block.byteWise) return;
  Limbs result;
  if (!decodesOnGmp(block.count) ||
      !numberOfCharacters(block.characters.get(), block.count, result)) {
    switchToByteWise();
    return;
  }
  int64_t used = byteLength(result);
  growNumber(positionAbove(used));
  storeBytes(result, number.storage.get());
  number.used = static_cast<int32_t>(used);
}

void resetBlockNumber() { block = BlockCharacters{}; }

}  // namespace dsig
