#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/options.h"

namespace {

using dsig::mail::OutputMode;
using dsig::mail::Parsed;

Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "drimblesig-mail");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return dsig::mail::parseOptions(static_cast<int>(args.size()), argv.data());
}

TEST(MailOptions, TakesEachOptionAndTheInputsInOrder) {
  Parsed p = parse({"box", "-Q", "--json", "-j", "3", "--max-part-size=2M", "--max-depth", "5",
                    "--no-progress", "-c", "Z ", "dir", "--", "-l"});
  ASSERT_EQ(p.action, Parsed::Action::run);
  EXPECT_TRUE(p.options.quoted);
  EXPECT_EQ(p.options.mode, OutputMode::json);
  EXPECT_EQ(p.options.jobs, 3);
  EXPECT_EQ(p.options.maxPartSize, int64_t{2} << 20);
  EXPECT_EQ(p.options.maxDepth, 5);
  EXPECT_FALSE(p.options.progress);
  EXPECT_EQ(p.options.comment, "Z ");
  EXPECT_EQ(p.options.inputs, (std::vector<std::string>{"box", "dir", "-l"}));
}

TEST(MailOptions, HasDefaults) {
  Parsed p = parse({});
  ASSERT_EQ(p.action, Parsed::Action::run);
  EXPECT_EQ(p.options.comment, "http://tulk.sig ");
  EXPECT_EQ(p.options.mode, OutputMode::lines);
  EXPECT_EQ(p.options.jobs, 0);
  EXPECT_EQ(p.options.maxPartSize, int64_t{64} << 20);
  EXPECT_TRUE(p.options.progress);
  EXPECT_FALSE(p.options.quoted);
  EXPECT_TRUE(p.options.inputs.empty());
}

TEST(MailOptions, AbbreviatedLongOptionsAndSizes) {
  EXPECT_EQ(parse({"--files"}).options.mode, OutputMode::names);
  EXPECT_EQ(parse({"--ra"}).options.mode, OutputMode::raw);
  EXPECT_EQ(parse({"--max-part-size", "10k"}).options.maxPartSize, 10240);
  EXPECT_EQ(parse({"--max-part-size", "1G"}).options.maxPartSize, int64_t{1} << 30);
  EXPECT_EQ(parse({"--max-part-size", "123"}).options.maxPartSize, 123);
  EXPECT_EQ(parse({"-h"}).action, Parsed::Action::help);
  EXPECT_EQ(parse({"--vers"}).action, Parsed::Action::version);
}

TEST(MailOptions, RefusesWhatItCannotUse) {
  const std::vector<std::vector<std::string>> bad = {
      {"-j", "0"},
      {"-j", "x"},
      {"--jobs=1025"},
      {"--max-depth=0"},
      {"--max-part-size=0"},
      {"--max-part-size=3T"},
      {"--max-part-size=-1"},
      {"--max-part-size=99999999999G"},
      {"--json", "--raw"},
      {"-l", "--json"},
      {"--bogus"},
      {"-z"},
      {"-c"},
      {"--max"},
  };
  for (const auto& args : bad) {
    Parsed p = parse(args);
    EXPECT_EQ(p.action, Parsed::Action::usage) << args.front();
  }
  EXPECT_EQ(parse({"--json", "--json"}).action, Parsed::Action::run);
}

TEST(MailOptions, HelpNamesEveryOption) {
  std::string help = dsig::mail::helpText();
  for (const char* option :
       {"--comment", "--quoted", "--json", "--raw", "--files-with-blocks", "--jobs",
        "--max-part-size", "--max-depth", "--no-progress", "--help", "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

}  // namespace
