// The codec's decoder of text held in memory against the program reading the
// same text from its standard input: the same blocks, the same bytes, and the
// line each block starts at. A block whose storage is refused is told to the
// caller, and the blocks after it are still found.

#include "codec/decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/encode.h"
#include "codec/scan.h"
#include "memory_run.h"
#include "support.h"

namespace {

// Encodes sample messages into signature text, wraps that text in other lines, and gathers what
// the decoder's callback reports as plain values that can be compared after the scan. Texts come
// from blockOf or are written by hand, and decoded turns them into a list of blocks in the order
// found. The first two tests also put the text through programDecodes, a whole run of the program
// in this process, as the expected result. The later ones check line numbers, the two flags of a
// found block, which Block doesn't carry, and a refused allocation.
struct Block {
  int64_t line;
  std::string firstLine;
  std::string bytes;
  int64_t refusedSize;
  bool operator==(const Block&) const = default;
};

// The callback copies the first line and the bytes into strings of its own, so the result doesn't
// depend on anything the decoder holds during the scan. The default limit of -1 refuses nothing.
std::vector<Block> decoded(std::string_view text, std::string_view comment, int64_t limit = -1) {
  dsig::Codec codec;
  codec.allocationLimit = limit;
  std::vector<Block> blocks;
  dsig::decodeText(codec, comment, text, [&blocks](const dsig::FoundBlock& found) {
    blocks.push_back({found.line, std::string(found.firstLine),
                      std::string(found.bytes.begin(), found.bytes.end()), found.refusedSize});
  });
  return blocks;
}

// The program writes its blocks one after another with nothing between them, so only the joined
// bytes can be set against its output.
std::string joinedBytes(const std::vector<Block>& blocks) {
  std::string bytes;
  for (const Block& block : blocks) bytes += block.bytes;
  return bytes;
}

std::string blockOf(std::string_view message, int32_t cols, int32_t lines,
                    std::string_view comment = dsig::defaultComment) {
  dsig::Codec codec;
  std::string text;
  const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
  // EXPECT rather than ASSERT, since ASSERT needs a function that returns void; after a failed
  // encoding the test is marked failed but still goes on with whatever text holds.
  EXPECT_EQ(
      dsig::encodeBlock(codec, {cols, lines, comment}, {bytes, message.size()}, nullptr, text),
      dsig::Encoding::done);
  return text;
}

std::string programDecodes(std::string_view text, const std::vector<std::string>& options = {}) {
  std::vector<std::string> args{"drimblesig", "-d"};
  args.insert(args.end(), options.begin(), options.end());
  support::RunResult run = support::runInMemory(args, text, -1);
  // runInMemory leaves the program's handles on its memory files, so they are put back on the
  // process's own descriptors here.
  dsig::setStandardHandles(0, 1, 2);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

struct TextCase {
  const char* name;
  std::string text;
  std::size_t blocks;
};

std::vector<TextCase> texts() {
  std::string hi = blockOf("Hi there\n", 72, 4);
  std::string wide = blockOf(std::string(3000, 'w'), 2048, 2);
  std::string crlf;
  // Each line feed gains a carriage return before it, while the digits stay as they are.
  for (char c : hi) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string lastWithoutLineEnd = hi.substr(0, hi.size() - 1);
  return {
      {"nothing", "", 0},
      {"prose", "Dear all,\n\nno block here, just tulk and http://tulk.sig\n", 0},
      {"one block", "text\n-- \n" + hi, 1},
      {"CR LF", "text\r\n" + crlf + "after\r\n", 1},
      {"a carriage return inside a line", "a\rb\n" + hi + "x\ry\n", 1},
      {"the last line without its line end", lastWithoutLineEnd, 1},
      {"adjacent blocks", hi + blockOf("second", 40, 3), 2},
      {"blocks of the same length next to each other", hi + hi, 2},
      {"lines past 2048 characters", std::string(5000, 'a') + "\n" + wide + "tail\n", 1},
      {"an indented block", "  " + hi.substr(0, 72) + "\t\n" + hi.substr(73), 1},
      {"a quoted block", "> " + hi.substr(0, 73) + "\n" + hi, 1},
      {"a line of the block's length after it", hi + std::string(72, 'x') + "\n", 1},
      {"a marker line", "my.tulk.site " + std::string(42, '#') + "\n", 1},
  };
}

TEST(DecodeText, FindsWhatTheProgramFinds) {
  for (const TextCase& c : texts()) {
    std::vector<Block> blocks = decoded(c.text, dsig::defaultComment);
    // The count is checked on its own because joined bytes can't show where one block ends and the
    // next begins.
    EXPECT_EQ(blocks.size(), c.blocks) << c.name;
    EXPECT_EQ(joinedBytes(blocks), programDecodes(c.text)) << c.name;
  }
}

TEST(DecodeText, FindsWhatTheProgramFindsWithItsOwnComment) {
  std::string text = "x\nab $%e\nend\n" + blockOf("own", 30, 2, "ab ");
  std::vector<Block> blocks = decoded(text, "ab ");
  ASSERT_EQ(blocks.size(), 2u);
  // Worked by hand: the digits $, % and e are 3, 4 and 68, so the number is (3 * 94 + 4) * 94 + 68
  // = 26952, or 0x6948. The lowest byte comes first: 0x48 is H, 0x69 is i.
  EXPECT_EQ(blocks[0], (Block{2, "ab $%e", "Hi", 0}));
  EXPECT_EQ(blocks[1].line, 4);
  EXPECT_EQ(joinedBytes(blocks), programDecodes(text, {"-c", "ab "}));
  EXPECT_TRUE(decoded(text, "").empty());
}

// Lines are counted from 1 over the whole text, skipped ones included.
TEST(DecodeText, TellsTheLineEachBlockStartsAt) {
  std::string hi = blockOf("Hi", 72, 4);
  std::string text = "one\r\ntwo\n\n" + hi + "between\n" + std::string(70000, 'p') + "\n" + hi;
  std::vector<Block> blocks = decoded(text, dsig::defaultComment);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].line, 4);
  EXPECT_EQ(blocks[1].line, 4 + 4 + 2);
  EXPECT_EQ(blocks[0].firstLine, hi.substr(0, 72));
  EXPECT_EQ(blocks[0].bytes, blocks[1].bytes);
}

