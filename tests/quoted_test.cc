#include "codec/quoted.h"

#include <gtest/gtest.h>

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

// Lines quoted deeper than the most depths read are said to be left out,
// where one of them may start a block.
TEST(QuotedRuns, SayWhereLinesAreQuotedDeeperThanTheLimit) {
  auto deeper = [](std::string_view text, int maxDepth) {
    return dsig::forEachQuotedRun(text, "X", maxDepth, [](const dsig::QuotedRun&) {});
  };
  EXPECT_FALSE(deeper("> > X\n", 2));
  EXPECT_TRUE(deeper("> > > X\n", 2));
  EXPECT_TRUE(deeper(">>>X\n", 2));
  EXPECT_FALSE(deeper("> > > no start\n> X\n", 2));
  EXPECT_FALSE(deeper("plain X\n", 1));
  EXPECT_TRUE(deeper("> a\n>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>> X\n", 32));
}

}  // namespace
