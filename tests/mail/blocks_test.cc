// The mail program's door to the codec against the decoder itself: for
// every text, the blocks found give exactly the bytes that the built
// `drimblesig --decode` writes for that text, and their first lines are the
// ones that the plain reference decoder finds; by default only those that
// hold digit characters alone after their comment.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/scan.h"
#include "harness.h"
#include "mail/mime/blocks.h"
#include "reference_decoder.h"

namespace {

using dsig::mail::BlockFinder;
using dsig::mail::BlockRule;
using dsig::mail::FoundBlock;

// What one scan reported, gathered for comparison after it ends. lines and firstLines get an entry
// for each reported block, refused ones too, while bytes joins the blocks' bytes with nothing
// between them, so that it can be held against a decoder's whole output.
struct Found {
  std::vector<int64_t> lines;
  std::vector<std::string> firstLines;
  std::string bytes;
  int refused = 0;
};

// Runs a fresh BlockFinder over the text and copies what the callback is given. The rule defaults
// to all, which matches the decoder, so a test of the digits rule has to pass
// BlockRule::digitsOnly itself. A small limit such as 4096 can make the finder refuse a block;
// with -1 the tests expect no refusal.
Found findAll(const std::string& text, const std::string& comment, int64_t limit = -1,
              BlockRule rule = BlockRule::all) {
  BlockFinder finder(comment, rule, limit);
  Found found;
  finder.find(text, [&](const FoundBlock& block) {
    found.lines.push_back(block.line);
    found.firstLines.emplace_back(block.firstLine);
    found.bytes.append(block.bytes.begin(), block.bytes.end());
    found.refused += block.refusedSize > 0 ? 1 : 0;
  });
  return found;
}

// Takes the line after each heading in the reference decoder's verbose text. The bound i + 1 <
// size keeps lines[i + 1] in range when a heading comes last, and also holds for an empty list,
// where size() - 1 would wrap around.
std::vector<std::string> referenceFirstLines(const std::string& text, const std::string& comment) {
  std::string verbose = fuzzsupport::referenceDecode(text, comment).verbose;
  std::vector<std::string> lines = splitLines(verbose), first;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] == "Found Drimble Signature:") first.push_back(lines[i + 1]);
  }
  return first;
}

// Encoded on the first call and kept. In the default layout it has four lines of 72 characters, 73
// bytes each with the line feed; the offsets and line numbers in the tests below count on that.
const std::string& block() {
  static const std::string text = encodeUnpadded("meet me at noon\n");
  return text;
}
// Three lines of 60 characters, so that next to block() it shows whether a block's size is worked
// out anew.
const std::string& otherBlock() {
  static const std::string text = encodeUnpadded("second message\n", {"-C", "60", "-L", "3"});
  return text;
}
const std::string& wideBlock() {
  static const std::string text = encodeUnpadded("a block wider than a mail line\n", {"-C", "100"});
  return text;
}

std::string withCrLf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Splits the text first, so that the trailing blank and tab land before each line feed and not at
// the start of the next line.
std::string indented(const std::string& text, const std::string& indent) {
  std::string out;
  for (const std::string& line : splitLines(text)) out += indent + line + " \t\n";
  return out;
}

struct Case {
  const char* name;
  std::string text;
  std::string comment = std::string(dsig::defaultComment);
};

// Some rows depend on exact lengths. In "the marker word", the 9 characters of "x.tulk.y " and 60
// more make a first line of 69, and the second line has 69 as well. The texts with NUL bytes pass
// their lengths, 4 and 2, because a string built from the literal alone would stop at the first
// NUL.
std::vector<Case> cases() {
  std::string lines = "Some prose.\nMore prose, then a signature.\n-- \n";
  std::string longLine(3000, 'x');
  // As wide as a line of block(). The row that uses it drops 16 characters to make room for the 16
  // of the comment: 16 + 56 = 72.
  std::string digits(72, '!');
  return {
      {"empty", ""},
      {"prose only", lines + "Alice\n"},
      {"one block", lines + block()},
      {"one block without the last line end", lines + block().substr(0, block().size() - 1)},
      {"CR LF", withCrLf(lines + block())},
      {"lone carriage returns", "a\rb\n" + block().substr(0, 20) + "\r" + block().substr(20)},
      {"indented, blanks after", indented(block(), "  \t")},
      {"two adjacent blocks", block() + otherBlock()},
      {"two blocks of one size", block() + block()},
      {"a wide block", wideBlock()},
      {"a block then prose of its length", block() + std::string(72, 'y') + "\nend\n"},
      {"a digit line of the block's length that starts with the comment",
       block() + "http://tulk.sig " + digits.substr(16) + "\n"},
      {"a line longer than 2048 characters", longLine + "\n" + block() + longLine + "tulk\n"},
      {"a block of lines cut at 2048 characters",
       "http://tulk.sig " + longLine + "\n" + longLine + "\n" + longLine.substr(0, 2048) + "\n"},
      {"the marker word", "x.tulk.y " + std::string(60, 'A') + "\n" + std::string(69, 'B') + "\n"},
      {"the marker in capitals", "Http://TULK.sig/x " + std::string(60, '#') + "\n"},
      {"a marker that starts no block", "tulk tulk tulk\nhttp://tulk.sig\n"},
      {"NUL bytes", std::string("a\0b\n", 4) + block() + std::string("\0\n", 2)},
      {"the comment alone", "http://tulk.sig \nhttp://tulk.sig\n"},
      {"its own comment", encodeUnpadded("own\n", {"-c", "Z "}), "Z "},
      {"its own comment without the marker, default decoder",
       encodeUnpadded("own\n", {"-c", "Z "})},
      {"an empty comment", block(), ""},
      {"a comment found at the end of the text", "prose\nZ !!", "Z "},
  };
}

