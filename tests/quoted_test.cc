#include "codec/quoted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Each run as "depth@first line", "$" where it ends the text, and its text.
std::vector<std::string> quotedRuns(std::string_view text, int maxDepth, std::string_view comment) {
  std::vector<std::string> runs;
  dsig::forEachQuotedRun(text, comment, maxDepth, [&](const dsig::QuotedRun& run) {
    runs.push_back(std::to_string(run.depth) + "@" + std::to_string(run.firstLine) +
                   (run.endsText ? "$ " : " ") + run.text);
  });
  return runs;
}

TEST(QuotedRuns, TakeOffOneDepthOfQuotingAtATime) {
  std::string text = "top\n> one X\n>> two X\n> > also two\n>no blank\n  > indented\nend";
  EXPECT_EQ(quotedRuns(text, 32, "X"),
            (std::vector<std::string>{"1@2 one X\n> two X\n> also two\nno blank\nindented\n",
                                      "2@3 two X\nalso two\n"}));
  EXPECT_EQ(quotedRuns(text, 1, "X").size(), 1u);
  EXPECT_TRUE(quotedRuns("no quoting X\n", 32, "X").empty());
  // A block line that begins with ">" keeps it under a quote mark of "> ".
  EXPECT_EQ(quotedRuns("> >abc X\n", 32, "X"),
            (std::vector<std::string>{"1@1$ >abc X\n", "2@1$ abc X\n"}));
}

// A run starts at the first line that may start a block, and only depths
// that such a line reaches are read.
TEST(QuotedRuns, StartWhereABlockMayStart) {
  EXPECT_EQ(quotedRuns("> a\n> X\n> b\nc\n> X\n", 32, "X"),
            (std::vector<std::string>{"1@2 X\nb\n", "1@5$ X\n"}));
  EXPECT_EQ(quotedRuns("> X\n>> y\n>> z\n", 32, "X"),
            std::vector<std::string>{"1@1$ X\n> y\n> z\n"});
  EXPECT_TRUE(quotedRuns("> a\n>> b\n", 32, "X").empty());
}

// The marker word may start a block whatever the comment.
TEST(QuotedRuns, StartAtTheMarkerWordToo) {
  EXPECT_EQ(quotedRuns("> a\n> x-TULK-y\n", 32, "X"), std::vector<std::string>{"1@2$ x-TULK-y\n"});
}

// A decoder for the search's own rules: each line that holds "B " is a
// block of one line, whose bytes are what follows it and, after a "/", the
// number of lines of the text searched, so that a block read again in a
// shorter run has other bytes.
void oneLineBlocks(std::string_view text,
                   const std::function<void(const dsig::FoundBlock&)>& found) {
  int64_t lines = static_cast<int64_t>(std::count(text.begin(), text.end(), '\n'));
  int64_t number = 0;
  while (!text.empty()) {
    std::string_view line = text.substr(0, text.find('\n'));
    text.remove_prefix(std::min(text.size(), line.size() + 1));
    ++number;
    std::size_t at = line.find("B ");
    if (at == std::string_view::npos) continue;
    std::string bytes = std::string(line.substr(at + 2)) + "/" + std::to_string(lines);
    dsig::FoundBlock block;
    block.line = number;
    block.firstLine = line;
    block.bytes = {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    block.endsWithText = text.empty();
    found(block);
  }
}

// Each block found as "line q|u bytes", and each one shown to the taker as
// "line q|u" with "$" where it ends the text.
struct Search {
  std::vector<std::string> kept, shown;
};
Search searched(std::string_view text, int depth, int64_t leftOut = 0) {
  Search search;
  auto mark = [](int64_t line, bool quoted) {
    return std::to_string(line) + (quoted ? " q" : " u");
  };
  auto take = [&](const dsig::FoundBlock&, const dsig::BlockPlace& place) {
    search.shown.push_back(mark(place.line, place.quoted) + (place.endsWithText ? "$" : ""));
    return place.line != leftOut || place.quoted;
  };
  for (const dsig::TextBlock& block :
       dsig::findBlocksQuotedToo(text, "B ", depth, oneLineBlocks, take)) {
    search.kept.push_back(mark(block.line, block.quoted) + " " + block.bytes);
  }
  return search;
}

// The text's blocks and those of its quoted runs, by line; a quoted block
// that repeats the bytes found at its line is dropped, one with other bytes
// is kept after it.
TEST(BlocksQuotedToo, AreGivenByLineWithoutRepeats) {
  EXPECT_EQ(searched("> B x\nB y\n", 32).kept,
            (std::vector<std::string>{"1 u x/2", "1 q x/1", "2 u y/2"}));
  EXPECT_EQ(searched("> B x\n", 32).kept, std::vector<std::string>{"1 u x/1"});
  EXPECT_EQ(searched(">> B x\n> B y\nz\n", 32).kept,
            (std::vector<std::string>{"1 u x/3", "1 q x/2", "1 q x/1", "2 u y/3", "2 q y/2"}));
  // Depth 0 reads no quoted run; 1 only the outer quoting.
  EXPECT_EQ(searched("> B x\nB y\n", 0).kept, (std::vector<std::string>{"1 u x/2", "2 u y/2"}));
  EXPECT_EQ(searched(">> B x\n> B y\nz\n", 1).kept,
            (std::vector<std::string>{"1 u x/3", "1 q x/2", "2 u y/3", "2 q y/2"}));
}

// The taker sees every block in the order of the search, with its place in
// the whole text; one it leaves out is not there for a quoted block to
// repeat.
TEST(BlocksQuotedToo, ShowEachBlockToTheTakerFirst) {
  Search search = searched("> B x\n> B y\n", 32, 1);
  EXPECT_EQ(search.shown, (std::vector<std::string>{"1 u", "2 u$", "1 q", "2 q$"}));
  EXPECT_EQ(search.kept, (std::vector<std::string>{"1 q x/2", "2 u y/2"}));
  auto blocks = dsig::findBlocksQuotedToo(
      "a\n> B x\n", "B ", 32, oneLineBlocks,
      [](const dsig::FoundBlock&, const dsig::BlockPlace&) { return true; });
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].start, "");
  EXPECT_EQ(blocks[1].start, "B ");
}

}  // namespace
