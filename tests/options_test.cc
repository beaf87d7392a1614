/*
 * Tests the command line at two levels. A table of rows runs the built program as a child process
 * and compares its output, diagnostics, status and files, so it shows that options take effect and
 * in which order messages appear. The in-process tests then call parseCount and parseOptions
 * directly and look at return values, the global settings, the reordered argv and the error text.
 * Runs that end early are caught as a status, and the settings are initialized again before each
 * parse because they are shared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "filter/cli/count.h"
#include "filter/cli/options.h"
#include "filter/procedures/run_settings.h"
#include "filter/streams/run_end.h"
#include "harness.h"
#include "inprocess.h"
#include "support.h"

namespace {

// These 16 bytes take up digit places on the first line, so the default block of 72 columns and 4
// lines has 4 * 72 - 16 = 272 digits.
const std::string defaultComment = "http://tulk.sig ";
const std::string prefix = "drimblesig: ";
// More than any default block holds: reading it as the message fails with
// "message too long", which shows that standard input was not the input.
const std::string tooLong(300, 'm');

// The block that an empty message gives with padding off: every digit "!".
std::string zeroBlock(const std::string& comment, int cols, int lines, bool sep = false) {
  std::string block = sep ? "-- \n" : "";
  // Only the first line gives up columns to the comment: at 20 columns the 16-byte default leaves
  // four "!". A comment as wide as the line leaves none, and the clamp below keeps a negative
  // count from turning into a huge string length.
  int first = cols - static_cast<int>(comment.size());
  block += comment + std::string(first > 0 ? first : 0, '!') + "\n";
  for (int i = 2; i <= lines; ++i) block += std::string(cols > 0 ? cols : 0, '!') + "\n";
  return block;
}

// The capacity line of --max for a block of this many digits.
std::string maxLine(int digits) { return std::to_string(support::capacityOf(digits)) + "\n"; }

// One run of the built program: arguments, environment, standard input and
// files before; standard output, standard error, status and the files
// created after.
struct Row {
  // Each field has a default, so a row names only what differs from a run with empty input, no
  // output and status 0. Designated initializers must follow the order of declaration here, so
  // moving a field means reordering the rows.
  std::vector<std::string> args{};
  std::vector<std::string> env{};
  std::string stdinBytes{};
  std::map<std::string, std::string> files{};
  std::string out{};
  std::string err{};
  int status = 0;
  std::map<std::string, std::string> created{};
};

// Rows that name an input file pair an empty file with the oversized standard input. If the
// program read standard input after all, it would fail with "message too long" instead of giving
// the zero block. Rows with -d decode empty input and so leave standard output empty, which lets
// the capacity line or the banner be checked alone.
std::vector<Row> rows() {
  const std::string block = zeroBlock(defaultComment, 72, 4);
  const std::string cols80 = zeroBlock(defaultComment, 80, 4);
  const std::string banner = helpBanner();
  // Long names may be shortened while they stay unique: "--col" is accepted, but "--co" fits both
  // cols and comment. An ambiguous option takes no value, so in "--c 5" the 5 becomes the input
  // name. Option values may start with a dash, as in "-c -d". Parse diagnostics come first on
  // standard error, then the capacity, then the banner. A 3000-byte comment counts as 2048 bytes,
  // which leaves 4 * 600 - 2048 = 352 digits. A negative width is carried through: 4 * -5 - 16 =
  // -36.
  return {
      // Settings reach the run: the block's shape and the capacity show them.
      {.args = {"-N"}, .out = block},
      {.args = {"-d"}},
      {.args = {"--max", "-d"}, .err = maxLine(272)},
      {.args = {"--m", "-d"}, .err = maxLine(272)},
      {.args = {"-dm"}, .err = maxLine(272)},
      {.args = {"-C", "80", "-m", "-d"}, .err = maxLine(4 * 80 - 16)},
      {.args = {"--col=80", "-N"}, .out = cols80},
      {.args = {"--cols", "80", "-N"}, .out = cols80},
      {.args = {"-C80", "-N"}, .out = cols80},
      {.args = {"-NC80"}, .out = cols80},
      {.args = {"-NC", "80"}, .out = cols80},
      {.args = {"-C", "10", "-C", "20", "-N"}, .out = zeroBlock(defaultComment, 20, 4)},
      {.args = {"--lines", "2", "-N"}, .out = zeroBlock(defaultComment, 72, 2)},
      {.args = {"--l=3", "-N"}, .out = zeroBlock(defaultComment, 72, 3)},
      {.args = {"-L1", "-N"}, .out = zeroBlock(defaultComment, 72, 1)},
      {.args = {"--com=xyz", "-N"}, .out = zeroBlock("xyz", 72, 4)},
      {.args = {"-c", "-d", "-N"}, .out = zeroBlock("-d", 72, 4)},
      {.args = {"--comment=a=b", "-N"}, .out = zeroBlock("a=b", 72, 4)},
      {.args = {"--comment=", "-m", "-d"}, .err = maxLine(288)},
      {.args = {"-c", "", "-m", "-d"}, .err = maxLine(288)},
      {.args = {"-c", std::string(3000, 'x'), "-C", "600", "-m", "-d"},
       .err = maxLine(2400 - 2048)},
      {.args = {"--sep", "-N"}, .out = zeroBlock(defaultComment, 72, 4, true)},
      {.args = {"-sN"}, .out = zeroBlock(defaultComment, 72, 4, true)},
      {.args = {"--nopad"}, .out = block},
      {.args = {"--n", "--s", "--d", "--v"}, .err = banner},
      {.args = {"-vC80", "-md"}, .err = maxLine(304) + banner},
      // Numbers in the other notations.
      {.args = {"-C", "$48", "-m", "-d"}, .err = maxLine(272)},
      {.args = {"--cols=16#48", "-m", "-d"}, .err = maxLine(272)},
      {.args = {"-C+72", "-m", "-d"}, .err = maxLine(272)},
      {.args = {"-C", " 72", "-m", "-d"}, .err = maxLine(272)},
      {.args = {"-C", "4294967368", "-m", "-d"}, .err = maxLine(272)},
      {.args = {"-C", "-5", "-m", "-d"}, .err = maxLine(-20 - 16)},
      // The six diagnostics; the run goes on.
      {.args = {"--bogus=1", "-N"},
       .out = block,
       .err = prefix + "unrecognized option `--bogus=1'\n"},
      {.args = {"--sepx", "-N"}, .out = block, .err = prefix + "unrecognized option `--sepx'\n"},
      {.args = {"--co", "-N"}, .out = block, .err = prefix + "option `--co' is ambiguous\n"},
      {.args = {"--co=x", "-N"}, .out = block, .err = prefix + "option `--co=x' is ambiguous\n"},
      {.args = {"--c", "5", "-N"},
       .stdinBytes = tooLong,
       .files = {{"5", ""}},
       .out = block,
       .err = prefix + "option `--c' is ambiguous\n"},
      {.args = {"--sep=x", "-N"},
       .out = block,
       .err = prefix + "option `--sep' doesn't allow an argument\n"},
      {.args = {"--se=1", "-N"},
       .out = block,
       .err = prefix + "option `--sep' doesn't allow an argument\n"},
      {.args = {"--m=3", "-N"},
       .out = block,
       .err = prefix + "option `--max' doesn't allow an argument\n"},
      {.args = {"--help=x", "-N"},
       .out = block,
       .err = prefix + "option `--help' doesn't allow an argument\n"},
      {.args = {"-N", "--col"},
       .out = block,
       .err = prefix + "option `--col' requires an argument\n"},
      {.args = {"-N", "--lines"},
       .out = block,
       .err = prefix + "option `--lines' requires an argument\n"},
      {.args = {"-N", "-C"}, .out = block, .err = prefix + "option requires an argument -- C\n"},
      {.args = {"-NC"}, .out = block, .err = prefix + "option requires an argument -- C\n"},
      {.args = {"-q", "-N"}, .out = block, .err = prefix + "invalid option -- q\n"},
      {.args = {"-:N"}, .out = block, .err = prefix + "invalid option -- :\n"},
      {.args = {"-vq", "-d"}, .err = prefix + "invalid option -- q\n" + banner},
      {.args = {"--bogus", "-q", "--co", "-N", "--sep=1", "-C"},
       .out = block,
       .err = prefix + "unrecognized option `--bogus'\n" + prefix + "invalid option -- q\n" +
              prefix + "option `--co' is ambiguous\n" + prefix +
              "option `--sep' doesn't allow an argument\n" + prefix +
              "option requires an argument -- C\n"},
      // The input name.
      {.args = {"-N", "--", "-x"}, .stdinBytes = tooLong, .files = {{"-x", ""}}, .out = block},
      {.args = {"-N", "--", "--max", "-q"},
       .stdinBytes = tooLong,
       .files = {{"--max", ""}},
       .out = block},
      {.args = {"-N", "--"}, .out = block},
      {.args = {"-N", "-"},
       .stdinBytes = tooLong,
       .err = prefix + "message too long\n",
       .status = 1},
      {.args = {"a", "b", "-N"}, .stdinBytes = tooLong, .files = {{"a", ""}}, .out = block},
      {.args = {"x", "-N", "--max", "-q"},
       .stdinBytes = tooLong,
       .files = {{"x", ""}},
       .out = block,
       .err = prefix + "invalid option -- q\n" + maxLine(272)},
      // Scanning stops at the first non-option when POSIXLY_CORRECT is set.
      {.args = {"-N", "x", "--max", "-q"},
       .env = {"POSIXLY_CORRECT=1"},
       .stdinBytes = tooLong,
       .files = {{"x", ""}},
       .out = block},
      {.args = {"-N", "x", "--max", "-q"},
       .env = {"POSIXLY_CORRECT="},
       .stdinBytes = tooLong,
       .files = {{"x", ""}},
       .out = block},
      {.args = {"-N", "x", "--max", "-q"},
       .env = {"A=1", "posixly_correct=y"},
       .stdinBytes = tooLong,
       .files = {{"x", ""}},
       .out = block},
      {.args = {"-N", "x", "--max", "-q"},
       .env = {"PosixLy_CorRect=no"},
       .stdinBytes = tooLong,
       .files = {{"x", ""}},
       .out = block},
      {.args = {"-N", "x", "--max", "-q"},
       .env = {"POSIXLY_CORRECTX=1", "XPOSIXLY_CORRECT=1", "POSIXLY=1"},
       .stdinBytes = tooLong,
       .files = {{"x", ""}},
       .out = block,
       .err = prefix + "invalid option -- q\n" + maxLine(272)},
      // The output name.
      {.args = {"-o", "-d", "-N"}, .created = {{"-d", block}}},
      {.args = {"-Noout"}, .created = {{"out", block}}},
      {.args = {"--o", "f", "-N"}, .created = {{"f", block}}},
      {.args = {"--output=", "-N"}, .out = block},
      // An invalid number ends the run at once: no later option, no input, no file.
      {.args = {"-o", "out", "-C", "7.2", "-N"},
       .stdinBytes = tooLong,
       .err = prefix + "invalid number\n",
       .status = 1},
      {.args = {"--cols="}, .err = prefix + "invalid number\n", .status = 1},
      {.args = {"-Cv"}, .err = prefix + "invalid number\n", .status = 1},
      {.args = {"-C", "x", "-q", "-h"}, .err = prefix + "invalid number\n", .status = 1},
      {.args = {"-q", "-L", "1#0"},
       .err = prefix + "invalid option -- q\n" + prefix + "invalid number\n",
       .status = 1},
  };
}

// The trace prints the arguments and environment of the failing row. Checks are non-fatal, so one
// bad row does not hide those after it.
TEST(Options, CommandLineTable) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(testing::PrintToString(row.args) + " env " + testing::PrintToString(row.env));
    ChildRun run;
    run.argv.insert(run.argv.end(), row.args.begin(), row.args.end());
    run.env = row.env;
    run.stdinBytes = row.stdinBytes;
    run.files = row.files;
    ChildResult result = runChild(run);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(result.status, row.status);
    std::map<std::string, std::string> files = row.files;
    // Files are compared as a whole, so an unexpected file fails the row too. insert keeps an
    // entry that already exists, so created can only add names that are not in files.
    files.insert(row.created.begin(), row.created.end());
    EXPECT_EQ(result.files, files);
  }
}

// parseCount in-process: a bad value ends the run with RunEnd{1} after one
// line on standard error, which goes to a temporary file here.
class ParseCount : public InProcess {};

TEST_F(ParseCount, ReadsEveryNotation) {
  // A value is optional blanks, an optional sign, then decimal digits, "$" with hex digits, or
  // base#digits, with letters in either case: "3#21" is 2 * 3 + 1 = 7. A leading zero does not
  // mean octal. Large values wrap to 32 bits instead of failing: 4294967368 is 2^32 + 72 and gives
  // 72, 2147483648 gives INT32_MIN, and even a value beyond 64 bits is reduced this way.
  const std::pair<std::string, int32_t> cases[] = {
      {"72", 72},
      {"$48", 72},
      {"16#48", 72},
      {"+72", 72},
      {" 72", 72},
      {"\t\n 72", 72},
      {"0", 0},
      {"-0", 0},
      {"010", 10},
      {"-5", -5},
      {"+16#10", 16},
      {"-$10", -16},
      {"36#z", 35},
      {"36#Z", 35},
      {"36#10", 36},
      {"2#101", 5},
      {"3#21", 7},
      {"10#99", 99},
      {"16#ff", 255},
      {"16#FF", 255},
      {"$fF", 255},
      {"$aBcDeF", 0xabcdef},
      {"4294967368", 72},
      {"4294967295", -1},
      {"2147483648", INT32_MIN},
      {"-2147483649", INT32_MAX},
      {"100000000000000000000", 1661992960},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(testing::PrintToString(value));
    EXPECT_EQ(dsig::parseCount(value), expected);
  }
  EXPECT_EQ(errors(), "");
}

TEST_F(ParseCount, RejectsAnythingElseWithInvalidNumber) {
  // Bases outside 2 to 36 fail, as do digits not below their base ("2#2") and prefixes with no
  // digits after them. The sign goes before the prefix, once, with no blank behind it. Space, tab
  // and newline may lead a value, but "\v" and "\r" may not, and nothing may follow the last
  // digit, not even a blank.
  const std::string cases[] = {
      "72 ", "0x48", "7.2",  "1#0",   "37#1",    "0#1",   "",    " ",    "\t\n", "-",
      "+",   "$",    "16#",  "$10#5", "16#10#2", "2#2",   "$g",  "16#g", "#5",   "++1",
      "+ 7", "- 5",  "\v72", "\r72",  "72\n",    "16#-1", "$-1", "a",    "1e3",  "٣",
      "72x", "2#",   "2#1 ", "36#z!", "-$",      "$ f",   "1 2",
  };
  std::string expectedErrors;
  for (const std::string& value : cases) {
    SCOPED_TRACE(testing::PrintToString(value));
    restart();
    EXPECT_EQ(endStatus([&value] { dsig::parseCount(value); }), 1);
    // The captured error text is not emptied by restart, so the expected text grows by one line
    // per value.
    expectedErrors += "prog: invalid number\n";
    EXPECT_EQ(errors(), expectedErrors);
  }
}

// The explicit length of 3 matters: built from the plain literal, the view would stop at the NUL
// and hold the valid value "72".
TEST_F(ParseCount, KeepsTheBytesOfAValueAsGiven) {
  // A NUL inside the value is a trailing character like any other.
  EXPECT_THROW(dsig::parseCount(std::string_view("72\0", 3)), dsig::RunEnd);
  EXPECT_EQ(errors(), "prog: invalid number\n");
}

// parseOptions in-process: what it leaves in the settings and in argv.
class ParseOptions : public InProcess {
 protected:
  // Settings go back to their defaults first, so a test can parse several times. The arrays are
  // members because parseOptions reorders argv in place and argvNow reads that order after the
  // call.
  void parse(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    dsig::initSettings();
    argv_ = std::make_unique<support::CArray>(args);
    envp_ = std::make_unique<support::CArray>(env);
    dsig::parseOptions(argv_->size(), argv_->data(), envp_->data());
  }
  std::vector<std::string> argvNow() {
    return std::vector<std::string>(argv_->data(), argv_->data() + argv_->size());
  }
  std::unique_ptr<support::CArray> argv_, envp_;
};

TEST_F(ParseOptions, DefaultsWithoutArguments) {
  parse({"prog"});
  const dsig::Settings& s = dsig::settings;
  EXPECT_EQ(s.cols, 72);
  EXPECT_EQ(s.lines, 4);
  EXPECT_EQ(s.inputName, "-");
  EXPECT_EQ(s.outputName, "-");
  EXPECT_EQ(s.sep, "");
  EXPECT_EQ(s.comment, defaultComment);
  EXPECT_FALSE(s.decode);
  EXPECT_FALSE(s.verbose);
  EXPECT_TRUE(s.pad);
  EXPECT_FALSE(s.max);
}

// The cluster sets five flags with one argument. "-d" after -o and "-3" after -L are taken as
// values, and "$ff" shows that the count notations work for options: 15 * 16 + 15 = 255.
TEST_F(ParseOptions, EveryOptionReachesItsField) {
  parse({"prog", "-vdsmN", "-o", "-d", "--comment=a=b", "-L", "-3", "--cols", "$ff"});
  const dsig::Settings& s = dsig::settings;
  EXPECT_EQ(s.outputName, "-d");
  EXPECT_EQ(s.comment, "a=b");
  EXPECT_EQ(s.sep, "-- ");
  EXPECT_EQ(s.lines, -3);
  EXPECT_EQ(s.cols, 255);
  EXPECT_TRUE(s.decode && s.verbose && s.max);
  EXPECT_FALSE(s.pad);
  EXPECT_EQ(errors(), "");
}

// An empty value replaces the default instead of counting as not given, both in the "=" form and
// as a separate argument.
TEST_F(ParseOptions, EmptyValuesAreKept) {
  parse({"prog", "--output=", "-c", ""});
  EXPECT_EQ(dsig::settings.outputName, "");
  EXPECT_EQ(dsig::settings.comment, "");
}

TEST_F(ParseOptions, LongValuesKeepTheirFirst2048Bytes) {
  std::string longText;
  // Running numbers make the text differ from place to place, so a cut that kept the wrong 2048
  // bytes would not compare equal.
  for (int i = 0; longText.size() < 5000; ++i) longText += std::to_string(i);
  parse({"prog", "-o", longText, "--comment=" + longText, longText});
  std::string cut = longText.substr(0, 2048);
  EXPECT_EQ(dsig::settings.outputName, cut);
  EXPECT_EQ(dsig::settings.comment, cut);
  EXPECT_EQ(dsig::settings.inputName, cut);
}

// Both groups keep their own order, and "5" moves along with its -C. Only the first non-option
// becomes the input name; "b", "c" and "d" have no effect on it.
TEST_F(ParseOptions, NonOptionsAreMovedBehindTheOptions) {
  parse({"prog", "a", "-d", "b", "c", "-C", "5", "d", "-v"});
  EXPECT_EQ(argvNow(),
            (std::vector<std::string>{"prog", "-d", "-C", "5", "-v", "a", "b", "c", "d"}));
  EXPECT_EQ(dsig::settings.inputName, "a");
  EXPECT_TRUE(dsig::settings.decode && dsig::settings.verbose);
  EXPECT_EQ(dsig::settings.cols, 5);
}

// The variable's name is matched in any letter case and an empty value is enough. Since scanning
// ends at "a", the later -d is never seen as an option.
TEST_F(ParseOptions, InOrderModeStopsAtTheFirstNonOption) {
  parse({"prog", "-v", "a", "-d", "b"}, {"HOME=/", "Posixly_Correct="});
  EXPECT_EQ(argvNow(), (std::vector<std::string>{"prog", "-v", "a", "-d", "b"}));
  EXPECT_EQ(dsig::settings.inputName, "a");
  EXPECT_TRUE(dsig::settings.verbose);
  EXPECT_FALSE(dsig::settings.decode);
}

TEST_F(ParseOptions, DoubleDashMakesTheRestNonOptions) {
  parse({"prog", "--", "-d", "-v"});
  EXPECT_EQ(dsig::settings.inputName, "-d");
  EXPECT_FALSE(dsig::settings.decode || dsig::settings.verbose);
  parse({"prog", "-"});
  EXPECT_EQ(dsig::settings.inputName, "-");
}

// Non-options before "--" move behind the options with the "--", ahead of
// the non-options after it, the order of each group kept; in order mode
// nothing moves and scanning stops at the first non-option.
TEST_F(ParseOptions, DoubleDashAfterNonOptions) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<std::string> after;
    bool verbose;
  };
  const std::vector<std::string> inOrder = {"POSIXLY_CORRECT=1"};
  // In the last case -v and "--" move ahead of "x" and "y", while "-d" stays behind them as a
  // plain name. That is why decode must be false in every case and the input name is "x"
  // throughout.
  const Case cases[] = {
      {{"prog", "x", "--", "-d"}, {}, {"prog", "--", "x", "-d"}, false},
      {{"prog", "x", "--", "-d"}, inOrder, {"prog", "x", "--", "-d"}, false},
      {{"prog", "x", "-v", "--", "b"}, {}, {"prog", "-v", "--", "x", "b"}, true},
      {{"prog", "x", "-v", "--", "b"}, inOrder, {"prog", "x", "-v", "--", "b"}, false},
      {{"prog", "x", "y", "-v", "--", "-d", "b"},
       {},
       {"prog", "-v", "--", "x", "y", "-d", "b"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " env " + testing::PrintToString(c.env));
    restart();
    parse(c.args, c.env);
    EXPECT_EQ(argvNow(), c.after);
    EXPECT_EQ(dsig::settings.inputName, "x");
    EXPECT_EQ(dsig::settings.verbose, c.verbose);
    EXPECT_FALSE(dsig::settings.decode);
  }
}

// Each faulty option is reported in argument order and then skipped, so even "--help=x" does not
// end the run. "--c" leaves "5" unused, which makes it the input name while cols stays 72.
TEST_F(ParseOptions, BadOptionsChangeNothing) {
  parse({"prog", "--sep=x", "--help=x", "--c", "5", "--max=1", "-q", "-C"});
  const dsig::Settings& s = dsig::settings;
  EXPECT_EQ(s.sep, "");
  EXPECT_FALSE(s.max);
  EXPECT_EQ(s.cols, 72);
  EXPECT_EQ(s.inputName, "5");
  EXPECT_EQ(errors(),
            "prog: option `--sep' doesn't allow an argument\n"
            "prog: option `--help' doesn't allow an argument\n"
            "prog: option `--c' is ambiguous\n"
            "prog: option `--max' doesn't allow an argument\n"
            "prog: invalid option -- q\n"
            "prog: option requires an argument -- C\n");
}

// Options take effect as they are scanned: the comment before -h is already stored, while -q after
// it is never reached and so gives no diagnostic.
TEST_F(ParseOptions, HelpEndsTheRunWithStatusZero) {
  EXPECT_EQ(endStatus([this] { parse({"prog", "-c", "xyz", "-h", "-q"}); }), 0);
  EXPECT_EQ(dsig::settings.comment, "xyz");
  EXPECT_EQ(errors(), "");
}

}  // namespace
