// Collected output against the reference of one write per call: whole runs
// in this process, with the platform's write replaced by one that stops at a
// chosen byte, so that every way a block's writes can end is compared.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "filter/streams/collect.h"
#include "filter/streams/named.h"
#include "filter/streams/seams.h"
#include "filter/streams/stream.h"
#include "inprocess.h"
#include "stopping_write.h"

namespace {

using support::never;
using Platform = support::StopPlan;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<std::pair<int, std::string>> writes;
};

// The stream layer as every run finds it: the platform's own write, collecting.
class SeamsRestored {
 public:
  SeamsRestored() = default;
  ~SeamsRestored() {
    dsig::setPlatformWrite(nullptr);
    dsig::setCollecting(true);
  }
  SeamsRestored(const SeamsRestored&) = delete;
  SeamsRestored& operator=(const SeamsRestored&) = delete;
};

// One whole run of the program with the input on standard input, its
// standard handles fresh files, and the platform as given.
Outcome runWith(const std::vector<std::string>& args, const std::string& input,
                const Platform& platform, bool collecting) {
  SeamsRestored restore;
  CapturedHandles handles;
  EXPECT_EQ(::pwrite(handles.inHandle(), input.data(), input.size(), 0),
            static_cast<ssize_t>(input.size()));
  support::stoppingWrite = {platform, handles.errHandle()};
  dsig::setPlatformWrite(support::stoppingWriteCall);
  dsig::setCollecting(collecting);
  support::CArray argv(args);
  support::CArray envp({});
  Outcome outcome;
  outcome.status = dsig::runMain(argv.size(), argv.data(), envp.data());
  dsig::resetProgramState();
  outcome.out = handles.out();
  outcome.err = handles.err();
  outcome.writes = support::stoppingWrite.writes;
  return outcome;
}

// The same bytes on every stream in the same order, the same status and
// report: what one write per call would have done.
void expectSameEnd(const Outcome& collected, const Outcome& perCall) {
  EXPECT_EQ(collected.status, perCall.status);
  EXPECT_EQ(collected.out, perCall.out);
  EXPECT_EQ(collected.err, perCall.err);
  EXPECT_EQ(support::merged(collected.writes), support::merged(perCall.writes));
}

struct Subject {
  std::string name;
  std::vector<std::string> args;
  std::string input;
  // Everything the run writes to its output when nothing fails.
  std::string output;
  int status;
};

// The block of the worked example: a separator, a three-character comment
// and two lines of ten; a layout that runs out of digits in its fourth line;
// two decoded blocks, with the verbose echo between their bytes.
std::vector<Subject> subjects() {
  return {
      {"SmallBlock",
       {"drimblesig", "-N", "-s", "-c", "Hi ", "-C", "10", "-L", "2"},
       "ok",
       "-- \nHi !!!!!!!\n!!!!!!!$+X\n",
       0},
      {"InternalError",
       {"drimblesig", "-N", "-C", "10", "-L", "4"},
       "",
       "http://tulk.sig \n!!!!!!!!!!\n!!!!!!!!!!\n!!!!",
       1},
      {"DecodedBlocks",
       {"drimblesig", "-d", "-v", "-c", "ab ", "-o", "-"},
       "x\nab $%e\nend\nab ~~~~~~~~~~~~\n",
       "Hi\xff\x0f\xfc\xe0\xaa\x75\x24\xb1\xc7\x64",
       0},
  };
}

const Platform platforms[] = {
    {0, ENOSPC}, {0, EPIPE}, {0, EIO},
    {0, EFBIG},  {0, 0},     {0, ENOSPC, 3},
    {0, EIO, 3}, {0, 0, 3},  {0, ENOSPC, never, true},
};

class OffsetTable : public testing::TestWithParam<std::size_t> {};

