// The ways the world outside the program fails, through the built program:
// each row gives the whole report line on standard error, the status and
// every file left in the working directory afterwards.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filter/streams/seams.h"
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
  // If set, standard input is instead the block the encoder makes of it
  // with these options.
  std::string encodeFirst{};
  std::vector<std::string> encodeOptions{"--nopad"};
  Files filesBefore{};
  // The report line without its code location.
  std::string report{};
  Files filesAfter{};
  // A file size limit, if not 0. Linux accepts the part of a write that
  // fits and fails the rest with EFBIG, once the program has set SIGXFSZ
  // aside: a failing write, reported with its reason, not a full device.
  long long fileSizeLimit = 0;
  // If not 0, the run's working directory is a file system of its own of
  // this many bytes, which the output fills: Linux accepts the part of a
  // write that fits and fails the rest with ENOSPC.
  long long fileSystemBytes = 0;
  void (*adjust)(ChildRun&) = nullptr;
  Needs needs = Needs::nothing;
};

// The block of an empty message without padding: all its digits zero.
std::string zeroBlock(int lines = 4, std::size_t cols = 72) {
  std::string block = "http://tulk.sig " + std::string(cols - 16, '!') + "\n";
  for (int line = 2; line <= lines; ++line) block += std::string(cols, '!') + "\n";
  return block;
}

// A message of more bytes than a small file system holds.
std::string longMessage() {
  std::string text;
  for (int i = 0; text.size() < 4500; ++i) text += std::to_string(i) + ' ';
  return text;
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
      // A full file system stops the block among its digits and the decoded
      // bytes among themselves; what fitted stays.
      {.name = "FullFileSystemEncode",
       .args = {"--nopad", "-C", "100", "-L", "50", "-o", "out.txt"},
       .report = "drimblesig: error when writing to Output (error #466)",
       .filesAfter = {{"out.txt", zeroBlock(50, 100).substr(0, 4096)}},
       .fileSystemBytes = 4096},
      {.name = "FullFileSystemDecode",
       .args = {"-d", "-o", "out.bin"},
       .encodeFirst = longMessage(),
       .encodeOptions = {"--nopad", "-C", "1000", "-L", "6"},
       .report = "drimblesig: error when writing to file `out.bin' (error #466)",
       .filesAfter = {{"out.bin", longMessage().substr(0, 4096)}},
       .fileSystemBytes = 4096},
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
      // The file-size limit that ulimit -f 1 sets, met in the middle of a line.
      {.name = "FileSizeLimitLongBlock",
       .args = {"-N", "-L", "100", "-o", "f"},
       .report = "drimblesig: error when writing to Output (File too large) (error #466)",
       .filesAfter = {{"f", zeroBlock(100).substr(0, 1024)}},
       .fileSizeLimit = 1024},
      {.name = "WriteCutShortDecode",
       .args = {"-d", "-o", "out.bin"},
       .encodeFirst = blockOf,
       .report = "drimblesig: error when writing to file `out.bin' (File too large)"
                 " (error #466)",
       .filesAfter = {{"out.bin", "cut short"}},
       .fileSizeLimit = 9},
      // The decoder would empty its input before reading it.
      {.name = "InputAsOutputDecode",
       .args = {"-d", "mbox", "-o", "mbox"},
       .filesBefore = {{"mbox", "text\n" + smallBlock}},
       .report = "drimblesig: cannot open file `mbox' for writing (input file is output file)"
                 " (error #443)",
       .filesAfter = {{"mbox", "text\n" + smallBlock}}},
      {.name = "InputAsOutputDecodeOtherSpelling",
       .args = {"-d", "mbox", "-o", "./mbox"},
       .filesBefore = {{"mbox", smallBlock}},
       .report = "drimblesig: cannot open file `./mbox' for writing (input file is output file)"
                 " (error #443)",
       .filesAfter = {{"mbox", smallBlock}}},
      {.name = "StandardInputAsOutputDecode",
       .args = {"-d", "-o", "mbox"},
       .filesBefore = {{"mbox", smallBlock}},
       .report = "drimblesig: cannot open file `mbox' for writing (input file is output file)"
                 " (error #443)",
       .filesAfter = {{"mbox", smallBlock}},
       .adjust = [](ChildRun& run) { run.stdinPath = "mbox"; }},
      // The number of a block of 10000 lines of 10000 columns does not fit in
      // 64 MiB of address space; the request is its capacity in bytes.
      {.name = "MemoryExhausted",
       .args = {"--cols", "10000", "--lines", "10000"},
       .report = "drimblesig: out of heap when allocating " +
                 std::to_string(support::capacityOf(10000LL * 10000 - 16)) + " bytes (error #853)",
       .adjust = [](ChildRun& run) { run.addressSpaceLimit = 64LL << 20; },
       .needs = Needs::noSanitizer},
  };
}

