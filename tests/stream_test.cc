// Stream descriptions, the pending failure and its report, read and write
// failures, and how writes reach the platform.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filter/cli/driver.h"
#include "filter/streams/named.h"
#include "filter/streams/run_end.h"
#include "filter/streams/seams.h"
#include "filter/streams/stream.h"
#include "harness.h"
#include "inprocess.h"

namespace {

using dsig::StreamKind;

// Every message waiting on a datagram-like socket: one per platform write.
std::vector<std::string> receiveAll(int socket) {
  std::vector<std::string> messages;
  std::string buffer(65536, '\0');
  for (;;) {
    // MSG_DONTWAIT makes an empty queue an error, which ends the loop. A closed writing end would
    // give 0 for ever instead, so that end has to stay open until this returns. A message longer
    // than the buffer would be cut.
    ssize_t n = ::recv(socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n < 0) break;
    messages.push_back(buffer.substr(0, static_cast<std::size_t>(n)));
  }
  return messages;
}

// Gives the stream tests a place for descriptors of their own and the two checks on a failure:
// expectFailure looks at the pending record and leaves it pending, while expectReport lets it end
// the run and reads what was printed.
class StreamLayerTest : public InScratchDirectory {
 protected:
  void TearDown() override {
    // The base class cleans up first, while descriptors that a test handed to setStandardHandles
    // are still open.
    InScratchDirectory::TearDown();
    for (int fd : extraFds_) ::close(fd);
  }

  // Returns its argument so that it can wrap the call that opens the descriptor. A failed open is
  // stored as -1, which close merely refuses, so callers check the result themselves.
  int keep(int fd) {
    extraFds_.push_back(fd);
    return fd;
  }

  void expectFailure(int number, const std::string& message) {
    EXPECT_EQ(dsig::streamFailure.number, number);
    EXPECT_EQ(dsig::streamFailure.message, message);
  }

  // checkStreamFailure must end the run with status 42 and exactly one
  // report line on the standard error handle.
  void expectReport(int number, const std::string& message) {
    EXPECT_EQ(endStatus([] { dsig::checkStreamFailure(); }), 42);
    std::string report = errors();
    std::string head = "prog: " + message + " (error #" + std::to_string(number) + " at ";
    EXPECT_EQ(report.substr(0, head.size()), head) << report;
    // substr throws when its start lies past the end, so a report shorter than the head gives an
    // empty tail, which then fails the match.
    std::string tail = report.size() > head.size() ? report.substr(head.size()) : "";
    // regex_match has to cover the whole tail, so a second report line fails here. The location is
    // lower-case hexadecimal without leading zeros: "4f1a)" passes and "04f)" does not.
    EXPECT_TRUE(std::regex_match(tail, std::regex("(0|[1-9a-f][0-9a-f]*)\\)\n"))) << report;
  }

 private:
  std::vector<int> extraFds_;
};

TEST_F(StreamLayerTest, StreamDescriptions) {
  struct Case {
    std::string internal;
    // When false, the stream is never given a name and is described by its internal one. That
    // differs from binding the empty name, which gives "file `'".
    bool bind;
    std::string name;
    std::string description;
  };
  const Case cases[] = {
      {"Infile", false, "", "internal file `Infile'"},
      {"Outfile", false, "", "internal file `Outfile'"},
      {"Infile", true, "notes.txt", "file `notes.txt'"},
      {"Outfile", true, "-", "file `-'"},
      {"Outfile", true, "", "file `'"},
      {"Infile", true, "c:\\dir\\", "file `c:/dir'"},
  };
  // The last case shows that bindName changes the name: backslashes turn into slashes and the
  // separator at the end is dropped, so "c:\dir\" is described as "c:/dir".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    dsig::Stream stream(c.internal, StreamKind::byte);
    if (c.bind) dsig::bindName(stream, c.name);
    EXPECT_EQ(dsig::describeStream(stream), c.description);
  }
  EXPECT_EQ(dsig::describeStream(dsig::standardInput), "Input");
  EXPECT_EQ(dsig::describeStream(dsig::standardOutput), "Output");
  EXPECT_EQ(dsig::describeStream(dsig::standardError), "StdErr");
  // The standard streams keep their internal names when bound to a file.
  dsig::closeStream(dsig::standardInput);
  dsig::bindName(dsig::standardInput, "mail.txt");
  dsig::closeStream(dsig::standardOutput);
  dsig::bindName(dsig::standardOutput, "-");
  EXPECT_EQ(dsig::describeStream(dsig::standardInput), "Input");
  EXPECT_EQ(dsig::describeStream(dsig::standardOutput), "Output");
}

