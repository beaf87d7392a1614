// INTERIM: the codec core does not yet offer decodeText (codec/decode.h)
// with a Codec per thread. Until it does, this file drives the decoder's
// own pieces (the block start test, the block's number, the comment in the
// settings), which live in global state, one text at a time under a mutex,
// and repeats the rules that codec/decoder.cc applies to the lines. When
// codec/decode.h lands, this file becomes a thin call of dsig::decodeText.

#include "mail/blocks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>

#include "base/bounded.h"
#include "base/run_end.h"
#include "base/seams.h"
#include "base/settings.h"
#include "codec/block_number.h"
#include "codec/number.h"
#include "codec/scan.h"

namespace dsig::mail {

namespace {

std::mutex codecMutex;

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

bool isMarkerAt(const char* p) {
  return (p[0] | 0x20) == 't' && (p[1] | 0x20) == 'u' && (p[2] | 0x20) == 'l' &&
         (p[3] | 0x20) == 'k';
}

// 0x80 in each byte of the word that equals the letter or its capital.
uint64_t letterBytes(uint64_t word, char letter) {
  constexpr uint64_t ones = 0x0101010101010101u;
  uint64_t x = (word | (ones * 0x20)) ^ (ones * static_cast<unsigned char>(letter));
  return ~(((x & (ones * 0x7f)) + ones * 0x7f) | x | (ones * 0x7f));
}

// Eight places at a time: only where a "t" stands three bytes before a "k",
// in either case, is the whole word compared.
std::size_t findMarker(std::string_view text, std::size_t from) {
  const char* p = text.data();
  std::size_t i = from;
  for (; i + 8 + 3 <= text.size(); i += 8) {
    uint64_t first, last;
    std::memcpy(&first, p + i, sizeof first);
    std::memcpy(&last, p + i + 3, sizeof last);
    if ((letterBytes(first, 't') & letterBytes(last, 'k')) == 0) continue;
    for (std::size_t k = 0; k < 8; ++k) {
      if (isMarkerAt(p + i + k)) return i + k;
    }
  }
  for (; i + 4 <= text.size(); ++i) {
    if (isMarkerAt(p + i)) return i;
  }
  return std::string_view::npos;
}

// The first place at or after from where a line that starts a block may
// hold its comment or its marker word; npos when there is none.
std::size_t nextCandidate(std::string_view text, std::string_view comment, std::size_t from) {
  std::size_t marker = findMarker(text, from);
  if (findMarker(comment, 0) != std::string_view::npos) return marker;
  return std::min(marker, text.find(comment, from));
}

// The lines of a text as the decoder reads them: a line feed ends each, the
// last may lack one, each is cut to its first 2048 characters and trimmed.
// Carriage returns are gone already.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool atEnd() const { return pos_ >= text_.size(); }
  int64_t nextNumber() const { return number_ + 1; }
  std::string_view next() {
    std::size_t end = std::min(text_.find('\n', pos_), text_.size());
    std::string_view line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    ++number_;
    return trimmed(line.substr(0, boundedCapacity));
  }
  // Skips the lines before the one that holds the place, which starts no
  // earlier than the next line.
  void skipTo(std::size_t place) {
    std::size_t lineEnd = text_.rfind('\n', place == 0 ? 0 : place - 1);
    if (place == 0 || lineEnd == std::string_view::npos || lineEnd < pos_) return;
    number_ += std::count(text_.begin() + static_cast<std::ptrdiff_t>(pos_),
                          text_.begin() + static_cast<std::ptrdiff_t>(lineEnd) + 1, '\n');
    pos_ = lineEnd + 1;
  }
  std::size_t position() const { return pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int64_t number_ = 0;
};

// As codec/decoder.cc: inside a block, a line of digit characters alone and
// of the block's length never starts the next block.
bool startsNextBlock(std::string_view line, std::size_t blockLength) {
  if (blockStartOffset(line) == 0) return false;
  if (line.size() != blockLength) return true;
  for (char c : line) {
    if (c < '!' || c > '~') return true;
  }
  return false;
}

// The decoder's number reports a refused request by ending the run; here
// that only ends the block, and the report it would write goes nowhere.
void endRunsQuietly() {
  connectStreams({[] {}, [](std::string_view, unsigned) {}, [] { return -1; }});
}

template <class Step>
void guarded(bool& refused, Step&& step) {
  if (refused) return;
  try {
    step();
  } catch (const RunEnd&) {
    refused = true;
  }
}

}  // namespace

struct BlockFinder::State {
  std::string comment;
  int64_t allocationLimit;
  std::string withoutReturns;
};

BlockFinder::BlockFinder(std::string_view comment, int64_t allocationLimit)
    : state_(new State{std::string(comment.substr(0, boundedCapacity)), allocationLimit, {}}) {}

BlockFinder::~BlockFinder() = default;

void BlockFinder::find(std::string_view text, const std::function<void(const FoundBlock&)>& found) {
  const std::string& comment = state_->comment;
  if (comment.empty()) return;  // no line then starts a block
  if (text.find('\r') != std::string_view::npos) {
    std::string& copy = state_->withoutReturns;
    copy.assign(text);
    copy.erase(std::remove(copy.begin(), copy.end(), '\r'), copy.end());
    text = copy;
  }
  if (nextCandidate(text, comment, 0) == std::string_view::npos) return;

  std::lock_guard<std::mutex> lock(codecMutex);
  initSettings();
  settings.comment = comment;
  endRunsQuietly();
  setAllocationLimit(state_->allocationLimit);
  Lines lines(text);
  std::optional<std::string_view> pending;
  for (;;) {
    if (!pending) {
      std::size_t candidate = nextCandidate(text, comment, lines.position());
      if (candidate == std::string_view::npos) break;
      lines.skipTo(candidate);
      if (lines.atEnd()) break;
    }
    int64_t number = pending ? lines.nextNumber() - 1 : lines.nextNumber();
    std::string_view line = pending ? *pending : lines.next();
    pending.reset();
    std::size_t offset = blockStartOffset(line);
    if (offset == 0) continue;

    bool refused = false;
    std::size_t length = line.size();
    guarded(refused, [] { startBlockNumber(); });
    std::string_view digits = line.substr(offset);
    for (;;) {
      guarded(refused, [digits] { feedBlockLine(digits); });
      if (lines.atEnd()) break;
      std::string_view next = lines.next();
      if (startsNextBlock(next, length)) {
        pending = next;
        break;
      }
      if (next.size() != length) break;
      digits = next;
    }
    guarded(refused, [] { finishBlockNumber(); });
    FoundBlock block{number, line, {}, refused};
    if (!refused) block.bytes = {&dsig::number.at(1), static_cast<std::size_t>(dsig::number.used)};
    found(block);
  }
  setAllocationLimit(-1);
}

}  // namespace dsig::mail