class FailureTable : public testing::TestWithParam<std::size_t> {};

// A file system of the given size on a fresh directory, for one row; where
// the process may not mount one, mounted() is false and reason() says why.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(long long bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "full-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      reason_ = std::strerror(errno);
      return;
    }
    path_ = pattern;
    std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) reason_ = std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty()) ::rmdir(path_.c_str());
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string reason_;
};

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
    GTEST_SKIP() << "running as root, which opens files whatever their permission bits say";
  if (c.needs == Needs::noSanitizer && underSanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit";
  if (c.needs == Needs::noSanitizer && underEmulator()) GTEST_SKIP() << emulatedAddressSpace;

  std::optional<SmallFileSystem> fileSystem;
  if (c.fileSystemBytes != 0) {
    fileSystem.emplace(c.fileSystemBytes);
    if (!fileSystem->mounted())
      GTEST_SKIP() << "cannot mount a small file system here: " << fileSystem->reason();
  }

  ChildRun run;
  run.argv.insert(run.argv.end(), c.args.begin(), c.args.end());
  run.stdinBytes = c.stdinBytes;
  if (!c.encodeFirst.empty()) {
    ChildResult encoded = runProgram(c.encodeOptions, c.encodeFirst);
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    run.stdinBytes = encoded.out;
  }
  if (c.needs == Needs::nonRoot) {
    run.cwd = lockedDirectory(c.filesBefore);
  } else if (fileSystem) {
    run.cwd = fileSystem->path();
    run.files = c.filesBefore;
  } else {
    run.files = c.filesBefore;
  }
  // SIGXFSZ keeps its default disposition: the program itself must not die
  // of it.
  if (c.fileSizeLimit != 0) run.fileSizeLimit = c.fileSizeLimit;
  if (c.adjust != nullptr) c.adjust(run);
  ChildResult result = runChild(run);
  if (c.needs == Needs::nonRoot) {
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

namespace {

// Links lead to the input as well as its own name does.
TEST(InputAsOutput, LinksToTheInputAreRefused) {
  std::string dir = lockedDirectory({});
  const std::string mbox = "text\nhttp://tulk.sig ~~~~~~~~~~\n";
  spit(dir + "/mbox", mbox);
  ASSERT_EQ(::link((dir + "/mbox").c_str(), (dir + "/hard").c_str()), 0);
  ASSERT_EQ(::symlink("mbox", (dir + "/soft").c_str()), 0);
  for (const std::string& output : std::vector<std::string>{"hard", "soft", dir + "/mbox"}) {
    SCOPED_TRACE(output);
    ChildRun run;
    run.argv = {"drimblesig", "-d", "mbox", "-o", output};
    run.cwd = dir;
    ChildResult result = runChild(run);
    EXPECT_EQ(result.status, 42);
    EXPECT_EQ(withoutLocation(result.err), "drimblesig: cannot open file `" + output +
                                               "' for writing (input file is output file)"
                                               " (error #443)\n");
    EXPECT_EQ(slurp(dir + "/mbox"), mbox);
  }
  std::filesystem::remove_all(dir);
}

// "-" is standard output, even beside a file of that name that is the
// input, by its name or on standard input.
TEST(InputAsOutput, DashIsStandardOutputWhenAFileNamedDashIsTheInput) {
  const std::string block = encodeUnpadded("hello");
  for (bool onStandardInput : {false, true}) {
    SCOPED_TRACE(onStandardInput ? "on standard input" : "by its name");
    ChildRun run;
    run.argv = {"drimblesig", "-d", "-o", "-"};
    if (onStandardInput) {
      run.stdinPath = "-";
    } else {
      run.argv.push_back("./-");
    }
    run.files = {{"-", block}};
    ChildResult result = runChild(run);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "hello");
    EXPECT_EQ(result.files, (Files{{"-", block}}));
  }
}

// The encoder has read all of its message before it opens its output, so a
// file may be replaced by its own block.
TEST(InputAsOutput, EncoderMayReplaceItsInput) {
  ChildRun run;
  run.argv = {"drimblesig", "-N", "f", "-o", "f"};
  run.files = {{"f", "hello"}};
  ChildResult result = runChild(run);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.files, (Files{{"f", encodeUnpadded("hello")}}));
}

// From where the loader itself gives up (status 127) to where a run
// succeeds, every run ends with a status, and once the program runs, with
// its report.
TEST(AddressSpace, EveryLimitEndsWithAStatus) {
  if (underSanitizer) GTEST_SKIP() << "the sanitizer reserves far more address space";
  if (underEmulator()) GTEST_SKIP() << emulatedAddressSpace;
  bool loaderFailed = false;
  for (long long limit = 256 << 10; limit <= 256LL << 20; limit += 8 << 10) {
    SCOPED_TRACE(std::to_string(limit) + " bytes of address space");
    ChildRun run;
    run.stdinBytes = "a message";
    run.addressSpaceLimit = limit;
    ChildResult result = runChild(run);
    // Below the loader's failures the kernel cannot even set the process up.
    if (!loaderFailed && result.signal != 0) continue;
    ASSERT_EQ(result.signal, 0) << result.err;
    if (result.status == 127) {
      loaderFailed = true;
      continue;
    }
    ASSERT_TRUE(loaderFailed) << "the program ran at the lowest limit tried";
    if (result.status == 0) {
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(splitLines(result.out).size(), 4u);
      return;
    }
    ASSERT_EQ(result.status, 42) << result.err;
    ASSERT_TRUE(std::regex_match(withoutLocation(result.err),
                                 std::regex("drimblesig: out of heap when allocating [1-9][0-9]* "
                                            "bytes \\(error #853\\)\n")))
        << result.err;
    EXPECT_EQ(result.out, "");
  }
  FAIL() << "no run succeeded";
}

}  // namespace

