/*
 * Checks the help text and the order in which options take effect. helpText joins the banner,
 * which helpBanner reads from the program itself, to fixed usage lines, and tests compare the
 * result byte for byte. Since a wrong banner would match itself there, the first test inspects its
 * content separately. Options act from left to right: earlier mistakes are reported, and help ends
 * the run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

std::string helpText(const std::string& argv0) {
  return helpBanner() + "Usage: " + argv0 +
         " [Options] [Input]\n"
         "Valid options are:\n"
         " --help     -h              output this help text and exit\n"
         " --verbose  -v              tell verbosely what is happening\n"
         " --decode   -d              decode (default: encode)\n"
         " --output   -o <file>       write output to <file> instead of stdout\n"
         " --comment  -c <comment>    start with <comment>; default is \"http://tulk.sig \"\n"
         " --sep      -s              prepend a separator line containing \"-- \"\n"
         " --cols     -C <columns>    set number of output columns; default is 72\n"
         " --lines    -L <lines>      set number of output lines; default is 4\n"
         " --max      -m              print maximum length of message to stderr\n"
         " --nopad    -N              do not pad with random bytes (for debugging)\n";
}

TEST(Help, BannerIsNameVersionCopyrightLicenceAndAnEmptyLine) {
  std::string text = helpBanner();
  std::string first = text.substr(0, text.find('\n'));
  // The second line starts after the first line feed. If the feeds are at 10 and 30, it starts at
  // 11 and has 30 - 10 - 1 = 19 characters.
  std::string second =
      text.substr(first.size() + 1, text.find('\n', first.size() + 1) - first.size() - 1);
  EXPECT_EQ(first.rfind("DrimbleSig 0.4 - ", 0), 0u) << first;
  EXPECT_NE(first.find("2026"), std::string::npos) << first;
  EXPECT_NE(first.find("DrimbleSig developers"), std::string::npos) << first;
  EXPECT_NE(second.find("free software"), std::string::npos) << second;
  EXPECT_NE(second.find("MIT"), std::string::npos) << second;
  // The 3 counts the line feeds of both lines and of the third, so equality holds only if that
  // third line is empty.
  EXPECT_EQ(text.size(), first.size() + second.size() + 3);
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

struct HelpCase {
  std::vector<std::string> argv;
  std::string usageName;
  std::string err;
};

TEST(Help, GoesToStandardOutputWithStatusZero) {
  // An invalid or ambiguous option is reported and the scan goes on to the help. --co fits both
  // --comment and --cols, while --he fits one name. In -dvh the v before h prints nothing, as the
  // empty err shows.
  const HelpCase cases[] = {
      {{"drimblesig", "--help"}, "drimblesig", ""},
      {{"drimblesig", "-h"}, "drimblesig", ""},
      {{"drimblesig", "--he"}, "drimblesig", ""},
      {{"/usr/bin/sig", "-dvh", "-q"}, "/usr/bin/sig", ""},
      {{"x y", "in", "-h"}, "x y", ""},
      {{"", "-h"}, "", ""},
      {{"drimblesig", "-c", "xyz", "--help"}, "drimblesig", ""},
      {{"drimblesig", "--comment=", "-h"}, "drimblesig", ""},
      {{"drimblesig", "-x", "-h", "-q"}, "drimblesig", "drimblesig: invalid option -- x\n"},
      {{"drimblesig", "--co", "-h"}, "drimblesig", "drimblesig: option `--co' is ambiguous\n"},
      {{"drimblesig", "--help=x", "-C", "5", "--help"},
       "drimblesig",
       "drimblesig: option `--help' doesn't allow an argument\n"},
  };
  for (const HelpCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    ChildRun run;
    run.argv = c.argv;
    ChildResult result = runChild(run);
    EXPECT_EQ(result.out, helpText(c.usageName));
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.files.empty());
  }
}

TEST(Help, IgnoresAnOutputNameGivenBefore) {
  // The first list spells out its type, since bare braces alone give the loop nothing to deduce
  // from.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--output", "x", "--help"}, {"-ox", "-h"}, {"--output=x", "-h"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    ChildResult result = runProgram(args);
    EXPECT_EQ(result.out, helpText("drimblesig"));
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.files.empty());
  }
}

TEST(Help, InvalidNumberBeforeHelpEndsTheRunFirst) {
  ChildResult result = runProgram({"-C", "y", "-h"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "drimblesig: invalid number\n");
  EXPECT_EQ(result.status, 1);
}

TEST(Help, OptionsAfterHelpAreNeverExamined) {
  // -q would print a message and y would end the run with status 1, so an empty stderr shows that
  // neither was reached.
  ChildResult result = runProgram({"-h", "-q", "-C", "y", "--bogus"});
  EXPECT_EQ(result.out, helpText("drimblesig"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

TEST(Help, VerboseBannerOnStandardErrorMatchesTheHelpBanner) {
  // Standard input is empty, so decoding adds nothing and stderr holds the banner alone.
  ChildResult result = runProgram({"-v", "-d"});
  EXPECT_EQ(result.err, helpBanner());
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 0);
}

}  // namespace
