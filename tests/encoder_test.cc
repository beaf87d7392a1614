/*
 * Runs the program as an encoder in a child process and compares the block, the error text, the
 * status and the output file with what is expected. For runs with --nopad, expectedBlock() builds
 * the exact text from the reference model; padded runs differ from each other, so they are judged
 * by the shape of their lines and the bytes that their digits decode to. The parameterized cases
 * pair command-line options with the Layout that these must produce. The later tests cover the
 * capacity, a layout whose digits run out, the verbose prompt and files that cannot be opened.
 */
#include "filter/procedures/encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "codec/block_size.h"
#include "codec/scan.h"
#include "harness.h"
#include "inprocess.h"
#include "reference.h"
#include "support.h"

namespace {

const std::string comment(dsig::defaultComment);

struct Layout {
  // A constructor, not aggregate initialisation: g++ 12 at -O3 takes the
  // comment of a layout braced inside a case for uninitialised.
  Layout(std::string c, int32_t columns, int32_t lineCount, bool separator)
      : comment(std::move(c)), cols(columns), lines(lineCount), sep(separator) {}
  std::string comment;
  int32_t cols;
  int32_t lines;
  bool sep;
};

// The comment takes its places from the first line: the defaults give 4 * 72 - 16 = 272 digits.
// The separator line is not counted, since it stands ahead of the block.
int32_t digitCount(const Layout& layout) {
  return layout.lines * layout.cols - static_cast<int32_t>(layout.comment.size());
}

// The block an unpadded message must give, for layouts whose first line has
// room for the comment.
std::string expectedBlock(const Layout& layout, std::string message) {
  int32_t digits = digitCount(layout);
  message.resize(static_cast<std::size_t>(dsig::computeMaxMessageBytes(digits)), '\0');
  std::string all = referenceDigits(message, digits);
  std::string block = layout.sep ? "-- \n" : "";
  std::size_t first = static_cast<std::size_t>(layout.cols) - layout.comment.size();
  block += layout.comment + all.substr(0, first) + "\n";
  for (int32_t line = 2; line <= layout.lines; ++line) {
    block += all.substr(first, static_cast<std::size_t>(layout.cols)) + "\n";
    first += static_cast<std::size_t>(layout.cols);
  }
  return block;
}

// The message in the file "msg", named last on the command line, or on
// standard input.
void giveMessage(ChildRun& run, const std::string& message, bool fromFile) {
  if (fromFile) {
    run.files["msg"] = message;
    run.argv.push_back("msg");
  } else {
    run.stdinBytes = message;
  }
}

std::string randomBytes(std::size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  // The same seed gives the same bytes in each run. count has to be at least 1, because back()
  // needs a byte to overwrite.
  std::string bytes = support::randomBytes(random, count);
  bytes.back() = 'z';  // the top byte survives a round trip only if non-zero
  return bytes;
}

TEST(Encoder, WorkedExample) {
  ChildRun run;
  run.argv = {"drimblesig", "--nopad", "--sep",   "--comment", "Hi ",
              "--cols",     "10",      "--lines", "2",         "in"};
  run.files = {{"in", "ok"}};
  ChildResult result = runChild(run);
  // The layout has 2 * 10 - 3 = 17 digits, 7 beside the comment and 10 below. "ok" is 0x6b6f =
  // 27503 with its first byte lowest, which is 3*94*94 + 10*94 + 55, the digits '$', '+' and 'X';
  // the other 14 are zeros.
  EXPECT_EQ(result.out, "-- \nHi !!!!!!!\n!!!!!!!$+X\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

// options and layout state the same thing twice, once for the program and once for
// expectedBlock(), so they have to be changed together. name becomes part of the test's name:
// letters and digits, different in each row.
struct NopadCase {
  std::string name;
  std::vector<std::string> options;
  Layout layout;
  std::string message;
  bool fromFile;
};

// GoogleTest finds this by argument-dependent lookup and shows the name in its reports instead of
// the raw bytes of the struct.
void PrintTo(const NopadCase& c, std::ostream* os) { *os << c.name; }

class UnpaddedBlockTest : public ::testing::TestWithParam<NopadCase> {};

TEST_P(UnpaddedBlockTest, BlockIsTheMessageInBase94) {
  const NopadCase& c = GetParam();
  ChildRun run;
  run.argv = {"drimblesig", "--nopad"};
  run.argv.insert(run.argv.end(), c.options.begin(), c.options.end());
  giveMessage(run, c.message, c.fromFile);
  ChildResult result = runChild(run);
  EXPECT_EQ(result.out, expectedBlock(c.layout, c.message));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

// It copies comment while the program starts, so it has to stand below it: objects of one source
// file are initialised in the order of their definitions.
const Layout defaults{comment, 72, 4, false};

// With 16 columns the default comment fills the first line and leaves 2 * 16 = 32 digits for the
// other two; "abcd" in 4 columns does the same with 8. The string with a NUL inside is built with
// its length, 9, since it would otherwise end at the NUL. The two rows of 222 bytes fill the
// default block to its capacity.
INSTANTIATE_TEST_SUITE_P(
    BlockLayouts, UnpaddedBlockTest,
    ::testing::Values(
        NopadCase{"Defaults", {}, defaults, "hello", false},
        NopadCase{"DefaultsFromFile", {}, defaults, "hello\n", true},
        NopadCase{"EmptyMessage", {}, defaults, "", false},
        NopadCase{"OneLine", {"--lines", "1"}, {comment, 72, 1, false}, "ok", false},
        NopadCase{"OneLineAfterSeparator", {"-s", "-L", "1"}, {comment, 72, 1, true}, "ok", false},
        NopadCase{"ColsEqualCommentLength",
                  {"-C", "16", "-L", "3"},
                  {comment, 16, 3, false},
                  "sixteen",
                  false},
        NopadCase{"ShortCommentAlone",
                  {"-c", "abcd", "-C", "4", "-L", "3"},
                  {"abcd", 4, 3, false},
                  "x",
                  false},
        NopadCase{
            "EmptyComment", {"--comment=", "-C", "5", "-L", "3"}, {"", 5, 3, false}, "hi", false},
        NopadCase{"WideBlock",
                  {"-C", "80", "-L", "10", "--sep"},
                  {comment, 80, 10, true},
                  "a wider block",
                  false},
        NopadCase{"CommentTakenAsBytes",
                  {"-c", "\x01\t\xff ", "-C", "8", "-L", "2"},
                  {"\x01\t\xff ", 8, 2, false},
                  "z",
                  false},
        NopadCase{"FileKeepsCrLfAndCtrlZ", {}, defaults, std::string("a\r\nb\x1a\n\0c\r", 9), true},
        NopadCase{"FullCapacityFromFile", {}, defaults, randomBytes(222, 7), true},
        NopadCase{"FullCapacityFromStdin", {}, defaults, randomBytes(222, 8), false}),
    [](const ::testing::TestParamInfo<NopadCase>& param) { return param.param.name; });

// A decoder takes the first 2048 characters of a line alone: wider lines are
// written as asked, with a warning, since they come back as other bytes.
TEST(Encoder, LinesPastWhatADecoderReadsAreWrittenWithAWarning) {
  const std::string warning =
      "drimblesig: warning: lines longer than 2048 characters cannot be decoded\n";
  std::string message = randomBytes(100, 9);
  for (int32_t cols : {2048, 2049, 5000}) {
    ChildResult result = runProgram({"--nopad", "-C", std::to_string(cols), "-L", "2"}, message);
    EXPECT_EQ(result.status, 0) << cols;
    EXPECT_EQ(result.out, expectedBlock({comment, cols, 2, false}, message)) << cols;
    EXPECT_EQ(result.err, cols > 2048 ? warning : "") << cols;
    ChildResult decoded = runProgram({"-d"}, result.out);
    // Compares two truth values: at 2048 columns the message has to come back, and at 2049 and
    // 5000 it has to come back changed.
    EXPECT_EQ(decoded.out == message, cols == 2048) << cols;
  }
}

TEST(Encoder, EmptyMessageUnpaddedIsAllZeroDigits) {
  ChildResult result = runProgram({"--nopad"});
  std::string zeros(72, '!');
  EXPECT_EQ(result.out,
            comment + zeros.substr(16) + "\n" + zeros + "\n" + zeros + "\n" + zeros + "\n");
  EXPECT_EQ(result.status, 0);
}

TEST(Encoder, DefaultBlockShape) {
  // The test goes on to count with 16 and 72, so a comment of another length has to stop it here.
  ASSERT_EQ(comment, "http://tulk.sig ");

  ChildResult result = runProgram({}, "hello");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  ASSERT_EQ(result.out.back(), '\n');
  std::vector<std::string> lines = splitLines(result.out);
  ASSERT_EQ(lines.size(), 4u) << result.out;
  for (const std::string& line : lines) EXPECT_EQ(line.size(), 72u) << line;
  ASSERT_EQ(lines[0].rfind(comment, 0), 0u) << lines[0];
  std::string digits = lines[0].substr(16) + lines[1] + lines[2] + lines[3];
  for (char c : digits) ASSERT_TRUE(c >= '!' && c <= '~') << int(c);
  std::string value = referenceBytes(digits);
  EXPECT_LE(value.size(), 222u);
  EXPECT_EQ(value.substr(0, 5), "hello");
}

std::string digitsOf(const std::string& block) {
  std::vector<std::string> lines = splitLines(block);
  std::string digits;
  for (const std::string& line : lines) digits += line;
  // The min keeps substr from throwing when a failed run wrote less than the comment; the result
  // is then empty and the comparison reports it.
  return digits.substr(std::min(digits.size(), comment.size()));
}

TEST(Encoder, UnpaddedRunsAreEqual) {
  ChildResult first = runProgram({"--nopad"}, "same");
  ChildResult second = runProgram({"--nopad"}, "same");
  EXPECT_EQ(first.out, second.out);
  EXPECT_EQ(first.status, 0);
}

// Every free position up to the capacity gets a pad byte, the top one
// included: in four runs it is zero in all of them with odds of 2^-32.
TEST(Encoder, PaddingDiffersBetweenRunsUpToTheTopByte) {
  std::vector<std::string> values;
  std::vector<std::string> blocks;
  for (int run = 0; run < 4; ++run) {
    ChildResult result = runProgram({}, "same");
    ASSERT_EQ(result.status, 0);
    blocks.push_back(result.out);
    values.push_back(referenceBytes(digitsOf(result.out)));
    EXPECT_EQ(values.back().substr(0, 4), "same");
  }
  EXPECT_NE(blocks[0], blocks[1]);
  EXPECT_NE(values[0].substr(4), values[1].substr(4));
  // referenceBytes drops zeros at the top, so a value of 222 bytes means that the top byte was
  // padded with something other than zero.
  EXPECT_TRUE(std::any_of(values.begin(), values.end(),
                          [](const std::string& value) { return value.size() == 222; }));
}

struct LengthCase {
  std::string name;
  std::size_t length;
  bool fromFile;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class MessageLengthTest : public ::testing::TestWithParam<LengthCase> {};

// The output is opened only after the whole message was read, so a refused
// message leaves an existing output file as it was.
TEST_P(MessageLengthTest, CapacityDecides) {
  const LengthCase& c = GetParam();
  // The seed is the length, so the file row and the standard input row of one length send the same
  // bytes and differ in their route alone.
  std::string message = randomBytes(c.length, static_cast<uint32_t>(c.length));
  ChildRun run;
  run.argv = {"drimblesig", "--nopad", "-o", "out"};
  run.files = {{"out", "previous contents\n"}};
  giveMessage(run, message, c.fromFile);
  ChildResult result = runChild(run);
  EXPECT_EQ(result.out, "");
  if (c.length <= 222) {
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.files["out"], expectedBlock(defaults, message));
  } else {
    EXPECT_EQ(result.err, "drimblesig: message too long\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.files["out"], "previous contents\n");
  }
}

INSTANTIATE_TEST_SUITE_P(MessageLengths, MessageLengthTest,
                         ::testing::Values(LengthCase{"ExactFromFile", 222, true},
                                           LengthCase{"ExactFromStdin", 222, false},
                                           LengthCase{"OneMoreFromFile", 223, true},
                                           LengthCase{"OneMoreFromStdin", 223, false},
                                           LengthCase{"FarTooLong", 100000, false}),
                         [](const ::testing::TestParamInfo<LengthCase>& param) {
                           return param.param.name;
                         });

TEST(Encoder, TooLongCreatesNoOutputFile) {
  ChildRun run;
  run.argv = {"drimblesig", "-o", "fresh"};
  run.stdinBytes = std::string(223, 'x');
  ChildResult result = runChild(run);
  EXPECT_EQ(result.files.count("fresh"), 0u);
  EXPECT_EQ(result.status, 1);
}

TEST(Encoder, TooLongWithoutOutputFileWritesNoBlock) {
  ChildResult result = runProgram({}, std::string(223, 'x'));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "drimblesig: message too long\n");
  EXPECT_EQ(result.status, 1);
}

// The first line holds the comment alone, yet each later line asks for ten
// digits: the 24 digits run out in the fourth line.
TEST(Encoder, LayoutAskingForTooManyDigits) {
  ChildResult result = runProgram({"--nopad", "-C", "10", "-L", "4"}, "x");
  std::string message = "x";
  message.resize(static_cast<std::size_t>(dsig::computeMaxMessageBytes(24)), '\0');
  std::string digits = referenceDigits(message, 24);
  // 4 * 10 - 16 = 24 digits are there, and the three later lines take 10, 10 and the last 4. What
  // was written before the error stays, and the broken-off line has no line end.
  EXPECT_EQ(result.out, comment + "\n" + digits.substr(0, 10) + "\n" + digits.substr(10, 10) +
                            "\n" + digits.substr(20));
  EXPECT_EQ(result.err, "drimblesig: internal error\n");
  EXPECT_EQ(result.status, 1);
}

TEST(Encoder, VerbosePromptsAfterTheBannerAlsoForAFile) {
  ChildRun run;
  run.argv = {"drimblesig", "--verbose", "--nopad", "msg"};
  run.files = {{"msg", "hi"}};
  ChildResult result = runChild(run);
  std::vector<std::string> lines = splitLines(result.err);
  ASSERT_EQ(lines.size(), 4u) << result.err;
  // The version text is compared up to the dash alone. The banner ends with an empty line,
  // lines[2], and the prompt follows it.
  EXPECT_EQ(lines[0].rfind("DrimbleSig 0.4 - ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Please type your message. Give ^D when done.");
  EXPECT_EQ(result.err.back(), '\n');
  EXPECT_EQ(result.out, expectedBlock(defaults, "hi"));
  EXPECT_EQ(result.status, 0);
}

TEST(Encoder, MissingInputFile) {
  ChildRun run;
  run.argv = {"drimblesig", "-o", "out", "nofile"};
  run.files = {{"out", "kept"}};
  ChildResult result = runChild(run);
  // The input is opened before the output, so "kept" survives. The message gives the file name,
  // while a failing output is reported as Output in OutputInMissingDirectory.
  EXPECT_EQ(withoutLocation(result.err),
            "drimblesig: cannot open file `nofile' for reading (No such file or directory) "
            "(error #442)\n");
  EXPECT_EQ(result.status, 42);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.files["out"], "kept");
}

TEST(Encoder, MissingInputCreatesNoOutputFile) {
  ChildRun run;
  run.argv = {"drimblesig", "-o", "fresh", "nofile"};
  ChildResult result = runChild(run);
  EXPECT_EQ(result.files.count("fresh"), 0u);
  EXPECT_EQ(result.status, 42);
}

TEST(Encoder, OutputInMissingDirectory) {
  ChildResult result = runProgram({"-o", "missing/out"}, "hi");
  EXPECT_EQ(withoutLocation(result.err),
            "drimblesig: cannot open Output for writing (No such file or directory) "
            "(error #443)\n");
  EXPECT_EQ(result.status, 42);
  EXPECT_EQ(result.out, "");
}

TEST(Encoder, ExistingOutputFileIsReplaced) {
  ChildRun run;
  run.argv = {"drimblesig", "--nopad", "--output", "out"};
  // The old contents are longer than the block's 4 * 73 = 292 bytes, so a file that was
  // overwritten without being cut would show a leftover tail.
  run.files = {{"out", std::string(5000, 'o')}};
  run.stdinBytes = "hi";
  ChildResult result = runChild(run);
  EXPECT_EQ(result.files["out"], expectedBlock(defaults, "hi"));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 0);
}

}  // namespace