namespace {

// A close that the platform refuses, as a network file system or a quota
// refuses the writes it deferred: the run that would have ended with 0 ends
// with 418 naming its output instead. Each case gives the arguments, the file
// that receives the output (standard output goes to "stdout.txt") and the
// report.
struct RefusedClose {
  std::vector<std::string> args;
  std::string stdinBytes;
  std::string output;
  std::string report;
};

std::vector<RefusedClose> refusedCloses() {
  const std::string block = "http://tulk.sig ~~~~~~~~~~\n";
  return {
      {{"-N", "-o", "out.txt"},
       "hello",
       "out.txt",
       "error while closing Output (Input/output error)"},
      {{"-N"}, "hello", "stdout.txt", "error while closing Output (Input/output error)"},
      {{"-d", "-o", "out.bin"},
       block,
       "out.bin",
       "error while closing file `out.bin' (Input/output error)"},
      {{"-d"}, block, "stdout.txt", "error while closing file `-' (Input/output error)"},
  };
}

// The index among the run's close calls of the one that closes the output.
int closeOfOutput(const RefusedClose& c) {
  ChildRun run;
  run.program = "/usr/bin/strace";
  run.argv = {"strace", "-qq", "-y", "-e", "trace=close", "-o", "trace.log"};
  for (const std::vector<std::string>& part : {programCommand(), c.args}) {
    run.argv.insert(run.argv.end(), part.begin(), part.end());
  }
  run.env = {"ASAN_OPTIONS=detect_leaks=0"};
  run.stdinBytes = c.stdinBytes;
  run.stdoutPath = "stdout.txt";
  ChildResult result = runChild(run);
  int index = 0;
  for (const std::string& line : splitLines(result.files["trace.log"])) {
    if (line.rfind("close(", 0) != 0) continue;
    ++index;
    if (line.find("/" + c.output + ">)") != std::string::npos) return index;
  }
  return 0;
}

// The line of a trace that shows the call strace refused, or "".
std::string injectedLine(const std::string& trace) {
  for (const std::string& line : splitLines(trace)) {
    if (line.ends_with(" (INJECTED)")) return line;
  }
  return "";
}

bool straceWorks() {
  ChildRun run;
  run.program = "/usr/bin/strace";
  run.argv = {"strace", "-qq", "-o", "/dev/null", "/bin/true"};
  return ::access("/usr/bin/strace", X_OK) == 0 && runChild(run).status == 0;
}

TEST(RefusedClose, TheRunEndsWith418) {
  if (!straceWorks()) GTEST_SKIP() << "needs strace, which is missing or cannot trace here";
  for (const RefusedClose& c : refusedCloses()) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // AddressSanitizer's start-up reads /proc/self/maps a varying number of
    // times, which moves the output's close: a run that refused another
    // close, or none, is made again.
    ChildResult refused;
    for (int attempt = 0; attempt < 5; ++attempt) {
      int index = closeOfOutput(c);
      ASSERT_GT(index, 0) << "no close of " << c.output;
      ChildRun run;
      run.program = "/usr/bin/strace";
      run.argv = {
          "strace",      "-qq",       "-y",
          "-o",          "trace.log", "-e",
          "trace=close", "-e",        "inject=close:error=EIO:when=" + std::to_string(index)};
      for (const std::vector<std::string>& part : {programCommand(), c.args}) {
        run.argv.insert(run.argv.end(), part.begin(), part.end());
      }
      run.env = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak check cannot work under strace
      run.stdinBytes = c.stdinBytes;
      run.stdoutPath = "stdout.txt";
      refused = runChild(run);
      if (injectedLine(refused.files["trace.log"]).find("/" + c.output + ">)") !=
          std::string::npos) {
        break;
      }
    }
    EXPECT_EQ(refused.status, 42);
    EXPECT_EQ(withoutLocation(refused.err), programPath() + ": " + c.report + " (error #418)\n");
    ChildRun plainRun;
    plainRun.argv.insert(plainRun.argv.end(), c.args.begin(), c.args.end());
    plainRun.stdinBytes = c.stdinBytes;
    plainRun.stdoutPath = "stdout.txt";
    ChildResult plain = runChild(plainRun);
    EXPECT_EQ(refused.files[c.output], plain.files[c.output]) << "the output is complete";
  }
}

