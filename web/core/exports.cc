// The codec core for the page's JavaScript: plain C functions on buffers in
// the module's memory. The module owns one codec, as the filter's driver
// does: an instance runs on one thread, the page's or a worker's.

#include <emscripten.h>
#include <wasm_simd128.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/block_size.h"
#include "codec/codec.h"
#include "codec/decode.h"
#include "codec/encode.h"
#include "codec/flowed.h"
#include "codec/mail_rules.h"
#include "codec/prescan.h"
#include "codec/quoted.h"
#include "codec/scan.h"

namespace {

// A block found, held until the page has read it.
struct Found {
  double line;
  bool quoted;
  bool refused;
  bool digitsOnly;     // its lines hold digit characters alone after the comment
  std::string prefix;  // the first line's comment, or the word that marks it
  std::string bytes;
};

struct Module {
  dsig::Codec codec;
  std::string block;  // the last block made
  std::vector<Found> found;
  std::string scratch;  // the pre-scan's copy of a mail
  std::string text;     // the last text undone for the page's mail reader
};

Module& module() {
  static Module instance;
  return instance;
}

// The pad bytes the page drew, one a call; zeros past them.
class GivenPad final : public dsig::PadSource {
 public:
  GivenPad(const uint8_t* bytes, int32_t count) : bytes_(bytes), count_(count) {}
  uint8_t nextPadByte() override { return next_ < count_ ? bytes_[next_++] : 0; }

 private:
  const uint8_t* bytes_;
  int32_t count_;
  int32_t next_ = 0;
};

std::string_view viewOf(const uint8_t* bytes, int32_t length) {
  return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(std::max(length, 0))};
}

// The blocks of one text, in text order, quoted ones too where asked.
void findBlocks(std::string_view text, std::string_view comment, bool quoted, double firstLine) {
  Module& m = module();
  auto decode = [&](std::string_view searched,
                    const std::function<void(const dsig::FoundBlock&)>& found) {
    dsig::decodeText(m.codec, comment, searched, found);
  };
  auto takeAll = [](const dsig::FoundBlock&, const dsig::BlockPlace&) { return true; };
  int depth = quoted ? dsig::defaultQuoteDepth : 0;
  for (dsig::TextBlock& block : dsig::findBlocksQuotedToo(text, comment, depth, decode, takeAll)) {
    m.found.push_back({firstLine + static_cast<double>(block.line - 1), block.quoted, block.refused,
                       block.digitsOnly, std::move(block.start), std::move(block.bytes)});
  }
}

// The line feeds of a text, sixteen bytes at a time: as much of a long
// text's time as finding them.
int32_t countLineFeeds(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t left = text.size();
  int32_t count = 0;
  const v128_t feed = wasm_i8x16_splat('\n');
  while (left >= 16) {
    // Each lane counts up to 255 before the lanes are added up.
    std::size_t steps = std::min<std::size_t>(left / 16, 255);
    v128_t lanes = wasm_i8x16_splat(0);
    for (std::size_t i = 0; i < steps; ++i, p += 16) {
      lanes = wasm_i8x16_sub(lanes, wasm_i8x16_eq(wasm_v128_load(p), feed));
    }
    v128_t sums = wasm_u32x4_extadd_pairwise_u16x8(wasm_u16x8_extadd_pairwise_u8x16(lanes));
    count +=
        static_cast<int32_t>(wasm_u32x4_extract_lane(sums, 0) + wasm_u32x4_extract_lane(sums, 1) +
                             wasm_u32x4_extract_lane(sums, 2) + wasm_u32x4_extract_lane(sums, 3));
    left -= 16 * steps;
  }
  return count + static_cast<int32_t>(std::count(p, p + left, '\n'));
}

// A block as the page reads it out of the module's memory: the words at
// these offsets, little-endian.
struct FoundView {
  double line;
  // 1: found in quoted text; 2: its number's storage was refused; 4: digit
  // characters alone after the comment
  int32_t flags;
  const char* bytes;
  int32_t size;
  const char* prefix;
  int32_t prefixSize;
};
static_assert(offsetof(FoundView, flags) == 8 && offsetof(FoundView, bytes) == 12 &&
              offsetof(FoundView, size) == 16 && offsetof(FoundView, prefix) == 20 &&
              offsetof(FoundView, prefixSize) == 24);

// What the page is told when the module's own memory ran out.
constexpr int32_t outOfMemory = -1;

// Whether the page's mail reader converts a part's text from this charset:
// false only for the names whose text it reads as it stands, or as UTF-8
// from an ASCII-compatible charset, told by the name alone (any other
// may go through a TextDecoder that changes ASCII bytes).
bool pageConverts(std::string_view name) {
  auto digitsFrom = [name](std::size_t at, std::size_t most) {
    return name.size() > at && name.size() - at <= most &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  const auto& asTheyStand = dsig::rules::utf8OrAsciiCharsets;
  if (std::find(asTheyStand.begin(), asTheyStand.end(), name) != asTheyStand.end()) return false;
  if (name.starts_with("iso-8859-")) return !digitsFrom(9, 2);
  if (name.starts_with("windows-125")) return !digitsFrom(11, 1);
  return true;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE uint8_t* ds_buffer(int32_t size) {
  return static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(std::max(size, 1))));
}

