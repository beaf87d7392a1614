// The settings that the run hands each part, worked out once from the
// options as the command line gives them.

#include "mail/run/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/scan.h"
#include "mail/run/options.h"

namespace {

using namespace dsig::mail;

Settings settingsOf(std::vector<std::string> args) {
  args.insert(args.begin(), "drimblesig-mail");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Parsed parsed = parseOptions(static_cast<int>(args.size()), argv.data());
  EXPECT_EQ(parsed.action, Parsed::Action::run);
  return settingsFor(parsed.options);
}

TEST(MailSettings, EachPartGetsItsShareOfTheOptions) {
  Settings s = settingsOf({"box", "-QZRsq", "--all-blocks", "--no-folders", "--json", "-c", "Z ",
                           "--max-depth=5", "--mail-timeout=7", "--files-from", "list", "dir"});
  EXPECT_EQ(s.inputs.named, (std::vector<std::string>{"box", "dir"}));
  EXPECT_EQ(s.inputs.file, "list");
  EXPECT_EQ(s.inputs.separator, '\0');
  EXPECT_TRUE(s.walk.followLinks);
  EXPECT_FALSE(s.walk.folders);
  const ScanSettings& scan = s.workers.scan;
  EXPECT_EQ(scan.comment, "Z ");
  EXPECT_TRUE(scan.allBlocks);
  EXPECT_TRUE(scan.limits.quoted);
  EXPECT_EQ(scan.limits.maxDepth, 5);
  EXPECT_EQ(scan.mode, OutputMode::json);
  EXPECT_EQ(s.workers.mailTimeout, 7);
  EXPECT_EQ(s.summary.mode, OutputMode::json);
  EXPECT_TRUE(s.summary.quiet && s.summary.noMessages && s.summary.nullAfterName);

  s = settingsOf({"--count"});
  EXPECT_EQ(s.inputs.named, std::vector<std::string>{});
  EXPECT_EQ(s.inputs.file, "");
  EXPECT_EQ(s.inputs.separator, '\n');
  EXPECT_FALSE(s.walk.followLinks);
  EXPECT_TRUE(s.walk.folders);
  EXPECT_EQ(s.workers.scan.comment, dsig::defaultComment);
  EXPECT_FALSE(s.workers.scan.allBlocks || s.workers.scan.limits.quoted);
  EXPECT_EQ(s.workers.scan.limits.maxDepth, ScanLimits{}.maxDepth);
  EXPECT_EQ(s.workers.mailTimeout, 600);
  EXPECT_EQ(s.summary.mode, OutputMode::count);
  EXPECT_FALSE(s.summary.quiet || s.summary.noMessages || s.summary.nullAfterName);
}

// The mail cap is the part size cap up to what the libraries can count; a
// frame holds a mail and an answer some times its size, and no more than
// half of what a size can count.
TEST(MailSettings, TheMailCapAndTheLargestFrameFollowThePartSize) {
  const int64_t mebi = int64_t{1} << 20;
  const struct {
    std::vector<std::string> args;
    int64_t partSize, mailCap;
  } rows[] = {
      {{}, 64 * mebi, 64 * mebi},
      {{"--max-part-size=1"}, 1, 1},
      {{"--max-part-size=3K"}, 3 << 10, 3 << 10},
      {{"--max-part-size=1G"}, int64_t{1} << 30, int64_t{1} << 30},
      {{"--max-part-size=2G"}, int64_t{2} << 30, int64_t{1} << 30},
      {{"--max-part-size=9223372036854775807"}, INT64_MAX, int64_t{1} << 30},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.empty() ? "default" : row.args.front());
    Settings s = settingsOf(row.args);
    EXPECT_EQ(s.workers.scan.limits.maxPartSize, row.partSize);
    EXPECT_EQ(s.workers.read.mailCap, row.mailCap);
    uint64_t frame = static_cast<uint64_t>(4 * row.mailCap + 64 * mebi);
    EXPECT_EQ(s.workers.read.largestFrame, std::min<uint64_t>(frame, SIZE_MAX / 2));
  }
}

}  // namespace
