/*
 * Checks how a command line becomes the options of a run. A case hands its words to parse, which
 * builds an argv and calls parseOptions, and then compares the action and the option fields that
 * come back. Accepted lines, defaults, abbreviations and refusals are covered first, then the help
 * text and the messages on standard error. The cases call parseOptions many times in one process,
 * while getopt keeps its place in globals, so they hold only if no call is affected by the one
 * before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "mail/run/options.h"

namespace {

using dsig::mail::OutputMode;
using dsig::mail::Parsed;

// The words are taken by value because argv needs writable char pointers; they point into args,
// which lives until parse returns.
Parsed parse(std::vector<std::string> args, const std::string& name = "drimblesig-mail") {
  args.insert(args.begin(), name);
  std::vector<char*> argv;
  // The pointers are taken only after the name is inserted: an insert moves the strings, and
  // pointers taken earlier would dangle. The closing null is not counted in argc, as in main.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return dsig::mail::parseOptions(static_cast<int>(args.size()), argv.data());
}

TEST(MailOptions, TakesEachOptionAndTheInputsInOrder) {
  // Options are still read after the input "box", but behind "--" the word "-l" is an input and
  // sets no mode. "2M" is 2 * 1048576 = 2097152 bytes.
  Parsed p = parse({"box", "-Q", "--json", "-j", "3", "--max-part-size=2M", "--max-depth", "5",
                    "--no-progress", "-c", "Z ", "dir", "--", "-l"});
  ASSERT_EQ(p.action, Parsed::Action::run);
  EXPECT_TRUE(p.options.quoted);
  EXPECT_EQ(p.options.mode, OutputMode::json);
  EXPECT_EQ(p.options.jobs, 3);
  // More jobs than can be run are the run's to cap, with a warning.
  EXPECT_EQ(parse({"--jobs=1025"}).options.jobs, 1025);
  // The largest count that fits; one more is refused further down.
  EXPECT_EQ(parse({"-j", "9223372036854775807"}).options.jobs, INT64_MAX);
  EXPECT_EQ(p.options.maxPartSize, int64_t{2} << 20);
  EXPECT_EQ(p.options.maxDepth, 5);
  EXPECT_FALSE(p.options.progress);
  EXPECT_EQ(p.options.comment, "Z ");
  EXPECT_EQ(p.options.inputs, (std::vector<std::string>{"box", "dir", "-l"}));

  // Four short flags share one word here.
  p = parse({"-qsZR", "--all-blocks", "--no-folders", "--files-from", "list", "--count", "x"});
  ASSERT_EQ(p.action, Parsed::Action::run);
  EXPECT_TRUE(p.options.quiet && p.options.noMessages && p.options.nullAfterName &&
              p.options.followLinks && p.options.allBlocks);
  EXPECT_FALSE(p.options.folders);
  EXPECT_EQ(p.options.filesFrom, "list");
  EXPECT_EQ(p.options.mode, OutputMode::count);
  EXPECT_EQ(p.options.inputs, std::vector<std::string>{"x"});
}

TEST(MailOptions, HasDefaults) {
  Parsed p = parse({});
  ASSERT_EQ(p.action, Parsed::Action::run);
  EXPECT_EQ(p.options.comment, "http://tulk.sig ");
  EXPECT_EQ(p.options.mode, OutputMode::lines);
  // A 0 can only mean that no count was given, since "-j 0" is refused.
  EXPECT_EQ(p.options.jobs, 0);
  EXPECT_EQ(p.options.maxPartSize, int64_t{64} << 20);
  EXPECT_TRUE(p.options.progress);
  EXPECT_FALSE(p.options.quoted);
  EXPECT_TRUE(p.options.inputs.empty());
  EXPECT_FALSE(p.options.quiet || p.options.noMessages || p.options.nullAfterName ||
               p.options.followLinks || p.options.allBlocks);
  EXPECT_TRUE(p.options.folders);
  EXPECT_EQ(p.options.filesFrom, "");
}

TEST(MailOptions, AbbreviatedLongOptionsAndSizes) {
  // A prefix will do while everything it fits means the same: "--files-witho" fits both the blocks
  // and the match spelling, and both give namesWithout. "--files" and "--max" fit options that
  // differ, and are refused below.
  EXPECT_EQ(parse({"--files-with-b"}).options.mode, OutputMode::names);
  EXPECT_EQ(parse({"--files-witho"}).options.mode, OutputMode::namesWithout);
  EXPECT_EQ(parse({"-L"}).options.mode, OutputMode::namesWithout);
  // grep's long names for -l and -L.
  EXPECT_EQ(parse({"--files-with-matches"}).options.mode, OutputMode::names);
  EXPECT_EQ(parse({"--files-without-match"}).options.mode, OutputMode::namesWithout);
  EXPECT_EQ(parse({"--cou"}).options.mode, OutputMode::count);
  EXPECT_TRUE(parse({"--deref"}).options.followLinks);
  EXPECT_EQ(parse({"--files-f=-"}).options.filesFrom, "-");
  EXPECT_EQ(parse({"--ra"}).options.mode, OutputMode::raw);
  // Suffixes count in powers of 1024, so 10k is 10 * 1024 = 10240; a bare number is bytes.
  EXPECT_EQ(parse({"--max-part-size", "10k"}).options.maxPartSize, 10240);
  EXPECT_EQ(parse({"--max-part-size", "1G"}).options.maxPartSize, int64_t{1} << 30);
  EXPECT_EQ(parse({"--max-part-size", "123"}).options.maxPartSize, 123);
  EXPECT_EQ(parse({"-h"}).action, Parsed::Action::help);
  EXPECT_EQ(parse({"--vers"}).action, Parsed::Action::version);
}

TEST(MailOptions, RefusesWhatItCannotUse) {
  // The number in "99999999999G" fits 64 bits by itself, but times 2^30 it is about 1.07e20, past
  // INT64_MAX. Rows with two output modes are refused in either style, short or long.
  const std::vector<std::vector<std::string>> bad = {
      {"-j", "0"},
      {"-j", "x"},
      {"--jobs=9223372036854775808"},
      {"--max-depth=0"},
      {"--max-part-size=0"},
      {"--max-part-size=3T"},
      {"--max-part-size=-1"},
      {"--max-part-size=99999999999G"},
      {"--json", "--raw"},
      {"-l", "--json"},
      {"-l", "-L"},
      {"--count", "--raw"},
      {"--files"},
      {"--files-from"},
      {"-H"},
      {"--bogus"},
      {"-z"},
      {"-c"},
      {"--max"},
  };
  for (const auto& args : bad) {
    Parsed p = parse(args);
    EXPECT_EQ(p.action, Parsed::Action::usage) << args.front();
  }
  // Repeating one mode is no conflict; only two different ones are.
  EXPECT_EQ(parse({"--json", "--json"}).action, Parsed::Action::run);
}

TEST(MailOptions, HelpNamesEveryOption) {
  std::string help = dsig::mail::helpText();
  // The list is kept by hand, so a new option is checked only once it is added here.
  for (const char* option : {"--comment",
                             "--quoted",
                             "--json",
                             "--raw",
                             "--files-with-blocks",
                             "--jobs",
                             "--max-part-size",
                             "--max-depth",
                             "--no-progress",
                             "--help",
                             "--version",
                             "--all-blocks",
                             "--files-without-blocks",
                             "--count",
                             "--null",
                             "--quiet",
                             "--no-messages",
                             "--files-from",
                             "--dereference-recursive",
                             "--no-folders"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // The size is in bytes: 79 passes, 80 fails.
  for (const std::string& line : splitLines(help)) EXPECT_LE(line.size(), 79u) << line;
}

// getopt names the program in its own messages by argv[0], as every other
// message does.
TEST(MailOptions, UsageMessagesNameTheProgram) {
  // The capture must start before the parse, which is when getopt writes its message.
  testing::internal::CaptureStderr();
  Parsed p = parse({"--bogus"}, "./dsm");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(p.action, Parsed::Action::usage);
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix.
  EXPECT_EQ(err.rfind("./dsm: ", 0), 0u) << err;
}

}  // namespace