// The program never has more than five streams open at once; a ninth is a
// fault of its own logic and ends the run instead of going unlisted, so that
// the common end would not close it.
TEST_F(StreamLayerTest, ANinthOpenStreamIsAnInternalError) {
  // Held by pointer, so that each stream keeps its address while the vector grows.
  std::vector<std::unique_ptr<dsig::Stream>> streams;
  // Five more on top of Input, Output and StdErr make eight open streams, and all of these must
  // still succeed.
  for (int i = 0; i < 5; ++i) {
    streams.push_back(std::make_unique<dsig::Stream>("Extra", StreamKind::byte));
    dsig::bindName(*streams.back(), "/dev/null");
    dsig::openForReading(*streams.back());
    ASSERT_EQ(dsig::streamFailure.number, 0);
  }
  dsig::Stream ninth("Ninth", StreamKind::byte);
  dsig::bindName(ninth, "/dev/null");
  // An internal error ends with status 1 and a report without number or location, unlike the 42 of
  // a stream failure.
  EXPECT_EQ(endStatus([&ninth] { dsig::openForReading(ninth); }), 1);
  EXPECT_EQ(errors(), "prog: internal error\n");
  // The end of the run has closed the five streams that were open, though nothing here closed
  // them.
  for (const auto& stream : streams) EXPECT_EQ(stream->access, dsig::Access::closed);
}

TEST_F(StreamLayerTest, CheckingWithoutAFailureDoesNothing) {
  EXPECT_NO_THROW(dsig::checkStreamFailure());
  EXPECT_EQ(errors(), "");
}

TEST_F(StreamLayerTest, AFailureEndsTheRunWithItsReport) {
  dsig::writeText(dsig::standardOutput, "before", dsig::lineEnd);
  dsig::Stream stream("Infile", StreamKind::byte);
  dsig::bindName(stream, "x");
  // A failed open only records the failure and returns; the run goes on until checkStreamFailure
  // is called.
  dsig::openForReading(stream);
  expectFailure(442, "cannot open file `x' for reading (No such file or directory)");
  expectReport(442, "cannot open file `x' for reading (No such file or directory)");
  // Output written before the failure is not lost when the run ends.
  EXPECT_EQ(written(), "before\n");
}

TEST_F(StreamLayerTest, TheFirstFailureStaysAndLaterOperationsDoNothing) {
  spit("f", "abc");
  std::filesystem::create_directory("dir");
  dsig::Stream out("Outfile", StreamKind::byte);
  dsig::bindName(out, "written");
  // Both streams are opened while nothing is pending, so what follows tests operations on open
  // streams and not failed opens.
  dsig::openForWriting(out);
  dsig::Stream in("Infile", StreamKind::byte);
  dsig::bindName(in, "f");
  dsig::openForReading(in);
  ASSERT_EQ(dsig::streamFailure.number, 0) << dsig::streamFailure.message;

  dsig::Stream missing("Infile", StreamKind::byte);
  dsig::bindName(missing, "x");
  dsig::openForReading(missing);
  const std::string first = "cannot open file `x' for reading (No such file or directory)";
  expectFailure(442, first);

  dsig::writeText(dsig::standardOutput, "lost");
  dsig::writeText(dsig::standardError, "lost");
  dsig::putByte(out, 'z');
  // The file still has three unread bytes, but atEnd answers true while a failure is pending, so
  // that a reading loop stops.
  EXPECT_TRUE(dsig::atEnd(in));
  dsig::Stream other("Outfile", StreamKind::byte);
  dsig::bindName(other, "dir");
  dsig::openForWriting(other);  // would be 401
  dsig::Stream created("Outfile", StreamKind::byte);
  dsig::bindName(created, "new");
  dsig::openForWriting(created);
  // Even setting a failure directly does not replace the one that is pending.
  dsig::setStreamFailure(dsig::writeFailed, "Output", dsig::noReason);
  expectFailure(442, first);

  EXPECT_EQ(written(), "");
  EXPECT_EQ(errors(), "");
  // The file exists because its open came before the failure; it is empty because the later
  // putByte was dropped.
  EXPECT_EQ(slurp("written"), "");
  EXPECT_FALSE(std::filesystem::exists("new"));

  // The input was not consumed while the failure was pending.
  dsig::clearStreamFailure();
  std::string bytes;
  while (!dsig::atEnd(in)) {
    bytes += static_cast<char>(dsig::currentByte(in));
    dsig::advance(in);
  }
  EXPECT_EQ(bytes, "abc");
}

