// The ways the world outside the program fails, through the built program:
// each row gives the whole report line on standard error, the status and
// every file left in the working directory afterwards.

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "inprocess.h"
#include "support.h"

namespace {

using Files = std::map<std::string, std::string>;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool underSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool underSanitizer = true;
#else
constexpr bool underSanitizer = false;
#endif
#else
constexpr bool underSanitizer = false;
#endif

enum class Needs { nothing, nonRoot, noSanitizer };

struct FailureCase {
  std::string name{};
  std::vector<std::string> args{};
  std::string stdinBytes{};
  // If set, standard input is instead the block the encoder makes of it.
  std::string encodeFirst{};
  Files filesBefore{};
  // The report line without its code location.
  std::string report{};
  Files filesAfter{};
  // A file size limit, if not 0. Linux accepts the part of a write that
  // fits and fails the rest with EFBIG, SIGXFSZ being ignored: a failing
  // write, reported with its reason, not a full device.
  long long fileSizeLimit = 0;
  void (*adjust)(ChildRun&) = nullptr;
  Needs needs = Needs::nothing;
};

// The digits of an empty message without padding: all zero.
std::string zeroBlock() {
  return "http://tulk.sig " + std::string(56, '!') + "\n" + std::string(72, '!') + "\n" +
         std::string(72, '!') + "\n" + std::string(72, '!') + "\n";
}

std::vector<FailureCase> failureCases() {
  const std::string message = "a message\n";
  const std::string blockOf = "cut short here";
  const std::string smallBlock = "http://tulk.sig ~~~~~~~~~~\n";
  return {
      {.name = "MissingInputEncode",
       .args = {"absent.txt"},
       .report = "drimblesig: cannot open file `absent.txt' for reading (No such file or directory)"
                 " (error #442)"},
      {.name = "MissingInputEncodeKeepsOutput",
       .args = {"-o", "out.txt", "absent.txt"},
       .filesBefore = {{"out.txt", "earlier"}},
       .report = "drimblesig: cannot open file `absent.txt' for reading (No such file or directory)"
                 " (error #442)",
       .filesAfter = {{"out.txt", "earlier"}}},
      {.name = "MissingInputDecodeKeepsOutput",
       .args = {"-d", "-o", "out.bin", "absent.txt"},
       .filesBefore = {{"out.bin", "earlier"}},
       .report = "drimblesig: cannot open Input for reading (No such file or directory)"
                 " (error #442)",
       .filesAfter = {{"out.bin", "earlier"}}},
      {.name = "UnreadableInputEncode",
       .args = {"locked.txt"},
       .filesBefore = {{"locked.txt", "secret"}},
       .report = "drimblesig: cannot open file `locked.txt' for reading (Permission denied)"
                 " (error #442)",
       .filesAfter = {{"locked.txt", "secret"}},
       .needs = Needs::nonRoot},
      {.name = "UnwritableOutputEncode",
       .args = {"-o", "locked.txt"},
       .stdinBytes = message,
       .filesBefore = {{"locked.txt", "kept"}},
       .report = "drimblesig: cannot open Output for writing (Permission denied) (error #443)",
       .filesAfter = {{"locked.txt", "kept"}},
       .needs = Needs::nonRoot},
      {.name = "DirectoryAsInputEncode",
       .args = {"/"},
       .report = "drimblesig: cannot open directory `/' (error #401)"},
      {.name = "DirectoryAsInputDecode",
       .args = {"-d", "./"},
       .report = "drimblesig: cannot open directory `.' (error #401)"},
      {.name = "DirectoryAsOutputEncode",
       .args = {"-o", "."},
       .stdinBytes = message,
       .report = "drimblesig: cannot open directory `.' (error #401)"},
      {.name = "DirectoryAsOutputDecode",
       .args = {"-d", "-o", "/tmp/"},
       .encodeFirst = blockOf,
       .report = "drimblesig: cannot open directory `/tmp' (error #401)"},
      {.name = "OutputInMissingDirectoryEncode",
       .args = {"-o", "missing/out.txt"},
       .stdinBytes = message,
       .report = "drimblesig: cannot open Output for writing (No such file or directory)"
                 " (error #443)"},
      {.name = "OutputInMissingDirectoryDecode",
       .args = {"-d", "-o", "missing/out.bin"},
       .encodeFirst = blockOf,
       .report = "drimblesig: cannot open file `missing/out.bin' for writing"
                 " (No such file or directory) (error #443)"},
      {.name = "StdinClosedEncode",
       .report = "drimblesig: error when reading from file `-' (Bad file descriptor)"
                 " (error #464)",
       .adjust = [](ChildRun& run) { run.closeStdin = true; }},
      {.name = "StdinClosedDecode",
       .args = {"-d", "-o", "out.bin"},
       .report = "drimblesig: error when reading from Input (Bad file descriptor) (error #464)",
       .filesAfter = {{"out.bin", ""}},
       .adjust = [](ChildRun& run) { run.closeStdin = true; }},
      {.name = "StdoutClosedEncode",
       .stdinBytes = message,
       .report = "drimblesig: error when writing to Output (Bad file descriptor) (error #466)",
       .adjust = [](ChildRun& run) { run.closeStdout = true; }},
      {.name = "StdoutClosedDecode",
       .args = {"-d"},
       .encodeFirst = blockOf,
       .report = "drimblesig: error when writing to file `-' (Bad file descriptor)"
                 " (error #466)",
       .adjust = [](ChildRun& run) { run.closeStdout = true; }},
      // A full device is reported without the platform's reason.
      {.name = "DevFullEncode",
       .stdinBytes = message,
       .report = "drimblesig: error when writing to Output (error #466)",
       .adjust = [](ChildRun& run) { run.stdoutPath = "/dev/full"; }},
      {.name = "DevFullEncodeByName",
       .args = {"-o", "/dev/full"},
       .stdinBytes = message,
       .report = "drimblesig: error when writing to Output (error #466)"},
      {.name = "DevFullDecode",
       .args = {"-d", "-o", "/dev/full"},
       .encodeFirst = blockOf,
       .report = "drimblesig: error when writing to file `/dev/full' (error #466)"},
      // So is a broken pipe; the program does not die of SIGPIPE.
      {.name = "ReaderGoneEncode",
       .stdinBytes = message,
       .report = "drimblesig: error when writing to Output (error #466)",
       .adjust = [](ChildRun& run) { run.stdoutReaderGone = true; }},
      {.name = "ReaderGoneDecode",
       .args = {"-d"},
       .stdinBytes = smallBlock,
       .report = "drimblesig: error when writing to file `-' (error #466)",
       .adjust = [](ChildRun& run) { run.stdoutReaderGone = true; }},
      // The limit first cuts into the comment, then into the digits.
      {.name = "WriteCutShortEncode",
       .args = {"--nopad", "-o", "out.txt"},
       .report = "drimblesig: error when writing to Output (File too large) (error #466)",
       .filesAfter = {{"out.txt", zeroBlock().substr(0, 10)}},
       .fileSizeLimit = 10},
      {.name = "WriteCutShortEncodeAmongDigits",
       .args = {"--nopad", "-o", "out.txt"},
       .report = "drimblesig: error when writing to Output (File too large) (error #466)",
       .filesAfter = {{"out.txt", zeroBlock().substr(0, 100)}},
       .fileSizeLimit = 100},
      {.name = "WriteCutShortDecode",
       .args = {"-d", "-o", "out.bin"},
       .encodeFirst = blockOf,
       .report = "drimblesig: error when writing to file `out.bin' (File too large)"
                 " (error #466)",
       .filesAfter = {{"out.bin", "cut short"}},
       .fileSizeLimit = 9},
      // The number of a block of 10000 lines of 10000 columns does not fit in
      // 64 MiB of address space; the request is its capacity in bytes.
      {.name = "MemoryExhausted",
       .args = {"--cols", "10000", "--lines", "10000"},
       .report = "drimblesig: out of heap when allocating " +
                 std::to_string(support::capacityOf(10000LL * 10000 - 16)) + " bytes (error #853)",
       .adjust =
           [](ChildRun& run) {
             run.addressSpaceLimit = 64LL << 20;
             run.timeoutSeconds = 20;
           },
       .needs = Needs::noSanitizer},
  };
}

class FailureTable : public testing::TestWithParam<std::size_t> {};

// The working directory of a row that needs files the harness cannot make:
// ones without read or write permission.
std::string lockedDirectory(const Files& files) {
  std::string pattern = (std::filesystem::temp_directory_path() / "failure-XXXXXX").string();
  EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
  for (const auto& [name, bytes] : files) {
    std::string path = pattern + "/" + name;
    spit(path, bytes);
    ::chmod(path.c_str(), 0);
  }
  return pattern;
}

TEST_P(FailureTable, ReportsAndLeavesFiles) {
  const FailureCase c = failureCases()[GetParam()];
  if (c.needs == Needs::nonRoot && ::geteuid() == 0)
    GTEST_SKIP() << "root opens files whatever their permission bits say";
  if (c.needs == Needs::noSanitizer && underSanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit";

  ChildRun run;
  run.argv.insert(run.argv.end(), c.args.begin(), c.args.end());
  run.stdinBytes = c.stdinBytes;
  if (!c.encodeFirst.empty()) {
    ChildResult encoded = runProgram({"--nopad"}, c.encodeFirst);
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    run.stdinBytes = encoded.out;
  }
  if (c.needs == Needs::nonRoot) {
    run.cwd = lockedDirectory(c.filesBefore);
  } else {
    run.files = c.filesBefore;
  }
  if (c.fileSizeLimit != 0) {
    run.fileSizeLimit = c.fileSizeLimit;
    run.ignoreSigxfsz = true;
  }
  if (c.adjust != nullptr) c.adjust(run);
  ChildResult result = runChild(run);
  if (!run.cwd.empty()) {
    for (const auto& [name, bytes] : c.filesBefore) ::chmod((run.cwd + "/" + name).c_str(), 0600);
    result.files = {};
    for (const auto& entry : std::filesystem::directory_iterator(run.cwd)) {
      result.files[entry.path().filename().string()] = slurp(entry.path());
    }
    std::filesystem::remove_all(run.cwd);
  }

  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 42);
  EXPECT_EQ(withoutLocation(result.err), c.report + "\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.files, c.filesAfter);
}

INSTANTIATE_TEST_SUITE_P(WaysToFail, FailureTable,
                         testing::Range<std::size_t>(0, failureCases().size()),
                         [](const testing::TestParamInfo<std::size_t>& row) {
                           return failureCases()[row.param].name;
                         });

}  // namespace
