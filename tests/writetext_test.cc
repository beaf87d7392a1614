#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <thread>

#include "filter/streams/seams.h"
#include "filter/streams/stream.h"
#include "harness.h"
#include "inprocess.h"

namespace {

ChildRun helpRun(std::string name = "drimblesig") {
  ChildRun run;
  run.argv = {std::move(name), "--help"};
  return run;
}

// The run ended with this one report line and status 42, not by a signal.
void expectReport(const ChildResult& result, const std::string& report) {
  EXPECT_EQ(withoutLocation(result.err), report);
  EXPECT_EQ(result.status, 42);
  EXPECT_EQ(result.signal, 0);
}

const std::string fullOutput = "drimblesig: error when writing to Output (error #466)\n";

TEST(WriteFailure, FullDeviceReportsNoReason) {
  ChildRun run = helpRun();
  run.stdoutPath = "/dev/full";
  expectReport(runChild(run), fullOutput);
}

TEST(WriteFailure, EncoderBlockToAFullDevice) {
  expectReport(runProgram({"-N", "-o", "/dev/full"}), fullOutput);
}

TEST(WriteFailure, ClosedOutputShowsThePlatformReason) {
  ChildRun run = helpRun("prog");
  run.closeStdout = true;
  expectReport(runChild(run),
               "prog: error when writing to Output (Bad file descriptor) (error #466)\n");
}

TEST(WriteFailure, ReaderThatHasGoneIsReportedNotASignal) {
  ChildRun run = helpRun();
  run.stdoutReaderGone = true;
  expectReport(runChild(run), fullOutput);
}

TEST(WriteFailure, OutputBeforeTheFailureStays) {
  // The file size limit stops the help text after 100 bytes; the write that
  // meets it fails with the platform's reason.
  ChildRun run = helpRun();
  run.stdoutPath = "o";
  run.fileSizeLimit = 100;
  ChildResult result = runChild(run);
  expectReport(result, "drimblesig: error when writing to Output (File too large) (error #466)\n");
  EXPECT_EQ(result.files.at("o"), runProgram({"--help"}).out.substr(0, 100));
}

TEST(WriteFailure, StandardErrorThatCannotBeWrittenEndsTheRun) {
  // The report itself cannot be written either; the status tells.
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"-d"}, 0},       {{"-q", "-d"}, 42}, {{"--max", "-d"}, 42}, {{"-v", "-d"}, 42},
      {{"-C", "y"}, 42}, {{"-q", "-N"}, 42}, {{"-N", "-"}, 0},
  };
  for (const auto& [args, status] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    ChildRun run;
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    run.stderrPath = "/dev/full";
    ChildResult result = runChild(run);
    EXPECT_EQ(result.status, status);
    // A diagnostic that fails ends the run before the block is written.
    if (status == 42) {
      EXPECT_EQ(result.out, "");
    }
  }
}

// In-process: standard output and standard error both go to one temporary
// file, so the order in which their bytes reach the platform is visible.
class WriteText : public InProcess {
 protected:
  WriteText() : InProcess(true) {}
};

TEST_F(WriteText, ConvertsEveryKindOfItem) {
  dsig::writeText(dsig::standardOutput, 222LL, dsig::lineEnd, -13LL, ' ', 0LL, dsig::lineEnd);
  dsig::writeText(dsig::standardOutput, LLONG_MIN, '|', LLONG_MAX);
  dsig::writeText(dsig::standardOutput, std::string_view("a\0b", 3), std::string_view(""), "c");
  EXPECT_EQ(written(),
            "222\n-13 0\n-9223372036854775808|9223372036854775807a" + std::string(1, '\0') + "bc");
  EXPECT_EQ(dsig::streamFailure.number, 0);
}

TEST_F(WriteText, EveryCallReachesThePlatformInCallOrder) {
  dsig::writeText(dsig::standardOutput, "out1 ");
  dsig::writeText(dsig::standardError, "err1 ");
  dsig::writeText(dsig::standardOutput, "out2");
  EXPECT_EQ(written(), "out1 err1 out2");
}

TEST_F(WriteText, LongerThanTheBufferArrivesWhole) {
  std::string big;
  for (int i = 0; big.size() < 3 * dsig::streamBufferSize + 7; ++i) big += std::to_string(i) + ',';
  dsig::writeText(dsig::standardOutput, big, big, 'x');
  EXPECT_EQ(written(), big + big + "x");
}

TEST_F(WriteText, FirstFailureIsPendingUntilChecked) {
  int closed = ::dup(captured().inHandle());
  ::close(closed);
  dsig::setStandardHandles(captured().inHandle(), closed, captured().errHandle());
  dsig::writeText(dsig::standardOutput, "lost");
  EXPECT_EQ(dsig::streamFailure.number, 466);
  EXPECT_EQ(dsig::streamFailure.message, "error when writing to Output (Bad file descriptor)");
  // Nothing happens while the failure is pending, not even on standard error.
  dsig::writeText(dsig::standardError, "also lost");
  EXPECT_EQ(written(), "");
  EXPECT_EQ(endStatus([] { dsig::checkStreamFailure(); }), 42);
  EXPECT_EQ(withoutLocation(written()),
            "prog: error when writing to Output (Bad file descriptor) (error #466)\n");
}

// A write that the platform takes only in part, after which the reader goes:
// the rest is refused as a broken pipe, so the failure is that not all the
// data could be written.
TEST_F(WriteText, ReaderGoneAfterPartOfAWriteIsCannotWriteAll) {
  auto oldHandler = ::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  int small = 4096;
  ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  // The reader goes once the writer has filled the socket and waits.
  std::thread reader([&] {
    int queued = 0;
    for (int stable = 0; stable < 20; ::usleep(5000)) {
      int now = 0;
      ::ioctl(ends[1], FIONREAD, &now);
      stable = now > 0 && now == queued ? stable + 1 : 0;
      queued = now;
    }
    ::close(ends[1]);
  });
  dsig::setStandardHandles(captured().inHandle(), ends[0], captured().errHandle());
  dsig::writeText(dsig::standardOutput, std::string(1 << 20, 'x'));
  reader.join();
  EXPECT_EQ(dsig::streamFailure.number, 467);
  EXPECT_EQ(dsig::streamFailure.message, "cannot write all the data to Output");
  ::close(ends[0]);
  ::signal(SIGPIPE, oldHandler);
}

TEST_F(WriteText, FullDeviceOnStandardErrorNamesStdErr) {
  int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  dsig::setStandardHandles(captured().inHandle(), captured().outHandle(), full);
  dsig::writeText(dsig::standardError, "x");
  EXPECT_EQ(dsig::streamFailure.number, 466);
  EXPECT_EQ(dsig::streamFailure.message, "error when writing to StdErr");
  ::close(full);
}

TEST_F(WriteText, NoFailureMeansCheckingDoesNothing) {
  dsig::writeText(dsig::standardOutput, "fine");
  EXPECT_NO_THROW(dsig::checkStreamFailure());
  EXPECT_EQ(written(), "fine");
}

}  // namespace
