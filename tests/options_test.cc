#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cli/messages.h"
#include "cli/options.h"
#include "cli/settings.h"
#include "harness.h"
#include "inprocess.h"

namespace {

const std::string defaultComment = "http://tulk.sig ";
const std::string prefix = "drimblesig: ";
// More than any default block holds: reading it as the message fails with
// "message too long", which shows that standard input was not the input.
const std::string tooLong(300, 'm');

// The block that an empty message gives with padding off: every digit "!".
std::string zeroBlock(const std::string& comment, int cols, int lines, bool sep = false) {
  std::string block = sep ? "-- \n" : "";
  int first = cols - static_cast<int>(comment.size());
  block += comment + std::string(first > 0 ? first : 0, '!') + "\n";
  for (int i = 2; i <= lines; ++i) block += std::string(cols > 0 ? cols : 0, '!') + "\n";
  return block;
}

// The capacity line of --max for a block of this many digits.
std::string maxLine(int digits) {
  long double bytes = static_cast<long double>(std::log(94.0)) / std::log(2.0) * digits * 0.125L;
  return std::to_string(static_cast<long long>(bytes)) + "\n";
}

struct Row {
  Row(std::vector<std::string> a, std::vector<std::string> e, std::string in,
      std::map<std::string, std::string> f, std::string o, std::string r, int s = 0,
      std::map<std::string, std::string> c = {})
      : args(std::move(a)),
        env(std::move(e)),
        stdinBytes(std::move(in)),
        files(std::move(f)),
        out(std::move(o)),
        err(std::move(r)),
        status(s),
        created(std::move(c)) {}
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string stdinBytes;
  std::map<std::string, std::string> files;
  std::string out;
  std::string err;
  int status = 0;
  std::map<std::string, std::string> created;
};

std::vector<Row> rows() {
  const std::string block = zeroBlock(defaultComment, 72, 4);
  const std::string cols80 = zeroBlock(defaultComment, 80, 4);
  const std::string banner = helpBanner();
  const std::map<std::string, std::string> none;
  const std::vector<std::string> clean;
  return {
      // Settings reach the run: the block's shape and the capacity show them.
      {{"-N"}, clean, "", none, block, ""},
      {{"-d"}, clean, "", none, "", ""},
      {{"--max", "-d"}, clean, "", none, "", maxLine(272)},
      {{"--m", "-d"}, clean, "", none, "", maxLine(272)},
      {{"-dm"}, clean, "", none, "", maxLine(272)},
      {{"-C", "80", "-m", "-d"}, clean, "", none, "", maxLine(4 * 80 - 16)},
      {{"--col=80", "-N"}, clean, "", none, cols80, ""},
      {{"--cols", "80", "-N"}, clean, "", none, cols80, ""},
      {{"-C80", "-N"}, clean, "", none, cols80, ""},
      {{"-NC80"}, clean, "", none, cols80, ""},
      {{"-NC", "80"}, clean, "", none, cols80, ""},
      {{"-C", "10", "-C", "20", "-N"}, clean, "", none, zeroBlock(defaultComment, 20, 4), ""},
      {{"--lines", "2", "-N"}, clean, "", none, zeroBlock(defaultComment, 72, 2), ""},
      {{"--l=3", "-N"}, clean, "", none, zeroBlock(defaultComment, 72, 3), ""},
      {{"-L1", "-N"}, clean, "", none, zeroBlock(defaultComment, 72, 1), ""},
      {{"--com=xyz", "-N"}, clean, "", none, zeroBlock("xyz", 72, 4), ""},
      {{"-c", "-d", "-N"}, clean, "", none, zeroBlock("-d", 72, 4), ""},
      {{"--comment=a=b", "-N"}, clean, "", none, zeroBlock("a=b", 72, 4), ""},
      {{"--comment=", "-m", "-d"}, clean, "", none, "", maxLine(288)},
      {{"-c", "", "-m", "-d"}, clean, "", none, "", maxLine(288)},
      {{"-c", std::string(3000, 'x'), "-C", "600", "-m", "-d"},
       clean,
       "",
       none,
       "",
       maxLine(2400 - 2048)},
      {{"--sep", "-N"}, clean, "", none, zeroBlock(defaultComment, 72, 4, true), ""},
      {{"-sN"}, clean, "", none, zeroBlock(defaultComment, 72, 4, true), ""},
      {{"--nopad"}, clean, "", none, block, ""},
      {{"--n", "--s", "--d", "--v"}, clean, "", none, "", banner},
      {{"-vC80", "-md"}, clean, "", none, "", maxLine(304) + banner},
      // Numbers in the other notations.
      {{"-C", "$48", "-m", "-d"}, clean, "", none, "", maxLine(272)},
      {{"--cols=16#48", "-m", "-d"}, clean, "", none, "", maxLine(272)},
      {{"-C+72", "-m", "-d"}, clean, "", none, "", maxLine(272)},
      {{"-C", " 72", "-m", "-d"}, clean, "", none, "", maxLine(272)},
      {{"-C", "4294967368", "-m", "-d"}, clean, "", none, "", maxLine(272)},
      {{"-C", "-5", "-m", "-d"}, clean, "", none, "", maxLine(-20 - 16)},
      // The six diagnostics; the run goes on.
      {{"--bogus=1", "-N"}, clean, "", none, block, prefix + "unrecognized option `--bogus=1'\n"},
      {{"--sepx", "-N"}, clean, "", none, block, prefix + "unrecognized option `--sepx'\n"},
      {{"--co", "-N"}, clean, "", none, block, prefix + "option `--co' is ambiguous\n"},
      {{"--co=x", "-N"}, clean, "", none, block, prefix + "option `--co=x' is ambiguous\n"},
      {{"--c", "5", "-N"},
       clean,
       tooLong,
       {{"5", ""}},
       block,
       prefix + "option `--c' is ambiguous\n"},
      {{"--sep=x", "-N"},
       clean,
       "",
       none,
       block,
       prefix + "option `--sep' doesn't allow an argument\n"},
      {{"--se=1", "-N"},
       clean,
       "",
       none,
       block,
       prefix + "option `--sep' doesn't allow an argument\n"},
      {{"--m=3", "-N"},
       clean,
       "",
       none,
       block,
       prefix + "option `--max' doesn't allow an argument\n"},
      {{"--help=x", "-N"},
       clean,
       "",
       none,
       block,
       prefix + "option `--help' doesn't allow an argument\n"},
      {{"-N", "--col"}, clean, "", none, block, prefix + "option `--col' requires an argument\n"},
      {{"-N", "--lines"},
       clean,
       "",
       none,
       block,
       prefix + "option `--lines' requires an argument\n"},
      {{"-N", "-C"}, clean, "", none, block, prefix + "option requires an argument -- C\n"},
      {{"-NC"}, clean, "", none, block, prefix + "option requires an argument -- C\n"},
      {{"-q", "-N"}, clean, "", none, block, prefix + "invalid option -- q\n"},
      {{"-:N"}, clean, "", none, block, prefix + "invalid option -- :\n"},
      {{"-vq", "-d"}, clean, "", none, "", prefix + "invalid option -- q\n" + banner},
      {{"--bogus", "-q", "--co", "-N", "--sep=1", "-C"},
       clean,
       "",
       none,
       block,
       prefix + "unrecognized option `--bogus'\n" + prefix + "invalid option -- q\n" + prefix +
           "option `--co' is ambiguous\n" + prefix + "option `--sep' doesn't allow an argument\n" +
           prefix + "option requires an argument -- C\n"},
      // The input name.
      {{"-N", "--", "-x"}, clean, tooLong, {{"-x", ""}}, block, ""},
      {{"-N", "--", "--max", "-q"}, clean, tooLong, {{"--max", ""}}, block, ""},
      {{"-N", "--"}, clean, "", none, block, ""},
      {{"-N", "-"}, clean, tooLong, none, "", prefix + "message too long\n", 1},
      {{"a", "b", "-N"}, clean, tooLong, {{"a", ""}}, block, ""},
      {{"x", "-N", "--max", "-q"},
       clean,
       tooLong,
       {{"x", ""}},
       block,
       prefix + "invalid option -- q\n" + maxLine(272)},
      // Scanning stops at the first non-option when POSIXLY_CORRECT is set.
      {{"-N", "x", "--max", "-q"}, {"POSIXLY_CORRECT=1"}, tooLong, {{"x", ""}}, block, ""},
      {{"-N", "x", "--max", "-q"}, {"POSIXLY_CORRECT="}, tooLong, {{"x", ""}}, block, ""},
      {{"-N", "x", "--max", "-q"}, {"A=1", "posixly_correct=y"}, tooLong, {{"x", ""}}, block, ""},
      {{"-N", "x", "--max", "-q"}, {"PosixLy_CorRect=no"}, tooLong, {{"x", ""}}, block, ""},
      {{"-N", "x", "--max", "-q"},
       {"POSIXLY_CORRECTX=1", "XPOSIXLY_CORRECT=1", "POSIXLY=1"},
       tooLong,
       {{"x", ""}},
       block,
       prefix + "invalid option -- q\n" + maxLine(272)},
      // The output name.
      {{"-o", "-d", "-N"}, clean, "", none, "", "", 0, {{"-d", block}}},
      {{"-Noout"}, clean, "", none, "", "", 0, {{"out", block}}},
      {{"--o", "f", "-N"}, clean, "", none, "", "", 0, {{"f", block}}},
      {{"--output=", "-N"}, clean, "", none, block, ""},
      // An invalid number ends the run at once: no later option, no input, no file.
      {{"-o", "out", "-C", "7.2", "-N"}, clean, tooLong, none, "", prefix + "invalid number\n", 1},
      {{"--cols="}, clean, "", none, "", prefix + "invalid number\n", 1},
      {{"-Cv"}, clean, "", none, "", prefix + "invalid number\n", 1},
      {{"-C", "x", "-q", "-h"}, clean, "", none, "", prefix + "invalid number\n", 1},
      {{"-q", "-L", "1#0"},
       clean,
       "",
       none,
       "",
       prefix + "invalid option -- q\n" + prefix + "invalid number\n",
       1},
  };
}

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
    files.insert(row.created.begin(), row.created.end());
    EXPECT_EQ(result.files, files);
  }
}