TEST_P(OffsetTable, CollectedWritesEndAsOneWritePerCallWouldAtEveryOffset) {
  const Subject subject = subjects()[GetParam()];
  Outcome whole = runWith(subject.args, subject.input, Platform{}, true);
  ASSERT_EQ(whole.status, subject.status) << whole.err;
  ASSERT_EQ(whole.out, subject.output);
  for (const Platform& base : platforms) {
    for (std::size_t k = 0; k <= subject.output.size(); ++k) {
      Platform platform = base;
      platform.failAt = k;
      SCOPED_TRACE(testing::Message()
                   << "stop at byte " << k << " with " << std::strerror(base.error) << ", at most "
                   << base.mostPerWrite << " a write");
      Outcome perCall = runWith(subject.args, subject.input, platform, false);
      Outcome collected = runWith(subject.args, subject.input, platform, true);
      expectSameEnd(collected, perCall);
      EXPECT_EQ(collected.out, subject.output.substr(0, k));
      EXPECT_EQ(collected.status, k < subject.output.size() ? 42 : subject.status);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Subjects, OffsetTable, testing::Range<std::size_t>(0, subjects().size()),
                         [](const testing::TestParamInfo<std::size_t>& row) {
                           return subjects()[row.param].name;
                         });

// The rules themselves, at chosen bytes: the call the platform stopped in
// decides, not the write that held it.
TEST(CollectedFailure, IsTheFailureOfTheCallThePlatformStoppedIn) {
  struct Case {
    std::size_t subject;
    std::size_t at;
    int error;
    std::string report;
  };
  const std::string output = "drimblesig: error when writing to Output";
  const Case cases[] = {
      {0, 0, ENOSPC, output + " (error #466)"},
      {0, 2, ENOSPC, "drimblesig: cannot write all the data to Output (error #467)"},
      {0, 2, EPIPE, "drimblesig: cannot write all the data to Output (error #467)"},
      {0, 2, 0, "drimblesig: cannot write all the data to Output (error #467)"},
      {0, 2, EIO, output + " (Input/output error) (error #466)"},
      {0, 4, EPIPE, output + " (error #466)"},
      {0, 5, 0, "drimblesig: cannot write all the data to Output (error #467)"},
      {0, 8, ENOSPC, output + " (error #466)"},
      {0, 14, EFBIG, output + " (File too large) (error #466)"},
      {0, 14, 0, output + " (error #466)"},
      {1, 42, ENOSPC, output + " (error #466)"},
      {1, 43, ENOSPC, "drimblesig: internal error"},
      {2, 1, ENOSPC, "drimblesig: error when writing to file `-' (error #466)"},
      {2, 5, EIO, "drimblesig: error when writing to file `-' (Input/output error) (error #466)"},
  };
  for (const Case& c : cases) {
    const Subject subject = subjects()[c.subject];
    SCOPED_TRACE(subject.name + " at byte " + std::to_string(c.at));
    Outcome outcome = runWith(subject.args, subject.input, {c.at, c.error}, true);
    std::string err = outcome.err;
    if (c.subject == 2) err = err.substr(err.rfind('\n', err.size() - 2) + 1);
    EXPECT_EQ(withoutLocation(err), c.report + "\n");
  }
}

TEST(CollectedFailure, NamesTheLocationOfItsCall) {
  const Subject subject = subjects()[0];
  auto report = [&subject](std::size_t at) {
    return runWith(subject.args, subject.input, {at, EIO}, true).err;
  };
  // The separator line, the comment, a digit, the first line's end and a
  // later line's end are written from five places.
  const std::size_t calls[] = {0, 4, 7, 14, 25};
  for (std::size_t a : calls) {
    for (std::size_t b : calls) {
      if (a < b) {
        EXPECT_NE(report(a), report(b)) << "bytes " << a << " and " << b;
      }
    }
  }
  EXPECT_EQ(report(7), report(24));
}

TEST(CollectedWrites, ABlockIsOneWriteAndADecodedBlockOne) {
  std::string block = runWith({"drimblesig", "-N"}, "message", Platform{}, true).out;
  const struct {
    std::vector<std::string> args;
    std::string input;
    long collected;
    long perCall;
  } cases[] = {
      {{"drimblesig", "-N"}, "message", 1, 277},
      {{"drimblesig", "-N", "-s"}, "", 1, 278},
      {{"drimblesig", "-d", "-o", "-"}, block, 1, 7},
      {{"drimblesig", "-d", "-o", "-"}, block + "prose\n" + block + block, 3, 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Outcome collected = runWith(c.args, c.input, Platform{}, true);
    Outcome perCall = runWith(c.args, c.input, Platform{}, false);
    EXPECT_EQ(collected.status, 0) << collected.err;
    EXPECT_EQ(collected.writes.size(), static_cast<std::size_t>(c.collected));
    EXPECT_EQ(perCall.writes.size(), static_cast<std::size_t>(c.perCall));
    EXPECT_EQ(collected.out, perCall.out);
  }
}

// A block larger than the collecting buffer goes over in full buffers and the
// rest, and still fails at the call the platform stopped in, around the
// buffer's end too.
TEST(CollectedWrites, ALargeBlockGoesOverInLargePieces) {
  const std::vector<std::string> encode{"drimblesig", "-N", "-s", "-C", "2048", "-L", "40"};
  Outcome whole = runWith(encode, "", Platform{}, true);
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_EQ(whole.out.size(), 4u + 40u * 2049u);
  ASSERT_EQ(whole.writes.size(), 2u);
  EXPECT_EQ(whole.writes[0].second.size(), 65536u);
  for (std::size_t k : {65535u, 65536u, 65537u, 80000u}) {
    SCOPED_TRACE(k);
    Outcome collected = runWith(encode, "", {k, ENOSPC}, true);
    expectSameEnd(collected, runWith(encode, "", {k, ENOSPC}, false));
    EXPECT_EQ(collected.out, whole.out.substr(0, k));
  }
}

// In-process pieces of the mechanism, with standard output and standard
// error in one file and the writes seen as they go.
class Collecting : public InProcess {
 protected:
  Collecting() : InProcess(true) {}
  void SetUp() override {
    InProcess::SetUp();
    seen() = {};
    dsig::setPlatformWrite(support::stoppingWriteCall);
  }
  void TearDown() override {
    dsig::setPlatformWrite(nullptr);
    dsig::setCollecting(true);
    InProcess::TearDown();
  }
  std::vector<std::string> writes() const {
    std::vector<std::string> bytes;
    for (const auto& write : seen().writes) bytes.push_back(write.second);
    return bytes;
  }
  static support::StoppingWrite& seen() { return support::stoppingWrite; }
};

TEST_F(Collecting, NothingWaitsPastAWriteAReadACloseOrTheEnd) {
  using Step = void (*)();
  const std::pair<const char*, Step> steps[] = {
      {"a write to standard error", [] { dsig::writeText(dsig::standardError, "E"); }},
      {"a write of its own stream", [] { dsig::writeText(dsig::standardOutput, "E"); }},
      {"a read", [] { dsig::atEnd(dsig::standardInput); }},
      {"a close", [] { dsig::closeStream(dsig::standardOutput); }},
      {"the end of the run", [] { dsig::closeAllStreams(); }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    restart();
    seen() = {};
    dsig::collectText(dsig::standardOutput, "ab");
    dsig::collectByte(dsig::standardOutput, 'c');
    EXPECT_TRUE(seen().writes.empty());
    step();
    ASSERT_FALSE(seen().writes.empty());
    EXPECT_EQ(seen().writes.front().second, "abc");
    EXPECT_EQ(dsig::streamFailure.number, 0) << dsig::streamFailure.message;
  }
  EXPECT_EQ(written(), "abcEabcEabcabcabc");
}

TEST_F(Collecting, CallsToAnotherStreamHandOverTheFirstStreamsBytes) {
  dsig::Stream outfile("Outfile", dsig::StreamKind::byte);
  dsig::bindName(outfile, "-");
  dsig::openForWriting(outfile);
  const uint8_t bytes[] = {'1', '2'};
  dsig::collectBytes(outfile, bytes, 2);
  dsig::collectLine(dsig::standardError, "err");
  dsig::collectByte(outfile, '3');
  dsig::handOverChecked();
  EXPECT_EQ(writes(), (std::vector<std::string>{"12", "err\n", "3"}));
  EXPECT_EQ(written(), "12err\n3");
}

// The decoder's bytes of a long block: full buffers and the rest, each byte
// a call of its own when the platform stops.
TEST_F(Collecting, ManyBytesGoOverInFullBuffers) {
  std::string bytes(150000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  for (std::size_t k : {never, std::size_t{65536}, std::size_t{100000}}) {
    std::vector<std::string> ends;
    for (bool collecting : {false, true}) {
      SCOPED_TRACE(testing::Message() << (collecting ? "collected" : "per call") << " to " << k);
      restart();
      dsig::setCollecting(collecting);
      seen() = {{k, ENOSPC}};
      std::size_t before = written().size();
      dsig::Stream outfile("Outfile", dsig::StreamKind::byte);
      dsig::bindName(outfile, "-");
      dsig::openForWriting(outfile);
      int status = endStatus([&] {
        dsig::collectBytes(outfile, data, bytes.size());
        dsig::handOverChecked();
      });
      EXPECT_EQ(status, k == never ? -1 : 42);
      if (collecting && k == never) {
        EXPECT_EQ(writes(),
                  (std::vector<std::string>{bytes.substr(0, 65536), bytes.substr(65536, 65536),
                                            bytes.substr(131072)}));
      }
      ends.push_back(written().substr(before));
    }
    EXPECT_EQ(ends[0], ends[1]);
    EXPECT_EQ(ends[1].substr(0, std::min(k, bytes.size())), bytes.substr(0, k));
  }
}

// A text longer than the buffer is one call of writeText's own: its rules
// apply, in both paths alike.
TEST_F(Collecting, TextLongerThanTheBufferIsWrittenByItself) {
  std::string text(100000, 'x');
  for (bool collecting : {false, true}) {
    SCOPED_TRACE(collecting ? "collected" : "per call");
    restart();
    dsig::setCollecting(collecting);
    seen() = {{70000, ENOSPC}};
    std::size_t before = written().size();
    dsig::collectText(dsig::standardOutput, "head ");
    EXPECT_EQ(endStatus([&text] { dsig::collectText(dsig::standardOutput, text); }), 42);
    EXPECT_EQ(withoutLocation(written().substr(before)),
              "head " + text.substr(0, 70000 - 5) +
                  "prog: cannot write all the data to Output (error #467)\n");
  }
}

TEST_F(Collecting, AnEmptyTextIsNoCallAtAll) {
  seen() = {{0, ENOSPC}};
  dsig::collectText(dsig::standardOutput, "");
  EXPECT_NO_THROW(dsig::handOverChecked());
  EXPECT_EQ(seen().writes.size(), 0u);
  EXPECT_EQ(dsig::streamFailure.number, 0);
}

}  // namespace
