#include "codec/quoted.h"

#include <algorithm>
#include <utility>

#include "base/text_lines.h"
#include "codec/scan.h"

namespace dsig {

namespace {

// Takes one quote mark off the front of line; false if it has none.
bool takeMark(std::string_view& line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == line.size() || line[i] != '>') return false;
  ++i;
  if (i < line.size() && line[i] == ' ') ++i;
  line.remove_prefix(i);
  return true;
}

// The line with up to most quote marks taken off, and how many there were.
int takeMarks(std::string_view& line, int most) {
  int depth = 0;
  while (depth < most && takeMark(line)) ++depth;
  return depth;
}

template <class Each>
void forEachLine(std::string_view text, Each&& each) {
  while (!text.empty()) each(takeLine(text));
}

// Whether a block kept at its line holds its bytes; blocks are kept by line.
bool repeatsKept(const std::vector<TextBlock>& blocks, std::size_t kept, const TextBlock& block) {
  for (std::size_t i = kept; i > 0 && blocks[i - 1].line == block.line; --i) {
    if (blocks[i - 1].bytes == block.bytes) return true;
  }
  return false;
}

// Sorts the blocks by line and drops the quoted ones found again.
void keepByLine(std::vector<TextBlock>& blocks) {
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const TextBlock& a, const TextBlock& b) { return a.line < b.line; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].quoted && repeatsKept(blocks, kept, blocks[i])) continue;
    if (kept != i) blocks[kept] = std::move(blocks[i]);
    ++kept;
  }
  blocks.resize(kept);
}

// The blocks that the taker keeps of the texts searched. The decoder is
// handed a callback that holds one pointer, which std::function keeps
// without taking memory for it.
class BlockKeeper {
 public:
  BlockKeeper(std::string_view comment, const BlockTaker& take) : comment_(comment), take_(take) {}

  // searched: the text or a run of it, from line firstLine of the text.
  void search(const TextDecoder& decode, std::string_view searched, int64_t firstLine, bool quoted,
              bool endsText) {
    firstLine_ = firstLine;
    quoted_ = quoted;
    endsText_ = endsText;
    decode(searched, [this](const FoundBlock& found) { keep(found); });
  }

  std::vector<TextBlock> blocks;

 private:
  void keep(const FoundBlock& found) {
    BlockPlace place{firstLine_ + found.line - 1, quoted_, endsText_ && found.endsWithText};
    if (!take_(found, place)) return;
    std::string_view first = found.firstLine;
    blocks.push_back({place.line, place.quoted, found.refusedSize > 0,
                      std::string(first.substr(0, blockStartOffset(first, comment_))),
                      std::string(found.bytes.begin(), found.bytes.end())});
  }

  std::string_view comment_;
  const BlockTaker& take_;
  int64_t firstLine_ = 1;
  bool quoted_ = false;
  bool endsText_ = true;
};

}  // namespace

void forEachQuotedRun(std::string_view text, std::string_view comment, int maxDepth,
                      const std::function<void(const QuotedRun&)>& each) {
  auto mayStart = [comment](std::string_view line) { return mayStartBlock(line, comment); };
  // A block quoted d deep starts at a line quoted d deep at least that may
  // start a block; the deepest such line bounds the depths to read.
  int deepest = 0;
  forEachLine(text, [&](std::string_view line) {
    std::string_view rest = line;
    int depth = takeMarks(rest, maxDepth);
    if (depth > deepest && mayStart(line)) deepest = depth;
  });
  for (int depth = 1; depth <= deepest; ++depth) {
    QuotedRun run;
    run.depth = depth;
    bool open = false;  // a run is being gathered
    int64_t number = 0;
    forEachLine(text, [&](std::string_view line) {
      ++number;
      std::string_view rest = line;
      if (takeMarks(rest, depth) < depth) {
        if (open) each(run);
        open = false;
        return;
      }
      if (!open && !mayStart(line)) return;
      if (!open) {
        open = true;
        run.firstLine = number;
        run.text.clear();
      }
      run.text.append(rest).push_back('\n');
    });
    if (open) {
      run.endsText = true;
      each(run);
    }
  }
}

std::vector<TextBlock> findBlocksQuotedToo(std::string_view text, std::string_view comment,
                                           int quoteDepth, const TextDecoder& decode,
                                           const BlockTaker& take) {
  BlockKeeper keeper(comment, take);
  keeper.search(decode, text, 1, false, true);
  if (quoteDepth <= 0) return std::move(keeper.blocks);
  forEachQuotedRun(text, comment, quoteDepth, [&](const QuotedRun& run) {
    keeper.search(decode, run.text, run.firstLine, true, run.endsText);
  });
  keepByLine(keeper.blocks);
  return std::move(keeper.blocks);
}

}  // namespace dsig
