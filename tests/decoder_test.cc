/*
 * Checks how encoded blocks are found in running text and turned back into bytes. The fixture
 * tests call the line functions of dsig directly, while the Decoder tests hand whole texts to a
 * child process and compare its output, status and files. Expected bytes come from referenceBytes,
 * which the first test pins to known values, or from a message that encodeUnpadded has just
 * encoded. The table of marker lines serves both levels, so a line that the function accepts must
 * also be decoded by the program. Verbose runs are compared with the start-up text, a heading and
 * the echoed lines.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codec/scan.h"
#include "harness.h"
#include "inprocess.h"
#include "reference.h"
#include "support.h"

using namespace std::string_literals;

namespace {

// A verbose run writes this heading before each block; the block's echoed lines and one empty line
// follow it.
const std::string found = "Found Drimble Signature:\n";

// The program as "drimblesig" with these arguments, input and files.
ChildResult run(std::vector<std::string> args, std::string input = "",
                std::map<std::string, std::string> files = {}) {
  // The child's argument vector already begins with the program's name, so the arguments are
  // appended behind it.
  ChildRun child;
  child.argv.insert(child.argv.end(), args.begin(), args.end());
  child.stdinBytes = std::move(input);
  child.files = std::move(files);
  return runChild(child);
}

// Decodes the input from standard input to standard output; a decoding run
// says nothing on standard error unless it is verbose.
std::string decode(const std::string& input, std::vector<std::string> options = {}) {
  // The checks below are not fatal, so the output is still returned and compared after one of them
  // fails. As they demand an empty standard error, a test that passes "-v" has to call run itself.
  options.insert(options.begin(), "-d");
  ChildResult result = run(options, input);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  return result.out;
}

// Every digit character of a block, first line without its comment.
std::string blockDigits(const std::string& block, std::size_t commentLength) {
  // With a comment length of 3, the lines "ab $%e" and "Hello!" give "$%eHello!". A block without
  // lines, or a first line shorter than the comment, throws std::out_of_range.
  std::vector<std::string> lines = splitLines(block);
  std::string digits = lines.at(0).substr(commentLength);
  for (std::size_t i = 1; i < lines.size(); ++i) digits += lines[i];
  return digits;
}

std::string randomDigits(std::mt19937& generator, std::size_t count) {
  std::string digits;
  // Adding 0 to 93 to '!' stays within '!' to '~', so no blank, tab or line end can slip in and
  // change a line's length.
  for (std::size_t i = 0; i < count; ++i) digits += static_cast<char>('!' + generator() % 94);
  return digits;
}

// The verbose start-up text, taken from a run that decodes nothing.
std::string banner() {
  // Empty input holds no block, so standard error carries the start-up text alone. Verbose tests
  // put this text first in what they expect instead of repeating its wording.
  ChildResult result = run({"-v", "-d"});
  EXPECT_EQ(result.status, 0);
  return result.err;
}

// A digit is worth its character code less that of '!', the first digit counts most, and the
// lowest byte comes out first. "$%e" has the values 3, 4 and 68: 3 * 94 * 94 + 4 * 94 + 68 = 26952
// = 0x6948, which gives 0x48 0x69, "Hi". "#~" is 2 * 94 + 93 = 281 = 0x119. Zero still gives one
// byte. Characters outside the alphabet are computed the same way: a blank is -1, kept as 0xff,
// and DEL is 94, the code of '^'.
TEST(ReferenceModel, AgreesWithTheArithmeticsKnownValues) {
  EXPECT_EQ(referenceBytes("$%e"), "Hi");
  EXPECT_EQ(referenceBytes("#~"), "\x19\x01"s);
  EXPECT_EQ(referenceBytes("!!!"), "\0"s);
  EXPECT_EQ(referenceBytes(" "), "\xff"s);
  EXPECT_EQ(referenceBytes("\x7f"), "^");
}

// Runs the codec's functions inside the test process, so a single line can be judged without a
// whole text around it.
class DecoderFunctions : public CodecInProcess {};

TEST_F(DecoderFunctions, TrimBlanksRemovesOnlyOuterBlanksAndTabs) {
  struct Case {
    std::string line, trimmed;
  };
  // Vertical tab, form feed and line feed count as ordinary characters here. In the last row the
  // NUL bytes at both ends shield the blank between them; the s suffix keeps those NULs in the
  // string.
  const Case cases[] = {
      {"", ""},           {" \t \t", ""},         {"abc", "abc"},
      {"  \tabc", "abc"}, {"abc\t  ", "abc"},     {" \t a b\tc \t ", "a b\tc"},
      {"\va\f", "\va\f"}, {"\n x \n", "\n x \n"}, {"\0 \0"s, "\0 \0"s},
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    dsig::trimBlanks(line);
    EXPECT_EQ(line, c.trimmed) << "line \"" << c.line << '"';
  }
}

// A line whose first blank stands after the prefix and whose last 42
// characters are digits that give "Hi".
std::string markerLine(const std::string& prefix, std::size_t digitsAfterBlank = 42) {
  // digitsAfterBlank must be at least 3, or the unsigned subtraction wraps. The leading '!' are
  // zero digits, so any permitted length decodes to "Hi".
  return prefix + " " + std::string(digitsAfterBlank - 3, '!') + "$%e";
}

// The name only labels a failed check; passes tells whether the line starts a block by its marker
// alone, without the comment in use matching.
struct MarkerCase {
  const char* name;
  std::string line;
  bool passes;
};

// Three tests share these rows: on looksLikeSignature, on blockStartOffset and on the whole
// program. A new row therefore must not begin with "ab " or with the program's default comment,
// nor have outer blanks, which the program would trim. Positions count from 1: "x.tulk." and 34
// letters fill 41 places and put the blank at 42, the last one accepted. One more letter puts it
// at 43, and the line fails.
const std::vector<MarkerCase>& markerCases() {
  static const std::vector<MarkerCase> cases = {
      {"first blank at 42", markerLine("x.tulk." + std::string(34, 'a')), true},
      {"first blank at 43", markerLine("x.tulk." + std::string(35, 'a')), false},
      {"marker ending just before blank 42", markerLine(std::string(37, 'a') + "tulk"), true},
      {"42 characters after the blank", markerLine("tulk", 42), true},
      {"41 characters after the blank", markerLine("tulk", 41), false},
      {"many characters after the blank", markerLine("my.tulk.site", 59), true},
      {"a second blank", "my.tulk.site " + std::string(20, '!') + " " + markerLine("x"), false},
      {"no blank", "tulk" + std::string(50, '!'), false},
      {"marker only after the blank", markerLine("abcd", 46).replace(5, 4, "tulk"), false},
      {"marker in mixed case", markerLine("my.TuLk.site"), true},
      {"marker in upper case", markerLine("my.TULK.site"), true},
      {"marker with a digit for a letter", markerLine("my.tu1k.site"), false},
      {"marker split by the blank", markerLine("my.tul").replace(7, 1, "k"), false},
      {"tab before the blank is ordinary", markerLine("a\ttulk"), true},
      {"tab after the blank is ordinary", markerLine("tulk").replace(10, 1, "\t"), true},
  };
  return cases;
}

TEST_F(DecoderFunctions, LooksLikeSignatureKeepsItsBounds) {
  for (const MarkerCase& c : markerCases()) {
    EXPECT_EQ(dsig::looksLikeSignature(c.line), c.passes) << c.name << ": " << c.line;
  }
}

TEST_F(DecoderFunctions, BlockStartOffsetTriesTheMarkerWhenTheCommentFails) {
  for (const MarkerCase& c : markerCases()) {
    // The digits start just behind the first blank, so that is the offset of a marker line. An
    // offset of 0 means that the line starts no block.
    std::size_t blank = c.line.find(' ') + 1;
    EXPECT_EQ(dsig::blockStartOffset(c.line, "ab "), c.passes ? blank : 0u) << c.name;
  }
}

TEST_F(DecoderFunctions, BlockStartOffsetComparesTheCommentByteForByte) {
  struct Case {
    std::string comment, line;
    std::size_t offset;
  };
  // A matching comment gives its own length as the offset, even if nothing follows it, as with
  // "abc". The marker is tried only after that: "my.tulk." matches as a comment and gives 8,
  // though the marker would give 13. An empty comment gives 0 even for a marker line, so it
  // switches off both tests.
  const Case cases[] = {
      {"ab ", "ab $%e", 3},
      {"ab ", "ab", 0},
      {"ab ", "AB $%e", 0},
      {"ab ", "xab $%e", 0},
      {"abc", "abc", 3},
      {"http://tulk.sig ", "http://tulk.sig !!!", 16},
      {"", "ab $%e", 0},
      {"", markerLine("my.tulk.site"), 0},
      {"xy ", markerLine("my.tulk.site"), 13},
      {"my.tulk.site ", markerLine("my.tulk.site"), 13},
      {"my.tulk.", markerLine("my.tulk.site"), 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dsig::blockStartOffset(c.line, c.comment), c.offset)
        << "comment \"" << c.comment << "\", line \"" << c.line << '"';
  }
}

TEST(Decoder, WorkedExampleGivesHi) { EXPECT_EQ(decode("x\nab $%e\nend\n", {"-c", "ab "}), "Hi"); }

TEST(Decoder, WorkedExampleVerboseEchoesTheBlockAfterTheBanner) {
  std::string start = banner();
  // Three line ends, two of them together at the end, mean two lines of text and an empty one
  // before the first heading.
  ASSERT_EQ(std::count(start.begin(), start.end(), '\n'), 3) << start;
  EXPECT_EQ(start.rfind("DrimbleSig 0.4 - ", 0), 0u) << start;
  EXPECT_TRUE(start.ends_with("\n\n")) << start;

  ChildResult result = run({"-d", "-v", "-c", "ab "}, "x\nab $%e\nend\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "Hi");
  // "end" differs in length from "ab $%e" and so ends the block. It adds nothing to the decoded
  // bytes, yet it is echoed before the closing empty line.
  EXPECT_EQ(result.err, start + found + "ab $%e\nend\n\n");
}

TEST(Decoder, MarkerBoundsDecideWhetherALineStartsABlock) {
  for (const MarkerCase& c : markerCases()) {
    // For the row without a blank, find returns npos and adding 1 wraps to 0. That takes the whole
    // line, which does no harm because the row expects no output.
    std::string digits = c.line.substr(c.line.find(' ') + 1);
    EXPECT_EQ(decode(c.line + "\n"), c.passes ? referenceBytes(digits) : "") << c.name;
  }
}

struct CommentCase {
  const char* name;
  std::string comment;
  std::string input;
  std::string decoded;
};

TEST(Decoder, CommentTestCases) {
  // Lines are trimmed before the comment is compared. A comment that begins with a blank or tab
  // can therefore not match, and "ab  " does not match a line holding only that comment, which has
  // become "ab". A comment without outer blanks may fill its line: "abc" leaves no digits, the
  // number is zero, and one NUL byte comes out.
  const CommentCase cases[] = {
      {"worked example", "ab ", "x\nab $%e\nend\n", "Hi"},
      {"comment test is case-sensitive", "ab ", "AB $%e\n", ""},
      {"comment only at the line start", "ab ", "xab $%e\n", ""},
      {"indented first line", "ab ", " \t ab $%e \t\n", "Hi"},
      {"empty comment finds nothing", "", "ab $%e\n" + markerLine("my.tulk.site") + "\n", ""},
      {"comment beginning with a blank", " ab ", " ab $%e\n", ""},
      {"comment beginning with a tab", "\tab ", "\tab $%e\n", ""},
      {"comment minus its trailing blank", "ab ", "ab\n", ""},
      {"nothing after a comment ending in blanks", "ab  ", "ab  \n", ""},
      {"line equal to a comment without blank", "abc", "abc\n", "\0"s},
      {"own comment beats the marker", "my.tulk.", markerLine("my.tulk.site") + "\n",
       referenceBytes(markerLine("site"))},
      // A first line shorter than twice its comment, where the scan must look
      // at least a comment's length past where it would stop.
      {"long comment on the last line", "ABCDEFGHIJKLMNOPQRST",
       "x\nABCDEFGHIJKLMNOPQRST$%e!!!!!!!\n", referenceBytes("$%e!!!!!!!")},
      {"long comment just before a marker word", "ABCDEFGHIJKLMNOPQRST",
       "x\nABCDEFGHIJKLMNOPQRST$%e!!!!!!!\ntulk\nx\n", referenceBytes("$%e!!!!!!!")},
  };
  for (const CommentCase& c : cases) {
    EXPECT_EQ(decode(c.input, {"-c", c.comment}), c.decoded) << c.name;
  }
}

TEST(Decoder, EmptyCommentFindsNoEncodedBlock) {
  // The first line of this block would pass the marker test too, so the empty result shows that an
  // empty comment turns off both ways of finding a block.
  std::string block = encodeUnpadded("hello");
  ASSERT_EQ(decode(block), "hello");
  EXPECT_EQ(decode(block, {"-c", ""}), "");
}

struct BlockCase {
  const char* name;
  std::string input;
  std::string decoded;
};

// Short blocks with the comment "ab ", whose numbers the model gives.
TEST(Decoder, BlockLinesAndTheirEnd) {
  // The block's line length is that of its trimmed first line, comment included: "ab $%e" sets it
  // to 6, so "Hello!" is taken in and "!!!!!" is not. Once a line of another length has ended the
  // block, later lines of 6 characters are not picked up again. Only length counts for a later
  // line, so blanks, tabs, NULs and bytes above '~' within it are computed as digits.
  const BlockCase cases[] = {
      {"line of the block's length is taken in", "ab $%e\nHello!\n", referenceBytes("$%eHello!")},
      {"indented later lines", "ab $%e\n\t!!!!!! \n   !!!!!!\t\t\n",
       referenceBytes("$%e!!!!!!!!!!!!")},
      {"line of another length ends the block and is dropped", "ab $%e\nlonger line\n!!!!!!\n",
       "Hi"},
      {"shorter line ends the block", "ab $%e\n!!!!!\n!!!!!!\n", "Hi"},
      {"empty line ends the block", "ab $%e\n\n!!!!!!\n", "Hi"},
      {"first line is the last line", "x\nab $%e\n", "Hi"},
      {"first line is the last line, no line end", "x\nab $%e", "Hi"},
      {"last line without line end taken in", "ab $%e\n!!!!!!", referenceBytes("$%e!!!!!!")},
      {"blank and tab inside a line", "ab $ %\te\n", referenceBytes("$ %\te")},
      {"blank and tab inside a later line", "ab $%e\n!! !\t!\n", referenceBytes("$%e!! !\t!")},
      {"blank wraps the low byte", "ab  !\n", referenceBytes(" !")},
      {"NUL bytes inside a line", "ab $\0%e\n"s, referenceBytes("$\0%e"s)},
      {"NUL wraps the low byte", "ab \0!\n"s, referenceBytes("\0!"s)},
      {"bytes above the alphabet", "ab \x7f\xff~\n", referenceBytes("\x7f\xff~")},
      {"marker block before a comment block", "x\n" + markerLine("my.tulk.site") + "\nx\nab $%e\n",
       "HiHi"},
      {"several blocks with text between", "ab $%e\nprose\n\nab $%f\nend\nab !!!\n",
       "Hi"s + referenceBytes("$%f") + "\0"s},
  };
  for (const BlockCase& c : cases) {
    EXPECT_EQ(decode(c.input, {"-c", "ab "}), c.decoded) << c.name;
  }
}

// Blocks next to each other: a line that starts a block ends the one before.
TEST(Decoder, AdjacentShortBlocks) {
  // "ab $%f" is as long as the line before it and would be taken in by length alone. It holds the
  // comment's blank, which no encoded digit line contains, so it starts a block of its own.
  const BlockCase cases[] = {
      {"equal lengths", "ab $%e\nab $%f\n", "Hi" + referenceBytes("$%f")},
      {"different lengths", "ab $%e\nab $%f2\n", "Hi" + referenceBytes("$%f2")},
      {"shorter second block", "ab $%e\nab !\n", "Hi\0"s},
      {"multi-line blocks", "ab $%e\n!!!!!!\nab $%f\n!!!!!!\n",
       referenceBytes("$%e!!!!!!") + referenceBytes("$%f!!!!!!")},
      {"three in a row", "ab $%e\nab $%e\nab $%e\n", "HiHiHi"},
      {"marker block after comment block", "ab $%e\n" + markerLine("my.tulk.site") + "\n", "HiHi"},
  };
  for (const BlockCase& c : cases) {
    EXPECT_EQ(decode(c.input, {"-c", "ab "}), c.decoded) << c.name;
  }
}

// A comment of digit characters only: a digit line of an encoded block may
// begin with it by chance and is fed all the same.
TEST(Decoder, EncodedDigitLineBeginningWithTheCommentIsFed) {
  std::mt19937 generator(94);
  // The four '!' are leading zeros that keep the message within the block's capacity. The other 54
  // digits need at most 45 bytes, while 58 digits have room for 47. The parts add up to 18, 20 and
  // 20 digits, so that "ab" falls at the start of the second and third lines.
  std::string digits = "!!!!" + randomDigits(generator, 14) + "ab" + randomDigits(generator, 18) +
                       "ab" + randomDigits(generator, 18);
  std::string message = referenceBytes(digits);
  std::string block = encodeUnpadded(message, {"-c", "ab", "-C", "20", "-L", "3"});
  // Proves the premise before decoding: all three lines are 20 characters long and begin with
  // "ab", so only the rule for pure digit lines keeps the block whole.
  ASSERT_EQ(block, "ab" + digits.substr(0, 18) + "\n" + digits.substr(18, 20) + "\n" +
                       digits.substr(38) + "\n");
  EXPECT_EQ(decode(block, {"-c", "ab"}), message);
}

// A line of another length cannot belong to the block, so it starts the
// next one even when it holds digit characters only; nor can a line of its
// length that holds any other character.
TEST(Decoder, AdjacentBlocksWithACommentOfDigitCharacters) {
  // With the comment "ab", "ab$%e" sets a length of 5. "ab$%f2" has 6 characters, so it starts a
  // new block. "ab$ f" has 5 but holds a blank, and DEL lies just past '~', so these two start one
  // as well.
  const BlockCase cases[] = {
      {"different lengths", "ab$%e\nab$%f2\n", "Hi" + referenceBytes("$%f2")},
      {"equal lengths, a blank", "ab$%e\nab$ f\n", "Hi" + referenceBytes("$ f")},
      {"equal lengths, DEL", "ab$%e\nab$\x7f!\n", "Hi" + referenceBytes("$\x7f!")},
      {"different lengths, multi-line blocks", "ab$%e\n!!!!!\nab$%f2\n!!!!!!\n",
       referenceBytes("$%e!!!!!") + referenceBytes("$%f2!!!!!!")},
  };
  for (const BlockCase& c : cases) {
    EXPECT_EQ(decode(c.input, {"-c", "ab"}), c.decoded) << c.name;
  }
}

TEST(Decoder, AdjacentBlocksVerboseEndEachBlockBeforeTheNext) {
  ChildResult result = run({"-d", "-v", "-c", "ab "}, "ab $%e\nab $%e\nend\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "HiHi");
  // The line that starts the second block is echoed once, under its own heading. The empty line
  // closing the first block comes before that heading, not after the line.
  EXPECT_EQ(result.err, banner() + found + "ab $%e\n\n" + found + "ab $%e\nend\n\n");
}

TEST(Decoder, AdjacentEncodedBlocksOfEqualLineLengthsStaySeparate) {
  std::string first = encodeUnpadded("first message");
  std::string second = encodeUnpadded("the second one");
  // This comment differs from the one the decoder uses, so the block is found by its marker, even
  // directly behind a block with lines of the same length.
  std::string foreign = encodeUnpadded("found by the marker", {"-c", "my.tulk.site "});
  EXPECT_EQ(decode(first + second), "first messagethe second one");
  EXPECT_EQ(decode(first + second + "bye\n"), "first messagethe second one");
  EXPECT_EQ(decode(first + foreign + second), "first messagefound by the markerthe second one");
}

TEST(Decoder, AdjacentEncodedBlocksOfDifferentLineLengthsBothDecode) {
  // Both orders are tried, so the second block's lines are once shorter and once longer than those
  // of the block they end.
  std::string wide = encodeUnpadded("wide block", {"-C", "80", "-L", "3"});
  std::string narrow = encodeUnpadded("narrow block", {"-C", "60", "-L", "5"});
  EXPECT_EQ(decode(wide + narrow), "wide blocknarrow block");
  EXPECT_EQ(decode(narrow + wide), "narrow blockwide block");
}

TEST(Decoder, AdjacentEncodedBlocksVerbose) {
  std::string first = encodeUnpadded("one");
  std::string second = encodeUnpadded("two", {"-C", "60"});
  ChildResult result = run({"-d", "-v"}, first + second + "bye\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "onetwo");
  EXPECT_EQ(result.err, banner() + found + first + "\n" + found + second + "bye\n\n");
}

TEST(Decoder, EncodedBlockVerboseEchoesEveryLine) {
  std::string block = encodeUnpadded("echo");
  // At the end of the input no foreign line ends the block, so only the empty line follows its
  // echo. In the second run "bye" is echoed as well.
  ChildResult atEnd = run({"-d", "-v"}, "Hello\n" + block);
  EXPECT_EQ(atEnd.out, "echo");
  EXPECT_EQ(atEnd.err, banner() + found + block + "\n");
  ChildResult followed = run({"-d", "-v"}, block + "bye\n");
  EXPECT_EQ(followed.out, "echo");
  EXPECT_EQ(followed.err, banner() + found + block + "bye\n\n");
}

// A block typed at a terminal, a line at a time: the end of input typed at
// the start of the next line ends the run at once, and the block is echoed
// as from a file.
TEST(Decoder, BlockTypedAtATerminal) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  std::string terminal = ::ptsname(master);
  int held = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);  // keeps what is typed
  ASSERT_GE(held, 0);
  std::string block = encodeUnpadded("typed");
  // Byte 4 is a terminal's usual end-of-file character; typed at the start of a line it makes a
  // read return no bytes. The program has to stop at that first empty read, since the terminal
  // stays open and another read would wait for more typing.
  std::string typed = "Hello\n" + block + "\x04";
  ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  ChildRun child;
  child.argv = {"drimblesig", "-d", "-v"};
  child.stdinPath = terminal;
  ChildResult result = runChild(child);
  ::close(held);
  ::close(master);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "typed");
  EXPECT_EQ(result.err, banner() + found + block + "\n");
}

// A mail with prose, a separator and two blocks; the prose lines are all of
// other lengths than the blocks' lines.
std::string sampleMail(const std::string& first, const std::string& second) {
  // The first block already ends in a line end, so the one added here makes an empty line, which
  // ends that block whatever its width.
  return "Hello,\n\nsee the blocks below.\n-- \n" + first + "\nsome text between\n" + second +
         "regards\n";
}

TEST(Decoder, SeveralBlocksGiveTheirBytesInOrder) {
  std::mt19937 generator(20240611);
  // 222 bytes fill the default layout of 4 lines of 72 columns to its capacity. The last byte is
  // set to a nonzero value because zero bytes at the end of a message are lost in the number.
  std::string large = support::randomBytes(generator, 222);
  large.back() = '\x7f';
  std::string small = "ok";
  std::string middle = support::randomBytes(generator, 100);
  std::string blockLarge = encodeUnpadded(large);
  std::string blockSmall = encodeUnpadded(small);
  // 50 columns leave 34 digits after the default comment, fewer than the marker test asks for, so
  // only the comment itself can find this block.
  std::string blockMiddle = encodeUnpadded(middle, {"-C", "50", "-L", "5"});
  std::string expectedMiddle = withoutTrailingZeros(middle);

  EXPECT_EQ(decode(sampleMail(blockLarge, blockSmall)), large + small);
  EXPECT_EQ(decode(sampleMail(blockSmall, blockLarge)), small + large);
  // A small number after a large one keeps none of its bytes.
  EXPECT_EQ(decode(sampleMail(blockLarge, blockSmall + "\n" + blockMiddle)),
            large + small + expectedMiddle);
  EXPECT_EQ(decode(blockSmall), small);
}

TEST(Decoder, IndentedBlockIsFoundQuotedBlockIsNot) {
  std::string block = encodeUnpadded("indented message");
  // Each of the block's four lines gets another pairing of indent and trailing blanks; all must be
  // trimmed to the same length for the block to hold together.
  const std::string indents[] = {"  ", "\t", " \t ", ""};
  const std::string trails[] = {" ", "\t\t", "", " \t"};
  std::string indented, quoted;
  std::size_t i = 0;
  for (const std::string& line : splitLines(block)) {
    indented += indents[i % 4] + line + trails[i % 4] + "\n";
    // The quote sign puts the first blank ahead of the marker, and the line no longer begins with
    // the comment, so both tests fail.
    quoted += "> " + line + "\n";
    ++i;
  }
  EXPECT_EQ(decode("text\n" + indented + "more\n"), "indented message");
  EXPECT_EQ(decode("text\n" + quoted + "more\n"), "");
}

TEST(Decoder, ProseOfTheBlocksLineLengthIsTakenIn) {
  std::string block = encodeUnpadded("message");
  std::string prose = "A line of prose that happens to be as long as each line of the block";
  // 72 is the width of the block's lines. The prose has 68 characters and gets four dots, so its
  // length alone makes it part of the number.
  prose.resize(72, '.');
  std::string decoded = decode(block + prose + "\nshort\n");
  EXPECT_EQ(decoded, referenceBytes(blockDigits(block, 16) + prose));
  EXPECT_NE(decoded, "message");
}

TEST(Decoder, LongLinesAreSeenAsTheirFirst2048Characters) {
  std::mt19937 generator(2049);
  std::string first = randomDigits(generator, 2045);
  std::string second = randomDigits(generator, 2048);
  // The first line has 3 + 2045 + 1 = 2049 characters and the second 2050. Both are cut to 2048,
  // so "X" and "YZ" vanish and the second line still matches the block's length.
  std::string input = "ab " + first + "X\n" + second + "YZ\nend\nab $%e\n";
  ASSERT_EQ(input.find('\n'), 2049u);
  EXPECT_EQ(decode(input, {"-c", "ab "}), referenceBytes(first + second) + "Hi");
}

TEST(Decoder, LongProseLineIsSkippedAsAWhole) {
  std::string prose(5000, 'x');
  // The start of a block is placed exactly where the cut falls. If the rest of the line were read
  // as a line of its own, it would decode to additional bytes ahead of "Hi".
  prose.replace(2048, 6, "ab $%e");
  EXPECT_EQ(decode(prose + "\nab $%e\n", {"-c", "ab "}), "Hi");
}

std::string withCrLf(const std::string& text) {
  std::string result;
  for (char c : text) result += c == '\n' ? "\r\n" : std::string(1, c);
  return result;
}

// Carriage returns scattered through every line, some doubled.
std::string withCrNoise(const std::string& text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both patterns can hit the same index, as at 38, and then put three carriage returns in a
    // row. The one added at the end stands behind the last line end.
    if (i % 7 == 3) result += '\r';
    if (i % 11 == 5) result += "\r\r";
    result += text[i];
  }
  return result + "\r";
}

std::string withTrailingBlanks(const std::string& text) {
  std::string result;
  for (const std::string& line : splitLines(text)) result += line + " \t\n";
  return result;
}

TEST(Decoder, CarriageReturnsAreDropped) {
  std::string mail =
      sampleMail(encodeUnpadded("first"), encodeUnpadded("second", {"-C", "40", "-L", "6"})) +
      encodeUnpadded("third", {"-c", "my.tulk.site ", "-C", "60", "-L", "3"}) + "ab $%e\n";
  // Standard error is compared too, so the echo must show the lines without carriage returns and
  // outer blanks. The closing "ab $%e" is no block under the default comment; it only ends the
  // third one.
  ChildResult plain = run({"-d", "-v"}, mail);
  ASSERT_EQ(plain.out, "firstsecondthird");
  const std::string variants[] = {withCrLf(mail), withCrNoise(mail), withCrNoise(withCrLf(mail)),
                                  withCrLf(withTrailingBlanks(mail))};
  for (const std::string& variant : variants) {
    ChildResult result = run({"-d", "-v"}, variant);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, plain.out);
    EXPECT_EQ(result.err, plain.err);
  }
  EXPECT_EQ(decode("ab $\r%e\r\n\r!!!!!!\r\n", {"-c", "ab "}), referenceBytes("$%e!!!!!!"));
  // The carriage return goes before the blanks in front of it are trimmed.
  EXPECT_EQ(decode("x\r\n" + markerLine("my.tulk.site") + " \t \r\n"), "Hi");
}

TEST(Decoder, InputWithoutBlockLeavesAnEmptyOutputFile) {
  const std::string inputs[] = {
      "", "\n", "no block here\njust prose\n", "ab\n", "> http://tulk.sig !!!!!!\n", "-- \n"};
  for (const std::string& input : inputs) {
    // Each input runs once without an output file and once with an old one: the file must be
    // created in the first case and emptied in the second, with status 0 in both.
    for (bool existing : {false, true}) {
      std::map<std::string, std::string> files;
      if (existing) files["out"] = "stale contents";
      ChildResult result = run({"-d", "-o", "out"}, input, files);
      EXPECT_EQ(result.status, 0) << input;
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "");
      ASSERT_EQ(result.files.count("out"), 1u) << input;
      EXPECT_EQ(result.files.at("out"), "") << input;
    }
  }
}

TEST(Decoder, NamedInputAndOutputFiles) {
  // Without "-c ab " the mail holds no block, so the old output is emptied. The second run adds
  // the comment and gets the bytes from the same mail.
  ChildResult result =
      run({"-d", "-o", "out", "mail"}, "", {{"mail", "x\nab $%e\n"}, {"out", "stale"}});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.files.at("out"), "");
  ChildResult decoded =
      run({"-d", "-c", "ab ", "-o", "out", "mail"}, "", {{"mail", "x\nab $%e\n"}});
  EXPECT_EQ(decoded.status, 0);
  EXPECT_EQ(decoded.out, "");
  EXPECT_EQ(decoded.files.at("out"), "Hi");
}

TEST(Decoder, MissingInputNamesTheStreamAndLeavesTheOutputAlone) {
  // The input has to be opened before the output is created or emptied; in the other order "keep
  // me" would be lost.
  ChildResult result = run({"-d", "-o", "out", "missing.txt"}, "", {{"out", "keep me"}});
  EXPECT_EQ(result.status, 42);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(withoutLocation(result.err),
            "drimblesig: cannot open Input for reading (No such file or directory) (error #442)\n");
  EXPECT_EQ(result.files.at("out"), "keep me");
}

TEST(Decoder, OutputThatCannotBeCreatedNamesTheFile) {
  // The report gives the output's name as typed, unlike the one for a missing input, which says
  // "Input".
  ChildResult result = run({"-d", "-o", "missingdir/x"}, "ab $%e\n");
  EXPECT_EQ(result.status, 42);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(withoutLocation(result.err),
            "drimblesig: cannot open file `missingdir/x' for writing (No such file or directory) "
            "(error #443)\n");
}

}  // namespace