TEST(BlockFinder, GivesTheBytesOfTheDecoderForEachText) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Found found = findAll(c.text, c.comment);
    // The comment is passed even when it is the default or empty, so that program and finder work
    // from the same one.
    ChildResult decoded = runProgram({"--decode", "--comment", c.comment}, c.text);
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(found.bytes, decoded.out);
    // A second opinion: an error that the finder shares with the program through the codec would
    // pass the comparison above, but not this one.
    EXPECT_EQ(found.bytes, fuzzsupport::referenceDecode(c.text, c.comment).bytes);
    EXPECT_EQ(found.firstLines, referenceFirstLines(c.text, c.comment));
    EXPECT_EQ(found.refused, 0);
  }
}

TEST(BlockFinder, CountsTheFirstLineOfEachBlockFromOne) {
  std::string text = "one\r\ntwo\n\n" + block() + "prose\n" + otherBlock() + block();
  EXPECT_EQ(findAll(text, std::string(dsig::defaultComment)).lines,
            (std::vector<int64_t>{4, 9, 12}));
  EXPECT_EQ(findAll(block(), std::string(dsig::defaultComment)).lines, std::vector<int64_t>{1});
}

// One finder scans a block, prose and the block again. Anything left over from the first text
// would show as a block in the prose or as different bytes the second time.
TEST(BlockFinder, KeepsNoStateFromOneTextToTheNext) {
  BlockFinder finder(dsig::defaultComment);
  std::string first, second;
  finder.find(block(), [&](const FoundBlock& b) { first.append(b.bytes.begin(), b.bytes.end()); });
  finder.find("prose\n", [&](const FoundBlock&) { ADD_FAILURE() << "a block in prose"; });
  finder.find(block(), [&](const FoundBlock& b) { second.append(b.bytes.begin(), b.bytes.end()); });
  EXPECT_EQ(first, second);
  // Compares 16 bytes, the length of the message, so that whatever the block decodes to after it
  // does not matter.
  EXPECT_EQ(first.substr(0, 16), "meet me at noon\n");
}

// Prose that begins with the comment decodes to some bytes, and so do lines
// of a block that a mail's software changed; neither is a block that the
// encoder wrote.
TEST(BlockFinder, ReportsByDefaultOnlyBlocksOfDigitsAlone) {
  std::string lines = "Some prose.\n";
  struct Row {
    const char* name;
    std::string text;
    std::vector<int64_t> lines;
  };
  std::string blankInBlock = block();
  // Skips the first line, 72 characters and its line feed, and overwrites the sixth character of
  // the second. The length stays the same, so only the kind of character differs from a good
  // block.
  blankInBlock[72 + 1 + 5] = ' ';
  const Row rows[] = {
      {"a block", lines + block(), {2}},
      {"prose after the comment", "http://tulk.sig is a nice site\n", {}},
      {"a marker line with a letter beyond ASCII",
       "x.tulk.y " + std::string(50, 'A') + "\xc3\xa9" + std::string(10, 'A') + "\n",
       {}},
      {"prose, then a block", "http://tulk.sig is nice\n" + block(), {2}},
      {"a block with a blank in a line", blankInBlock, {}},
      {"a block with a tab in a line", block().substr(0, 100) + "\t" + block().substr(101), {}},
      {"a marker line of digits", "x.tulk.y " + std::string(60, 'A') + "\n", {1}},
  };
  for (const Row& c : rows) {
    SCOPED_TRACE(c.name);
    std::string comment(dsig::defaultComment);
    EXPECT_EQ(findAll(c.text, comment, -1, BlockRule::digitsOnly).lines, c.lines);
    // Each row must give a block under the rule all. Without this check an empty list above could
    // also mean that the text never started a block.
    EXPECT_FALSE(findAll(c.text, comment).lines.empty()) << "the decoder finds a block";
  }
}

// A block whose number needs more memory than may be had is reported as
// refused, and the scan goes on with the next block.
TEST(BlockFinder, RefusesABlockTooLargeForMemoryAndGoesOn) {
  std::string big = encodeUnpadded(std::string(20000, 'x'), {"-L", "400"});
  Found found = findAll(big + block(), std::string(dsig::defaultComment), 4096);
  // Stops the test here if a block is absent, since lines[1] is read below.
  ASSERT_EQ(found.lines.size(), 2u);
  EXPECT_EQ(found.refused, 1);
  // The refused block still takes up its 400 lines, so the next one starts at 401.
  EXPECT_EQ(found.lines[1], 401);
  // The joined bytes begin with the second block's message, which shows that the refused block
  // added none.
  EXPECT_EQ(found.bytes.substr(0, 16), "meet me at noon\n");
  // A finder without the limit must not refuse, so the limit of the earlier one may not outlast
  // it.
  Found again = findAll(block(), std::string(dsig::defaultComment));
  EXPECT_EQ(again.refused, 0);
}

}  // namespace