// parseCount in-process: a bad value ends the run with RunEnd{1} after one
// line on standard error, which goes to a temporary file here.
class ParseCount : public InProcess {};

TEST_F(ParseCount, ReadsEveryNotation) {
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
    expectedErrors += "prog: invalid number\n";
    EXPECT_EQ(errors(), expectedErrors);
  }
}

TEST_F(ParseCount, KeepsTheBytesOfAValueAsGiven) {
  // A NUL inside the value is a trailing character like any other.
  EXPECT_THROW(dsig::parseCount(std::string_view("72\0", 3)), dsig::RunEnd);
  EXPECT_EQ(errors(), "prog: invalid number\n");
}

// parseOptions in-process: what it leaves in the settings and in argv.
class ParseOptions : public InProcess {
 protected:
  void parse(std::vector<std::string> args, std::vector<std::string> env = {}) {
    dsig::initSettings();
    args_ = std::move(args);
    env_ = std::move(env);
    argv_.clear();
    for (std::string& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    envp_.clear();
    for (std::string& e : env_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
    dsig::parseOptions(static_cast<int>(args_.size()), argv_.data(), envp_.data());
  }
  std::vector<std::string> argvNow() {
    return std::vector<std::string>(argv_.begin(), argv_.end() - 1);
  }
  std::vector<std::string> args_, env_;
  std::vector<char*> argv_, envp_;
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

TEST_F(ParseOptions, EmptyValuesAreKept) {
  parse({"prog", "--output=", "-c", ""});
  EXPECT_EQ(dsig::settings.outputName, "");
  EXPECT_EQ(dsig::settings.comment, "");
}

TEST_F(ParseOptions, LongValuesKeepTheirFirst2048Bytes) {
  std::string longText;
  for (int i = 0; longText.size() < 5000; ++i) longText += std::to_string(i);
  parse({"prog", "-o", longText, "--comment=" + longText, longText});
  std::string cut = longText.substr(0, 2048);
  EXPECT_EQ(dsig::settings.outputName, cut);
  EXPECT_EQ(dsig::settings.comment, cut);
  EXPECT_EQ(dsig::settings.inputName, cut);
}

TEST_F(ParseOptions, NonOptionsAreMovedBehindTheOptions) {
  parse({"prog", "a", "-d", "b", "c", "-C", "5", "d", "-v"});
  EXPECT_EQ(argvNow(),
            (std::vector<std::string>{"prog", "-d", "-C", "5", "-v", "a", "b", "c", "d"}));
  EXPECT_EQ(dsig::settings.inputName, "a");
  EXPECT_TRUE(dsig::settings.decode && dsig::settings.verbose);
  EXPECT_EQ(dsig::settings.cols, 5);
}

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

TEST_F(ParseOptions, HelpEndsTheRunWithStatusZero) {
  EXPECT_EQ(endStatus([this] { parse({"prog", "-c", "xyz", "-h", "-q"}); }), 0);
  EXPECT_EQ(dsig::settings.comment, "xyz");
  EXPECT_EQ(errors(), "");
}

}  // namespace