// The same in-process, with a close that refuses the output's file.
class RefusedCloseInProcess : public InScratchDirectory {
 protected:
  void TearDown() override {
    dsig::setPlatformClose(nullptr);
    InScratchDirectory::TearDown();
  }
  static inline struct stat target {};
  static int refuseTarget(int handle) {
    struct stat info;
    bool refuse =
        ::fstat(handle, &info) == 0 && info.st_dev == target.st_dev && info.st_ino == target.st_ino;
    ::close(handle);
    if (!refuse) return 0;
    errno = EIO;
    return -1;
  }
};

TEST_F(RefusedCloseInProcess, TheRunEndsWith418) {
  for (const RefusedClose& c : refusedCloses()) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    restart();
    spit("stdin.txt", c.stdinBytes);
    spit(c.output, "");
    ASSERT_EQ(::stat(c.output.c_str(), &target), 0);
    int in = ::open("stdin.txt", O_RDONLY | O_CLOEXEC);
    int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    dsig::setStandardHandles(in, out, captured().errHandle());
    dsig::setPlatformClose(refuseTarget);
    std::vector<std::string> args{"prog"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    support::CArray argv(args);
    support::CArray envp({});
    std::size_t before = errors().size();
    EXPECT_EQ(dsig::runMain(argv.size(), argv.data(), envp.data()), 42);
    EXPECT_EQ(withoutLocation(errors().substr(before)), "prog: " + c.report + " (error #418)\n");
    dsig::setPlatformClose(nullptr);
    dsig::setStandardHandles(captured().inHandle(), captured().outHandle(), captured().errHandle());
    ::close(in);
    ::close(out);
  }
}

}  // namespace