// A block that the end of the text ends may have been cut with the text; one
// that a line of another length or the next block ends was not.
TEST(DecodeText, TellsWhetherTheTextEndedTheBlock) {
  std::string hi = blockOf("Hi", 72, 4);
  struct Case {
    std::string text;
    std::vector<bool> ended;
  };
  const Case cases[] = {
      {hi, {true}},
      {hi + "after\n", {false}},
      {hi + blockOf("next", 40, 2), {false, true}},
      {hi.substr(0, hi.size() - 1), {true}},
  };
  for (const Case& c : cases) {
    dsig::Codec codec;
    std::vector<bool> ended;
    dsig::decodeText(codec, dsig::defaultComment, c.text, [&ended](const dsig::FoundBlock& found) {
      ended.push_back(found.endsWithText);
    });
    EXPECT_EQ(ended, c.ended) << c.text;
  }
}

// Only the lines of the block count, trimmed, and each of them whole but for
// the comment or the prefix of the first.
TEST(DecodeText, TellsWhetherTheBlockHoldsDigitsAlone) {
  std::string hi = blockOf("Hi", 72, 4);
  std::string blankInside = hi;
  // 72 characters and a line feed put the second line's start at 73, so this is its column 30. The
  // line keeps its length and therefore stays in the block.
  blankInside[72 + 1 + 30] = ' ';
  std::string controlInside = hi;
  controlInside[20] = '\x01';
  struct Case {
    const char* name;
    std::string text;
    std::vector<bool> digitsOnly;
  };
  const Case cases[] = {
      {"a block", hi, {true}},
      {"indented, blanks after", "  " + hi.substr(0, 72) + "\t\n" + hi.substr(73), {true}},
      {"a line of another length after it", hi + "a line of prose after\n", {true}},
      {"prose after the comment", "http://tulk.sig is a nice site\n", {false}},
      {"a blank inside a later line", blankInside, {false}},
      {"a control character", controlInside, {false}},
      {"a marker line", "my.tulk.site " + std::string(42, '#') + "\n", {true}},
      {"a marker line with a letter beyond ASCII",
       "my.tulk.site " + std::string(40, '#') + "\xc3\xa9\n",
       {false}},
      {"prose, then a block", "http://tulk.sig is nice\n" + hi, {false, true}},
  };
  for (const Case& c : cases) {
    dsig::Codec codec;
    std::vector<bool> digitsOnly;
    dsig::decodeText(codec, dsig::defaultComment, c.text, [&](const dsig::FoundBlock& found) {
      digitsOnly.push_back(found.digitsOnly);
    });
    EXPECT_EQ(digitsOnly, c.digitsOnly) << c.name;
  }
}

// Where the program would end with 853, the caller learns of that block
// alone: the blocks around it come back whole.
TEST(DecodeText, ARefusedBlockIsToldAndTheScanGoesOn) {
  // The fixed seed makes every run use the same bytes.
  std::mt19937 random(8);
  std::string big = support::randomBytes(random, 20000);
  // The last byte is the number's highest, and zeros there are dropped in decoding, so a random
  // zero would make the comparison with big fail.
  big.back() = 'z';
  std::string text =
      blockOf("before", 72, 4) + "\n" + blockOf(big, 2048, 12) + "\n" + blockOf("after", 72, 4);
  std::vector<Block> unlimited = decoded(text, dsig::defaultComment);
  ASSERT_EQ(unlimited.size(), 3u);
  EXPECT_EQ(unlimited[1].bytes, big);
  std::vector<Block> limited = decoded(text, dsig::defaultComment, 4096);
  ASSERT_EQ(limited.size(), 3u);
  EXPECT_EQ(limited[0], unlimited[0]);
  EXPECT_EQ(limited[1].line, unlimited[1].line);
  EXPECT_EQ(limited[1].bytes, "");
  // Sizes 1, 2, 4 and so on up to 4096 pass, as a request equal to the limit is still granted.
  EXPECT_EQ(limited[1].refusedSize, 8192) << "the first doubling past the limit, from 1 byte";
  EXPECT_EQ(limited[2], unlimited[2]);
}

}  // namespace
