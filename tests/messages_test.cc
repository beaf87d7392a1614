/*
 * Checks the text, number, location and exit status of the reports that end a run, first by
 * running the program as a child process and then by calling the reporting functions inside the
 * test. A run that meets a runtime failure ends with 42, one that meets a fatal error with 1.
 * Locations vary with the code, so most child tests strip them before comparing. The in-process
 * tests catch the end of the run through their fixture and read back standard error, which keeps
 * growing from one run to the next within a test.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "filter/streams/failure.h"
#include "filter/streams/run_end.h"
#include "filter/streams/seams.h"
#include "harness.h"
#include "inprocess.h"
#include "stopping_write.h"

namespace {

// One command line and the report it must give. The message is the part between the invocation
// name and the error number; the name itself comes from argv[0], which may be empty.
struct FailureCase {
  std::vector<std::string> argv;
  std::string message;
  int number;
};

// How a stream is named depends on the direction. With -d a missing input is "Input" while an
// output is named by its file; without -d the input is named by its file and the output is
// "Output". A directory is reported as such in both directions, with number 401 and no reason from
// the platform.
TEST(Messages, FailureReportsNameTheStreamOrTheFile) {
  const std::string missing = " (No such file or directory)";
  const FailureCase cases[] = {
      {{"drimblesig", "a"}, "cannot open file `a' for reading" + missing, 442},
      {{"prog", "-N", "no such"}, "cannot open file `no such' for reading" + missing, 442},
      {{"", "a"}, "cannot open file `a' for reading" + missing, 442},
      {{"drimblesig", "-d", "a"}, "cannot open Input for reading" + missing, 442},
      {{"drimblesig", "-N", "-o", "/nonexistent/x"},
       "cannot open Output for writing" + missing,
       443},
      {{"drimblesig", "-d", "-o", "/nonexistent/x"},
       "cannot open file `/nonexistent/x' for writing" + missing,
       443},
      {{"drimblesig", "/"}, "cannot open directory `/'", 401},
      {{"drimblesig", "-d", "/"}, "cannot open directory `/'", 401},
      {{"drimblesig", "-N", "-o", "/"}, "cannot open directory `/'", 401},
      {{"drimblesig", "-d", "-o", "/"}, "cannot open directory `/'", 401},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    ChildRun run;
    run.argv = c.argv;
    ChildResult result = runChild(run);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(withoutLocation(result.err),
              c.argv[0] + ": " + c.message + " (error #" + std::to_string(c.number) + ")\n");
    EXPECT_EQ(result.status, 42);
    // A run that fails to open its input or output must not leave a file behind.
    EXPECT_TRUE(result.files.empty());
  }
}

// The location of a report tells where the decoder met the failure: an
// input that cannot be opened, an output that cannot be opened and an input
// that cannot be read are each reported where they are met, each at a place
// of its own.
TEST(Messages, TheDecodersFailuresAreReportedWhereTheyHappen) {
  ChildRun missingInput;
  missingInput.argv = {"drimblesig", "-d", "a"};
  ChildRun missingOutput;
  missingOutput.argv = {"drimblesig", "-d", "-o", "/nonexistent/x"};
  ChildRun unreadableInput;
  unreadableInput.argv = {"drimblesig", "-d"};
  // A directory can be opened but not read, so standard input is there and the decoder fails at
  // its read instead of at an open.
  unreadableInput.stdinPath = ".";
  std::vector<std::string> locations;
  for (const ChildRun& run : {missingInput, missingOutput, unreadableInput}) {
    ChildResult result = runChild(run);
    EXPECT_EQ(result.status, 42) << result.err;
    std::smatch found;
    // The location is the hex number between " at " and the closing bracket at the end of the
    // report. Without a match there would be no group to take, so the test stops here.
    ASSERT_TRUE(std::regex_search(result.err, found, std::regex(" at ([0-9a-f]+)\\)\n$")))
        << result.err;
    // The match points into result.err, which is gone after this pass; storing it as a string
    // makes the copy that the comparisons need.
    locations.push_back(found[1]);
  }
  // All three pairs are compared, since two inequalities would still let the first and last
  // locations be equal.
  EXPECT_NE(locations[0], locations[1]);
  EXPECT_NE(locations[1], locations[2]);
  EXPECT_NE(locations[0], locations[2]);
}

TEST(Messages, EmptyArgumentVectorGivesAnEmptyInvocationName) {
  if (underEmulator()) GTEST_SKIP() << "an emulator gives its guest an argv[0]";
  ChildRun run;
  run.argv = {};
  // 300 bytes are too many for a message, which is a fatal error: status 1 and a line without
  // number or location. The line begins with the colon because the name before it is empty.
  run.stdinBytes = std::string(300, 'm');
  ChildResult result = runChild(run);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, ": message too long\n");
  EXPECT_EQ(result.status, 1);

  run.argv = {"", "-q", "--co", "-d"};
  // The run is used again, so the long input has to go. Both option complaints are only printed;
  // the run carries on, decodes nothing and ends with 0.
  run.stdinBytes.clear();
  result = runChild(run);
  EXPECT_EQ(result.err, ": invalid option -- q\n: option `--co' is ambiguous\n");
  EXPECT_EQ(result.status, 0);
}

TEST(Messages, ReportComesAfterEverythingElseOnStandardError) {
  ChildResult result = runProgram({"-q", "--max", "-v", "a"});
  std::string head = "drimblesig: invalid option -- q\n222\n";
  // rfind from position 0 can only match at the start, so this tests for a prefix.
  ASSERT_EQ(result.err.rfind(head, 0), 0u) << result.err;
  // Takes the last line: the search starts before the closing line end and so finds the one that
  // ends the line before. The assertion above guarantees that the text is long enough for the
  // subtraction.
  std::string tail = result.err.substr(result.err.rfind('\n', result.err.size() - 2) + 1);
  EXPECT_EQ(
      withoutLocation(tail),
      "drimblesig: cannot open file `a' for reading (No such file or directory) (error #442)\n");
  EXPECT_EQ(result.status, 42);
}

// Each failure's text takes its subject, and the platform's reason only
// where the failure carries one and the caller has one to give.
TEST(Messages, FailureTextsTakeTheirSubjectAndReason) {
  // The failure is held by reference, which is sound because the rows name objects of the library
  // and no temporaries.
  struct Case {
    const dsig::Failure& failure;
    std::string subject;
    int reason;
    std::string message;
  };
  // A reason is dropped where the failure has no place for it: EISDIR for a directory and EPIPE
  // for a write cut short leave no trace. Zero is not the same as noReason: closeFailed with 0
  // prints "(error #0)", whereas writeFailed with noReason prints no bracket at all.
  const Case cases[] = {
      {dsig::cannotOpenForReading, "Input", ENOENT,
       "cannot open Input for reading (No such file or directory)"},
      {dsig::cannotOpenForWriting, "file `o'", EACCES,
       "cannot open file `o' for writing (Permission denied)"},
      {dsig::cannotOpenDirectory, "/tmp", EISDIR, "cannot open directory `/tmp'"},
      {dsig::readFailed, "Input", EIO, "error when reading from Input (Input/output error)"},
      {dsig::readPastEnd, "file `x'", dsig::noReason, "attempt to read past end of file `x'"},
      {dsig::writeFailed, "Output", EFBIG, "error when writing to Output (File too large)"},
      {dsig::writeFailed, "Output", dsig::noReason, "error when writing to Output"},
      {dsig::writeCutShort, "StdErr", EPIPE, "cannot write all the data to StdErr"},
      {dsig::closeFailed, "Output", EIO, "error while closing Output (Input/output error)"},
      {dsig::closeFailed, "Output", 0, "error while closing Output (error #0)"},
      {dsig::closeFailed, "Output", -5, "error while closing Output (error #-5)"},
      {dsig::outOfHeap, "222", dsig::noReason, "out of heap when allocating 222 bytes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dsig::failureMessage(c.failure, c.subject, c.reason), c.message);
  }
  // The numbers are part of what users see in a report, so they are pinned here, in the same order
  // as the expected list.
  const int numbers[] = {dsig::cannotOpenForReading.number,
                         dsig::cannotOpenForWriting.number,
                         dsig::cannotOpenDirectory.number,
                         dsig::readFailed.number,
                         dsig::readPastEnd.number,
                         dsig::writeFailed.number,
                         dsig::writeCutShort.number,
                         dsig::closeFailed.number,
                         dsig::outOfHeap.number};
  EXPECT_EQ(std::vector<int>(std::begin(numbers), std::end(numbers)),
            (std::vector<int>{442, 443, 401, 464, 454, 466, 467, 418, 853}));
}

// In-process: the two ways of ending a run write their line to the standard
// error handle, here a temporary file, and end with their status.
class EndOfRun : public InProcess {
 protected:
  // The replaced writev outlives the test that set it, so it is taken out here, which happens even
  // when an assertion ended the test early, and before the base class cleans up.
  void TearDown() override {
    dsig::setPlatformWritev(nullptr);
    InProcess::TearDown();
  }
};

TEST_F(EndOfRun, FatalErrorWritesOneLineAndEndsWithStatusOne) {
  EXPECT_EQ(endStatus([] { dsig::fatalError("message too long"); }), 1);
  EXPECT_EQ(errors(), "prog: message too long\n");
}

TEST_F(EndOfRun, RuntimeErrorShowsNumberAndLocationInHex) {
  const std::pair<unsigned, std::string> locations[] = {
      {0x2a83u, "2a83"}, {0u, "0"}, {0xfu, "f"}, {0x10u, "10"}, {0xdeadbeefu, "deadbeef"}};
  // errors() returns everything written so far and restart() does not clear it, so the expected
  // text grows by one report a pass.
  std::string expected;
  for (const auto& [location, hex] : locations) {
    // The init-capture makes an ordinary variable of the structured binding, which not every
    // compiler lets a lambda capture directly.
    EXPECT_EQ(endStatus([location = location] {
                dsig::runtimeError(853, "out of heap when allocating 12 bytes", location);
              }),
              42);
    expected += "prog: out of heap when allocating 12 bytes (error #853 at " + hex + ")\n";
    EXPECT_EQ(errors(), expected);
    restart();
  }
}

// However the platform cuts the report's write short, the report reaches
// standard error whole and once; where the platform stops taking it, the
// run ends with what it took, without trying again.
TEST_F(EndOfRun, TheReportArrivesWholeAndOnceThroughShortWrites) {
  // The defaults suit the rows where the whole report arrives: kept is then so large that substr
  // gives the full text and the check on the number of calls is skipped.
  struct Case {
    const char* label;
    support::StopPlan plan;
    std::string name = "prog";
    std::string message = "out of heap when allocating 12 bytes";
    std::size_t kept = support::never;  // the report's first bytes that arrive
  };
  // The sizes are chosen against the report's pieces. "prog: " is 6 bytes, so a limit or stop at 6
  // falls on a boundary, while a stop at 10 leaves "prog: x (e" and falls inside a piece.
  const Case cases[] = {
      {"whole", {}},
      {"a byte a write", {.mostPerWrite = 1}},
      {"three bytes a write", {.mostPerWrite = 3}},
      {"cut at the ends of pieces", {.mostPerWrite = 6}},
      {"seven bytes a write, interrupted between",
       {.mostPerWrite = 7, .interruptEveryOther = true}},
      {"interrupted first", {.interruptEveryOther = true}},
      {"empty name and text, a byte a write", {.mostPerWrite = 1}, "", ""},
      {"nothing taken", {.failAt = 0, .error = 0}, "prog", "x", 0},
      {"full after ten bytes", {.failAt = 10, .error = ENOSPC, .mostPerWrite = 4}, "prog", "x", 10},
      {"nothing more after a piece", {.failAt = 6, .error = 0}, "prog", "x", 6},
      {"I/O error inside a piece", {.failAt = 20, .error = EIO}, "prog", "x", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    restart();
    dsig::invocationName = c.name;
    std::string report = c.name + ": " + c.message + " (error #853 at 2a83)\n";
    // Standard error still holds the reports of earlier rows, so only what comes after this length
    // belongs to the present one.
    std::size_t before = errors().size();
    // Assigning a new value sets the plan and also starts the records of writes and calls afresh,
    // which the count below relies on.
    support::stoppingWrite = {c.plan};
    dsig::setPlatformWritev(support::stoppingWritevCall);
    EXPECT_EQ(endStatus([&c] { dsig::runtimeError(853, c.message, 0x2a83); }), 42);
    EXPECT_EQ(errors().substr(before), report.substr(0, c.kept));
    if (c.kept < report.size()) {
      // The records list only writes that took bytes, so the single extra call is the one that was
      // refused. With nothing taken that means no writes and one call; a retry would make it two.
      EXPECT_EQ(support::stoppingWrite.vectoredCalls,
                static_cast<long>(support::stoppingWrite.writes.size()) + 1)
          << "one call after the last that took bytes";
    }
  }
}

TEST_F(EndOfRun, CodeLocationsTellCallSitesApart) {
  // The two calls must stay on separate lines, because the line number is all that differs between
  // their arguments.
  unsigned here = dsig::codeLocation(__FILE__, __LINE__);
  unsigned there = dsig::codeLocation(__FILE__, __LINE__);
  EXPECT_NE(here, there);
}

}  // namespace