EMSCRIPTEN_KEEPALIVE void ds_release(uint8_t* buffer) { std::free(buffer); }

// What --max shows for the layout.
EMSCRIPTEN_KEEPALIVE int32_t ds_capacity(int32_t lines, int32_t cols, int32_t commentLength) {
  return dsig::computeMaxMessageBytes(
      dsig::computeTotalDigits(lines, cols, static_cast<std::size_t>(commentLength)));
}

// The block of the message, read with ds_block_text; pad null pads with
// zeros. Gives a dsig::Encoding, or outOfMemory.
EMSCRIPTEN_KEEPALIVE int32_t ds_encode(int32_t lines, int32_t cols, const uint8_t* comment,
                                       int32_t commentLength, const uint8_t* message,
                                       int32_t messageLength, const uint8_t* pad,
                                       int32_t padLength) {
  Module& m = module();
  dsig::Layout layout{cols, lines, viewOf(comment, commentLength)};
  GivenPad given(pad, padLength);
  std::string_view bytes = viewOf(message, messageLength);
  try {
    return static_cast<int32_t>(dsig::encodeBlock(
        m.codec, layout, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
        pad != nullptr ? &given : nullptr, m.block));
  } catch (const std::bad_alloc&) {
    m.block.clear();
    return outOfMemory;
  }
}

// The size of the request that the last block could not have, in bytes.
EMSCRIPTEN_KEEPALIVE double ds_refused_size() {
  return static_cast<double>(module().codec.refusedSize);
}

EMSCRIPTEN_KEEPALIVE const char* ds_block_text() { return module().block.data(); }
EMSCRIPTEN_KEEPALIVE int32_t ds_block_text_length() {
  return static_cast<int32_t>(module().block.size());
}

// Finds the blocks of a text of whole lines (the last may lack its line
// end), whose first line is firstLine of the whole, and keeps them after
// those found before. A request of the codec above memoryLimit bytes
// (negative: none) is refused, and so is one the module's memory cannot
// meet. Gives the number of line feeds in the text, or outOfMemory.
EMSCRIPTEN_KEEPALIVE int32_t ds_decode(const uint8_t* text, int32_t length, const uint8_t* comment,
                                       int32_t commentLength, int32_t quoted, double firstLine,
                                       double memoryLimit) {
  Module& m = module();
  m.codec.allocationLimit = memoryLimit < 0 ? -1 : static_cast<int64_t>(memoryLimit);
  std::string_view whole = viewOf(text, length);
  try {
    findBlocks(whole, viewOf(comment, commentLength), quoted != 0, firstLine);
  } catch (const std::bad_alloc&) {
    return outOfMemory;
  }
  return countLineFeeds(whole);
}

// 0 where the mail's raw bytes show that the page's reader finds no block
// in it with this comment, by the mail program's rule; else 1.
EMSCRIPTEN_KEEPALIVE int32_t ds_may_hold_block(const uint8_t* raw, int32_t length,
                                               const uint8_t* comment, int32_t commentLength) {
  if (!dsig::holdsMarker(viewOf(comment, commentLength))) return 1;
  try {
    return dsig::mayHoldBlock(viewOf(raw, length), module().scratch, pageConverts) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 1;
  }
}

// A format=flowed part's text as the mail program reads it, read with
// ds_text; delSp non-zero where the part says delsp=yes. Gives its length,
// or outOfMemory.
EMSCRIPTEN_KEEPALIVE int32_t ds_unflowed(const uint8_t* text, int32_t length, int32_t delSp) {
  Module& m = module();
  try {
    m.text = dsig::unflowed(viewOf(text, length), delSp != 0);
  } catch (const std::bad_alloc&) {
    m.text.clear();
    return outOfMemory;
  }
  return static_cast<int32_t>(m.text.size());
}

EMSCRIPTEN_KEEPALIVE const char* ds_text() { return module().text.data(); }

EMSCRIPTEN_KEEPALIVE int32_t ds_found_count() {
  return static_cast<int32_t>(module().found.size());
}

EMSCRIPTEN_KEEPALIVE void ds_found_clear() {
  module().found.clear();
  module().found.shrink_to_fit();
}

// The block at index as the page reads it, or null past the last.
EMSCRIPTEN_KEEPALIVE const FoundView* ds_found(int32_t index) {
  const std::vector<Found>& found = module().found;
  if (index < 0 || static_cast<std::size_t>(index) >= found.size()) return nullptr;
  const Found& f = found[static_cast<std::size_t>(index)];
  static FoundView view;
  view = {f.line,          (f.quoted ? 1 : 0) | (f.refused ? 2 : 0) | (f.digitsOnly ? 4 : 0),
          f.bytes.data(),  static_cast<int32_t>(f.bytes.size()),
          f.prefix.data(), static_cast<int32_t>(f.prefix.size())};
  return &view;
}

}  // extern "C"