TEST_F(StreamLayerTest, TheReportNamesTheFirstFailure) {
  std::filesystem::create_directory("dir");
  dsig::Stream stream("Outfile", StreamKind::byte);
  dsig::bindName(stream, "nodir/out");
  dsig::openForWriting(stream);
  dsig::bindName(stream, "dir");
  dsig::openForWriting(stream);
  dsig::writeText(dsig::standardError, "lost", dsig::lineEnd);
  // The report has to be all that standard error holds, which shows two things: "lost" was
  // dropped, and the pending failure did not hold back the report itself.
  expectReport(443, "cannot open file `nodir/out' for writing (No such file or directory)");
}

TEST_F(StreamLayerTest, AReadFailureIs464WithTheReason) {
  spit("w", "data\n");
  // Reading from a write-only descriptor fails with EBADF, so the open succeeds and the error
  // comes with the first read.
  int writeOnly = keep(::open("w", O_WRONLY));
  ASSERT_GE(writeOnly, 0);
  struct Case {
    bool standard;
    bool byLine;
    std::string message;
  };
  const Case cases[] = {
      {true, false, "error when reading from Input (Bad file descriptor)"},
      {true, true, "error when reading from Input (Bad file descriptor)"},
      {false, false, "error when reading from file `-' (Bad file descriptor)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message + (c.byLine ? " by line" : ""));
    // Without this, the failure of the case before would still be pending and would turn every
    // operation below into nothing.
    dsig::clearStreamFailure();
    dsig::setStandardHandles(writeOnly, captured().outHandle(), captured().errHandle());
    dsig::Stream own("Infile", StreamKind::byte);
    // Both streams read the same handle through "-"; only the name in the message differs, "Input"
    // for the standard stream and "file `-'" for the other.
    dsig::Stream& stream = c.standard ? dsig::standardInput : own;
    dsig::closeStream(dsig::standardInput);
    dsig::bindName(stream, "-");
    dsig::openForReading(stream);
    ASSERT_EQ(dsig::streamFailure.number, 0) << dsig::streamFailure.message;
    if (c.byLine) {
      std::string line;
      dsig::readLine(stream, line);
    } else {
      // atEnd has to fetch data to give its answer, so it is enough to bring out the read failure.
      EXPECT_TRUE(dsig::atEnd(stream));
    }
    expectFailure(464, c.message);
    EXPECT_TRUE(dsig::atEnd(stream));
  }
  EXPECT_EQ(slurp("w"), "data\n");
}

TEST_F(StreamLayerTest, WriteFailures) {
  // Writes to this device fail with ENOSPC. As for a broken pipe, the expected message then gives
  // no reason in brackets; only the bad descriptor of the read-only cases adds one.
  int full = keep(::open("/dev/full", O_WRONLY));
  int readOnly = keep(::open("/dev/null", O_RDONLY));
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  // With the reading end closed, a write here fails with EPIPE. The test depends on SIGPIPE not
  // ending the process.
  int broken = keep(ends[1]);
  ASSERT_GE(full, 0);
  ASSERT_GE(readOnly, 0);
  // The OnName targets open the failing device by its path, so their cases pass a working handle;
  // the others reach the failing handle through "-" or through StdErr.
  enum Target { byteStreamOnName, outputOnName, byteStreamOnDash, outputOnDash, standardErr };
  struct Case {
    std::string label;
    int handle;  // the process's standard output and error
    Target target;
    std::string message;
  };
  const Case cases[] = {
      {"byte stream on /dev/full", captured().outHandle(), byteStreamOnName,
       "error when writing to file `/dev/full'"},
      {"Output on /dev/full", captured().outHandle(), outputOnName, "error when writing to Output"},
      {"byte stream on a full standard output", full, byteStreamOnDash,
       "error when writing to file `-'"},
      {"Output on a full handle", full, outputOnDash, "error when writing to Output"},
      {"StdErr on a full handle", full, standardErr, "error when writing to StdErr"},
      {"byte stream on a broken pipe", broken, byteStreamOnDash, "error when writing to file `-'"},
      {"Output on a broken pipe", broken, outputOnDash, "error when writing to Output"},
      {"StdErr on a broken pipe", broken, standardErr, "error when writing to StdErr"},
      {"Output on a read-only handle", readOnly, outputOnDash,
       "error when writing to Output (Bad file descriptor)"},
      {"byte stream on a read-only handle", readOnly, byteStreamOnDash,
       "error when writing to file `-' (Bad file descriptor)"},
      {"StdErr on a read-only handle", readOnly, standardErr,
       "error when writing to StdErr (Bad file descriptor)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    dsig::clearStreamFailure();
    dsig::setStandardHandles(captured().inHandle(), c.handle, c.handle);
    dsig::Stream stream("Outfile", StreamKind::byte);
    switch (c.target) {
      case byteStreamOnName:
      case byteStreamOnDash:
        dsig::bindName(stream, c.target == byteStreamOnName ? "/dev/full" : "-");
        dsig::openForWriting(stream);
        // Opening must succeed even on a target that cannot be written, so that the failure
        // checked below comes from the write.
        ASSERT_EQ(dsig::streamFailure.number, 0) << dsig::streamFailure.message;
        // A single byte has to fail at once: no flush or close comes before the expectation.
        dsig::putByte(stream, 'x');
        break;
      case outputOnName:
      case outputOnDash:
        dsig::closeStream(dsig::standardOutput);
        dsig::bindName(dsig::standardOutput, c.target == outputOnName ? "/dev/full" : "-");
        dsig::openForWriting(dsig::standardOutput);
        ASSERT_EQ(dsig::streamFailure.number, 0) << dsig::streamFailure.message;
        dsig::writeText(dsig::standardOutput, "block", dsig::lineEnd);
        break;
      case standardErr:
        // StdErr is not bound or opened again: it writes to the handle that setStandardHandles has
        // just put in place.
        dsig::writeText(dsig::standardError, "message", dsig::lineEnd);
        break;
    }
    expectFailure(466, c.message);
  }
}

TEST_F(StreamLayerTest, TheReportOfAFailedStandardErrorWriteNamesStdErr) {
  int full = keep(::open("/dev/full", O_WRONLY));
  dsig::setStandardHandles(captured().inHandle(), captured().outHandle(), full);
  dsig::writeText(dsig::standardError, "warning", dsig::lineEnd);
  expectFailure(466, "error when writing to StdErr");
  // The report would go to the same full device, so only the exit status can be checked.
  EXPECT_EQ(endStatus([] { dsig::checkStreamFailure(); }), 42);
}

// A SEQPACKET socket keeps the boundaries between writes, so each message that receiveAll returns
// is one write by the program. Standard output and standard error share the writing end, which
// also shows the order of writes across the two.
class SeqpacketTest : public StreamLayerTest {
 protected:
  void SetUp() override {
    StreamLayerTest::SetUp();
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    writer_ = keep(pair[0]);
    reader_ = keep(pair[1]);
    // Asks for 1 MiB of room, because the tests read only after all writing is done, on the same
    // thread; a write that had to wait for space would never return.
    int size = 1 << 20;
    ::setsockopt(writer_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    dsig::setStandardHandles(captured().inHandle(), writer_, writer_);
  }
  int writer_ = -1;
  int reader_ = -1;
};

TEST_F(SeqpacketTest, PutByteMakesOneWritePerByte) {
  // The length is given because the bytes include a NUL, at which a plain literal would end. Line
  // ends, 0x1a and 0xff have to pass through unchanged.
  const std::string bytes("a\r\n\x1a\0\xff", 6);
  dsig::Stream stream("Outfile", StreamKind::byte);
  dsig::bindName(stream, "-");
  dsig::openForWriting(stream);
  for (char c : bytes) dsig::putByte(stream, static_cast<uint8_t>(c));
  EXPECT_EQ(dsig::streamFailure.number, 0) << dsig::streamFailure.message;
  std::vector<std::string> expected;
  for (char c : bytes) expected.emplace_back(1, c);
  EXPECT_EQ(receiveAll(reader_), expected);
}

// The calls of a block are collected: the platform gets one write for the
// encoder's block and one for each decoded block, where each call would have
// been a write of its own.
TEST_F(SeqpacketTest, ABlockReachesThePlatformInOneWrite) {
  auto run = [this](std::vector<std::string> args, const std::string& input) {
    // Empties the input file and goes back to its start, since an earlier run has moved the
    // offset. pwrite then leaves the offset at 0, where the program begins to read.
    EXPECT_EQ(::ftruncate(captured().inHandle(), 0), 0);
    EXPECT_EQ(::lseek(captured().inHandle(), 0, SEEK_SET), 0);
    EXPECT_EQ(::pwrite(captured().inHandle(), input.data(), input.size(), 0),
              static_cast<ssize_t>(input.size()));
    support::CArray argv(args);
    support::CArray envp({});
    EXPECT_EQ(dsig::runMain(argv.size(), argv.data(), envp.data()), 0);
    return receiveAll(reader_);
  };
  std::vector<std::string> block = run({"drimblesig", "-s", "-N"}, "message");
  ASSERT_EQ(block.size(), 1u);
  // The separator line "-- " and four lines of block, all in the one write.
  EXPECT_EQ(splitLines(block[0]).size(), 5u);
  EXPECT_EQ(splitLines(block[0])[0], "-- ");
  std::string other = encodeUnpadded("other", {"-c", "tulk! ", "-C", "60"});
  // The second block has another comment and width and no -c is given, so the decoder has to find
  // it by itself past the line of text.
  EXPECT_EQ(run({"drimblesig", "-d", "-o", "-"}, block[0] + "text\n" + other),
            (std::vector<std::string>{"message", "other"}));
}

TEST_F(SeqpacketTest, EachWriteTextCallReachesThePlatformInOrder) {
  dsig::writeText(dsig::standardOutput, "Output ", 1, dsig::lineEnd);
  dsig::writeText(dsig::standardError, "StdErr ", 2, '!', dsig::lineEnd);
  // An empty item adds nothing, and the call is written out although it has no line end: the unit
  // is the call, not the line.
  dsig::writeText(dsig::standardOutput, "", 3);
  EXPECT_EQ(dsig::streamFailure.number, 0) << dsig::streamFailure.message;
  EXPECT_EQ(receiveAll(reader_), (std::vector<std::string>{"Output 1\n", "StdErr 2!\n", "3"}));
}

TEST_F(SeqpacketTest, LongTextIsHandedOverInBufferSizedPieces) {
  std::string text(2 * dsig::streamBufferSize + 100, 'q');
  // The first item is only 100 characters, yet the first piece must be a full buffer: pieces are
  // filled across the items of a call. The 2 × streamBufferSize + 101 bytes leave 101 for the
  // third.
  dsig::writeText(dsig::standardOutput, text.substr(0, 100), text.substr(100), dsig::lineEnd);
  EXPECT_EQ(dsig::streamFailure.number, 0) << dsig::streamFailure.message;
  std::vector<std::string> messages = receiveAll(reader_);
  // ASSERT, because the lines below index three messages.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].size(), dsig::streamBufferSize);
  EXPECT_EQ(messages[1].size(), dsig::streamBufferSize);
  EXPECT_EQ(messages[0] + messages[1] + messages[2], text + "\n");
}

TEST_F(StreamLayerTest, IntegerItemsAreWrittenInDecimalWithoutFilling) {
  struct Case {
    long long value;
    std::string text;
  };
  // LLONG_MIN is the hard case: its magnitude is one more than LLONG_MAX, so it cannot be negated
  // in the same type. The "|" after each value would expose any filling.
  const Case cases[] = {{222, "222"},
                        {-13, "-13"},
                        {0, "0"},
                        {7, "7"},
                        {1000000, "1000000"},
                        {LLONG_MAX, "9223372036854775807"},
                        {LLONG_MIN, "-9223372036854775808"}};
  std::string expected;
  for (const Case& c : cases) {
    dsig::writeText(dsig::standardOutput, c.value, "|");
    expected += c.text + "|";
  }
  // Mixes types in one call: the unsigned value must not come out as -1, and ' ' must be written
  // as a character, not as 32. The items join to "4294967295", "-5", "12", " " and "-1".
  dsig::writeText(dsig::standardOutput, 4294967295u, static_cast<short>(-5), std::size_t{12}, ' ',
                  -1, dsig::lineEnd);
  expected += "4294967295-512 -1\n";
  EXPECT_EQ(dsig::streamFailure.number, 0) << dsig::streamFailure.message;
  EXPECT_EQ(written(), expected);
}

// The program keeps descriptor 1 occupied when it starts without one, so a
// file it opens cannot take its place and writes to standard output fail.
TEST(StreamStartUp, AClosedStandardOutputFailsWithBadDescriptor) {
  struct Case {
    std::vector<std::string> argv;
    std::map<std::string, std::string> files;
  };
  const Case cases[] = {
      {{"drimblesig"}, {}},
      {{"drimblesig", "msg"}, {{"msg", "hello"}}},
  };
  for (const Case& c : cases) {
    // A real child process is needed, because the descriptor has to be missing at the moment the
    // program starts.
    ChildRun run;
    run.argv = c.argv;
    run.files = c.files;
    run.stdinBytes = "hello";
    run.closeStdout = true;
    ChildResult result = runChild(run);
    EXPECT_EQ(result.status, 42);
    EXPECT_EQ(withoutLocation(result.err),
              "drimblesig: error when writing to Output (Bad file descriptor) (error #466)\n");
    // An open takes the lowest free descriptor, so "msg" could have become descriptor 1; its
    // unchanged bytes show that the block was not written into it.
    for (const auto& [name, bytes] : c.files) EXPECT_EQ(result.files[name], bytes) << name;
  }
}

}  // namespace
