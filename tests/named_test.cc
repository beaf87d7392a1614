// Binding names to streams, opening them, and reading bytes and lines.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "filter/streams/named.h"
#include "filter/streams/seams.h"
#include "filter/streams/stream.h"
#include "inprocess.h"

namespace {

using dsig::StreamKind;

// Feeds bytes into a pipe from a thread, in small writes, so that the reader
// sees short reads; the write end is closed once everything is written.
class PipeFeeder {
 public:
  // The thread works on the bytes_ member through this, so the feeder has to stay at one address
  // for its whole life; its std::thread member and declared destructor rule out copies and moves.
  explicit PipeFeeder(std::string bytes) : bytes_(std::move(bytes)) {
    int ends[2];
    if (::pipe(ends) != 0) std::abort();
    readEnd_ = ends[0];
    int writeEnd = ends[1];
    writer_ = std::thread([this, writeEnd] {
      std::size_t done = 0;
      while (done < bytes_.size()) {
        // A write may take fewer bytes than it is offered, so done advances by what was taken.
        // 2500 bytes are offered as 1000, 1000 and 500 when each write is taken whole.
        ssize_t n = ::write(writeEnd, bytes_.data() + done,
                            std::min<std::size_t>(1000, bytes_.size() - done));
        // A failed write, such as the EPIPE after the reader has closed its end, drops the rest;
        // the write end is closed below in either case.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(writeEnd);
    });
  }
  ~PipeFeeder() {
    ::close(readEnd_);  // a writer still blocked gets EPIPE (SIGPIPE is ignored)
    // Joining comes after the close: with more bytes than the pipe holds and no one reading, a
    // writer joined first would stay blocked for good. It also has to end before bytes_ is
    // destroyed.
    writer_.join();
  }
  // The feeder keeps ownership of this descriptor and closes it in its destructor, so streams that
  // read from it must not close it.
  int readEnd() const { return readEnd_; }

 private:
  std::string bytes_;
  int readEnd_ = -1;
  std::thread writer_;
};

// Runs fn in a child process and returns its verdict (empty: all well). The
// child is killed by an alarm if it blocks, so a read that waits for input
// it should not wait for shows up as a failure instead of a hung suite. With
// asNobody the child drops root's privileges, so that file permissions apply.
std::string inChild(const std::function<std::string()>& fn, bool asNobody = false) {
  // The pipe carries the verdict from the child to the parent, since the two share no memory after
  // the fork.
  int ends[2];
  if (::pipe(ends) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(ends[0]);
    ::alarm(120);  // a bound for a hang only, loaded machines included
    std::string verdict;
    // The group is given up first, because a process that is no longer root may not change its
    // group. Where the tests do not run as root nothing is dropped, as permissions apply to that
    // user anyway.
    if (asNobody && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      verdict = "cannot drop privileges";
    } else {
      verdict = fn();
    }
    // An empty verdict writes nothing, and the parent then reads an empty string, which is the
    // sign of success.
    if (!verdict.empty() && ::write(ends[1], verdict.data(), verdict.size()) < 0) _exit(2);
    // _exit leaves without running exit handlers or flushing stdio buffers copied from the parent,
    // so the child neither repeats the parent's pending output nor goes on as a second test run.
    _exit(0);
  }
  ::close(ends[1]);
  std::string verdict;
  char chunk[512];
  ssize_t n;
  // read returns 0 once no write end is left open, which is why the parent closed its own above.
  // Reading before waitpid lets a verdict larger than the pipe through; waiting first would block
  // both processes.
  while ((n = ::read(ends[0], chunk, sizeof chunk)) > 0)
    verdict.append(chunk, static_cast<std::size_t>(n));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The signal is added to whatever the child had already written. A child ended by its alarm thus
  // gives a verdict that is not empty, and the caller's comparison with an empty string fails.
  if (WIFSIGNALED(status)) verdict += "child killed by signal " + std::to_string(WTERMSIG(status));
  return verdict;
}

// Makes bytes readable in failure messages: printable ASCII stays, while quotes, backslashes and
// all other bytes become \x and their hex digits without padding, so a line feed shows as \xa.
std::string shown(const std::string& text) {
  std::ostringstream out;
  out << '"';
  // Taken as unsigned, a byte such as 0xff is shown as \xff; a negative char would be widened to a
  // longer run of f digits.
  for (unsigned char c : text) {
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      out << c;
    } else {
      // The cast to int makes the stream print a number and not a character, and std::dec puts the
      // stream back to decimal afterwards.
      out << "\\x" << std::hex << static_cast<int>(c) << std::dec;
    }
  }
  out << '"';
  return out.str();
}

// Gives each test a standard input of its own, either a file behind inFd_ or a pipe behind
// feeder_. Each setter drops both before it makes its own, so at most one of them is in place at a
// time.
class NamedStreamTest : public InScratchDirectory {
 protected:
  void TearDown() override {
    feeder_.reset();  // while SIGPIPE is still ignored
    closeFd(inFd_);
    InScratchDirectory::TearDown();
  }

  // Resets the caller's variable to -1, so that a second call does nothing and the setters and
  // TearDown may call it whatever came before.
  static void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // The process's standard input holds these bytes (a file, read-only).
  void setStdin(const std::string& bytes) {
    feeder_.reset();
    closeFd(inFd_);
    std::string path = dir() + "/.stdin";
    spit(path, bytes);
    inFd_ = ::open(path.c_str(), O_RDONLY);
    // A fatal assertion returns from this helper alone; the test that called it runs on with the
    // failure recorded.
    ASSERT_GE(inFd_, 0);
    dsig::setStandardHandles(inFd_, captured().outHandle(), captured().errHandle());
  }

  // The process's standard input is a pipe fed with these bytes.
  void setStdinPipe(const std::string& bytes) {
    feeder_.reset();
    closeFd(inFd_);
    feeder_ = std::make_unique<PipeFeeder>(bytes);
    dsig::setStandardHandles(feeder_->readEnd(), captured().outHandle(), captured().errHandle());
  }

  // Opens the byte stream for reading the bytes, from the file "data" or
  // through "-" from a pipe.
  void openHolding(dsig::Stream& stream, const std::string& bytes, bool viaPipe) {
    // The text stream standardInput is closed first, so that the byte stream under test is the one
    // that takes bytes from the process's handle.
    if (viaPipe) {
      setStdinPipe(bytes);
      dsig::closeStream(dsig::standardInput);
      dsig::bindName(stream, "-");
    } else {
      spit("data", bytes);
      dsig::bindName(stream, "data");
    }
    dsig::openForReading(stream);
  }

  // A failure number of 0 means that nothing has failed; the recorded message is printed when the
  // check does not hold.
  void expectNoFailure() {
    EXPECT_EQ(dsig::streamFailure.number, 0) << dsig::streamFailure.message;
  }

  // The failure is one state shared by all streams, so a test that goes on after an expected
  // failure calls clearStreamFailure first, or the old failure would show up in its next check.
  void expectFailure(int number, const std::string& message) {
    EXPECT_EQ(dsig::streamFailure.number, number);
    EXPECT_EQ(dsig::streamFailure.message, message);
  }

  int inFd_ = -1;
  std::unique_ptr<PipeFeeder> feeder_;
};

// Follows the order the byte calls need: atEnd, then currentByte, then advance. Asking for a byte
// at the end is itself a failure, so atEnd has to come first in each round.
std::string readAllBytes(dsig::Stream& stream) {
  std::string bytes;
  while (!dsig::atEnd(stream)) {
    bytes += static_cast<char>(dsig::currentByte(stream));
    dsig::advance(stream);
    // A stream that fails without coming to its end would otherwise keep this loop going.
    if (dsig::streamFailure.number != 0) break;
  }
  return bytes;
}

std::vector<std::string> readAllLines(dsig::Stream& stream) {
  std::vector<std::string> lines;
  std::string line;
  while (!dsig::atEnd(stream)) {
    dsig::readLine(stream, line);
    lines.push_back(line);
    // Bounds a stream that never reports its end: the loop stops after 100001 lines, and the
    // comparison with the expected lines then fails in place of a hang.
    if (dsig::streamFailure.number != 0 || lines.size() > 100000) break;
  }
  return lines;
}

// ---- binding

struct BindCase {
  std::string name;
  // The text expected in stream.binding after the name has been bound.
  std::string bound;
};

TEST_F(NamedStreamTest, BindingStripsTrailingSeparatorsAndTurnsBackslashesIntoSlashes) {
  const BindCase cases[] = {
      {"-", "-"},
      {"", ""},
      {"a", "a"},
      {"abc/", "abc"},
      {"abc///", "abc"},
      {"abc\\", "abc"},
      {"abc:", "abc"},
      {"a/:\\/:", "a"},
      {"dir/sub/", "dir/sub"},
      {"/", "/"},
      {"//", "/"},
      {"\\", "/"},
      {"\\\\", "/"},
      {":", ":"},
      {"::", "::"},
      {"c:/", "c:/"},
      {"c:", "c:"},
      {"c:\\", "c:/"},
      {"c://", "c:/"},
      {"c:\\\\\\", "c:/"},
      {"x:::", "x::"},
      {"c:\\dir\\file.txt\\", "c:/dir/file.txt"},
      {"a\\b\\c", "a/b/c"},
      {"-/", "-"},
      {"a b\t/", "a b\t"},
  };
  for (const BindCase& c : cases) {
    SCOPED_TRACE("name " + shown(c.name));
    dsig::Stream stream("Infile", StreamKind::byte);
    dsig::bindName(stream, c.name);
    expectNoFailure();
    // The empty name counts as bound too; it stands for a standard stream when the stream is
    // opened.
    EXPECT_TRUE(stream.bound);
    EXPECT_EQ(stream.binding, c.bound);
    EXPECT_TRUE(stream.bindingChanged);
    // Binding records the name and opens nothing, so access stays closed until openForReading or
    // openForWriting is called.
    EXPECT_EQ(stream.access, dsig::Access::closed);
  }
}

TEST_F(NamedStreamTest, BindingKeepsTheFirst2048Characters) {
  std::string name(3000, 'n');
  dsig::Stream stream("Infile", StreamKind::byte);
  dsig::bindName(stream, name);
  EXPECT_EQ(stream.binding, std::string(2048, 'n'));
  // A separator beyond the cut is gone before the stripping looks for one.
  dsig::bindName(stream, std::string(2047, 'n') + "m/");
  EXPECT_EQ(stream.binding, std::string(2047, 'n') + "m");
  // Here the cut leaves 2047 letters and one slash, which the stripping then removes. Stripping
  // alone would give the same text, so it is the case before this one that shows the cut.
  dsig::bindName(stream, std::string(2047, 'n') + "//");
  EXPECT_EQ(stream.binding, std::string(2047, 'n'));
}

TEST_F(NamedStreamTest, BindingNotesDirectoriesAndAcceptsMissingFiles) {
  std::filesystem::create_directory("dir");
  spit("file", "x");
  struct Case {
    std::string name;
    bool isDirectory;
  };
  // The names with a trailing separator count as directories because the separator is gone once
  // they are bound. The dash and the empty name stand for standard streams and are no directories.
  const Case cases[] = {{"dir", true},   {"dir/", true},     {"dir\\", true}, {".", true},
                        {"file", false}, {"missing", false}, {"-", false},    {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("name " + shown(c.name));
    dsig::Stream stream("Infile", StreamKind::byte);
    dsig::bindName(stream, c.name);
    expectNoFailure();
    EXPECT_EQ(stream.isDirectory, c.isDirectory);
  }
}

TEST_F(NamedStreamTest, RebindingClosesABoundStream) {
  spit("one", "1");
  spit("two", "2");
  dsig::Stream stream("Infile", StreamKind::byte);
  dsig::bindName(stream, "one");
  dsig::openForReading(stream);
  // Without this the check after the second binding would prove nothing, since a stream that had
  // never been opened is closed as well.
  ASSERT_EQ(stream.access, dsig::Access::reading);
  dsig::bindName(stream, "two");
  EXPECT_EQ(stream.access, dsig::Access::closed);
  dsig::openForReading(stream);
  EXPECT_EQ(readAllBytes(stream), "2");
  expectNoFailure();
}

// A standard stream that is bound while still open keeps its old handle
// until it is opened again.
TEST_F(NamedStreamTest, BindingAnOpenUnboundStandardStreamKeepsItsHandleUntilOpened) {
  setStdin("from stdin\n");
  spit("file", "from file\n");
  // standardInput is open here but has not been bound, which is the difference from the test
  // above: there a stream that was already bound is closed when it gets a new name.
  dsig::bindName(dsig::standardInput, "file");
  std::string line;
  dsig::readLine(dsig::standardInput, line);
  EXPECT_EQ(line, "from stdin");
  dsig::openForReading(dsig::standardInput);
  dsig::readLine(dsig::standardInput, line);
  EXPECT_EQ(line, "from file");
  expectNoFailure();
}

// ---- opening

TEST_F(NamedStreamTest, DashAndEmptyNameReadTheStandardInput) {
  for (const char* name : {"-", ""}) {
    SCOPED_TRACE(std::string("name ") + shown(name));
    // Each name needs fresh input, since the reads of the round before used it up; the same goes
    // for the second setStdin below.
    setStdin("line one\nline two\n");
    dsig::closeStream(dsig::standardInput);
    dsig::bindName(dsig::standardInput, name);
    dsig::openForReading(dsig::standardInput);
    // A stream that does not own its handle leaves it open on closing, so the process's standard
    // input can serve another stream afterwards.
    EXPECT_FALSE(dsig::standardInput.ownsHandle);
    EXPECT_EQ(readAllLines(dsig::standardInput),
              (std::vector<std::string>{"line one", "line two"}));

    setStdin("a\r\nb");
    dsig::Stream stream("Infile", StreamKind::byte);
    dsig::bindName(stream, name);
    dsig::openForReading(stream);
    EXPECT_FALSE(stream.ownsHandle);
    // The byte stream hands on the CR and adds no line end, where a text stream would drop the CR.
    EXPECT_EQ(readAllBytes(stream), "a\r\nb");
    expectNoFailure();
  }
  EXPECT_FALSE(std::filesystem::exists("-"));
}

TEST_F(NamedStreamTest, DashAndEmptyNameWriteTheStandardOutput) {
  // A real file called - makes a mistake visible: if the dash were opened as a file name, these
  // contents would be lost.
  spit("-", "untouched");
  dsig::closeStream(dsig::standardOutput);
  dsig::bindName(dsig::standardOutput, "-");
  dsig::openForWriting(dsig::standardOutput);
  dsig::writeText(dsig::standardOutput, "text ", dsig::lineEnd);
  dsig::bindName(dsig::standardOutput, "");
  dsig::openForWriting(dsig::standardOutput);
  dsig::writeText(dsig::standardOutput, "again", dsig::lineEnd);
  dsig::closeStream(dsig::standardOutput);
  {
    dsig::Stream stream("Outfile", StreamKind::byte);
    for (const char* name : {"-", ""}) {
      dsig::bindName(stream, name);
      dsig::openForWriting(stream);
      EXPECT_FALSE(stream.ownsHandle);
      for (char c : std::string("\r\n\x1a")) dsig::putByte(stream, static_cast<uint8_t>(c));
    }
    dsig::releaseStream(stream);
  }
  expectNoFailure();
  // The two lines come from the text stream and the three bytes twice from the byte stream, once
  // for each name. CR, LF and byte 26 arrive unchanged.
  EXPECT_EQ(written(), "text \nagain\n\r\n\x1a\r\n\x1a");
  EXPECT_EQ(slurp("-"), "untouched");
  // The process's handle stays open after every close.
  EXPECT_NE(::fcntl(captured().outHandle(), F_GETFD), -1);
}

TEST_F(NamedStreamTest, ClosingStandardInputLeavesTheProcessHandleForAByteStream) {
  setStdin(std::string("raw\r\n\x1a\0tail", 10));
  dsig::closeStream(dsig::standardInput);
  EXPECT_EQ(dsig::standardInput.access, dsig::Access::closed);
  // F_GETFD fails on a closed descriptor, so any other answer shows that closing the stream left
  // the process's handle open.
  EXPECT_NE(::fcntl(inFd_, F_GETFD), -1);
  dsig::Stream stream("Infile", StreamKind::byte);
  dsig::bindName(stream, "-");
  dsig::openForReading(stream);
  EXPECT_EQ(readAllBytes(stream), std::string("raw\r\n\x1a\0tail", 10));
  dsig::closeStream(stream);
  dsig::releaseStream(stream);
  expectNoFailure();
  EXPECT_NE(::fcntl(inFd_, F_GETFD), -1);
}

TEST_F(NamedStreamTest, MissingInputFileFails442WithTheStreamDescription) {
  struct Case {
    std::string internal;
    StreamKind kind;
    // True makes the case use the shared standardInput in place of a private stream built from
    // internal and kind.
    bool standard;
    std::string message;
  };
  // A private stream is described by the name it is bound to, whether it holds bytes or text;
  // standardInput is called Input whatever it is bound to.
  const Case cases[] = {
      {"Infile", StreamKind::byte, false,
       "cannot open file `x' for reading (No such file or directory)"},
      {"Text", StreamKind::text, false,
       "cannot open file `x' for reading (No such file or directory)"},
      {"Input", StreamKind::text, true,
       "cannot open Input for reading (No such file or directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.internal);
    dsig::clearStreamFailure();
    dsig::Stream own(c.internal, c.kind);
    dsig::Stream& stream = c.standard ? dsig::standardInput : own;
    // standardInput may be open, and binding an open stream that has not been bound would leave
    // its old handle in place.
    dsig::closeStream(stream);
    dsig::bindName(stream, "x");
    expectNoFailure();  // binding a missing file is fine; opening fails
    dsig::openForReading(stream);
    expectFailure(442, c.message);
    EXPECT_NE(stream.access, dsig::Access::reading);
  }
}

TEST_F(NamedStreamTest, ADirectoryFails401WithTheBoundNameAndNoReason) {
  std::filesystem::create_directory("dir");
  struct Case {
    std::string bind;
    bool forWriting;
    int which;  // 0: private byte stream, 1: standardInput, 2: standardOutput
  };
  const Case cases[] = {
      {"dir", false, 0}, {"dir", true, 0},   {"dir/", false, 0},
      {"dir", false, 1}, {"dir\\", true, 2}, {"dir", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bind + (c.forWriting ? " writing" : " reading") + " #" +
                 std::to_string(c.which));
    dsig::clearStreamFailure();
    dsig::Stream own("Outfile", StreamKind::byte);
    dsig::Stream& stream = c.which == 1   ? dsig::standardInput
                           : c.which == 2 ? dsig::standardOutput
                                          : own;
    dsig::closeStream(stream);
    dsig::bindName(stream, c.bind);
    expectNoFailure();
    if (c.forWriting) {
      dsig::openForWriting(stream);
    } else {
      dsig::openForReading(stream);
    }
    // The number and text are the same for reading and writing and for the standard streams, which
    // are not called Input or Output here. The name shown is the stripped one, so dir/ is reported
    // as dir.
    expectFailure(401, "cannot open directory `dir'");
    EXPECT_EQ(stream.access, dsig::Access::closed);
  }
  EXPECT_TRUE(std::filesystem::is_directory("dir"));
}

TEST_F(NamedStreamTest, AnOutputInAMissingDirectoryFails443WithReason) {
  {
    dsig::Stream stream("Outfile", StreamKind::byte);
    dsig::bindName(stream, "nodir/out");
    dsig::openForWriting(stream);
    expectFailure(443, "cannot open file `nodir/out' for writing (No such file or directory)");
  }
  dsig::clearStreamFailure();
  dsig::closeStream(dsig::standardOutput);
  dsig::bindName(dsig::standardOutput, "nodir/out");
  dsig::openForWriting(dsig::standardOutput);
  expectFailure(443, "cannot open Output for writing (No such file or directory)");
  // A failed open creates none of the missing directories on the way.
  EXPECT_FALSE(std::filesystem::exists("nodir"));
}

TEST_F(NamedStreamTest, OpeningForWritingEmptiesAnExistingFile) {
  for (StreamKind kind : {StreamKind::byte, StreamKind::text}) {
    spit("f", "old contents that must go");
    dsig::Stream stream("Outfile", kind);
    dsig::bindName(stream, "f");
    dsig::openForWriting(stream);
    expectNoFailure();
    EXPECT_TRUE(stream.ownsHandle);
    // The file is emptied by the opening itself, not by the first write.
    EXPECT_EQ(slurp("f"), "");  // before anything is written
    if (kind == StreamKind::byte) {
      dsig::putByte(stream, 'n');
    } else {
      dsig::writeText(stream, "n");
    }
    // Written bytes reach the file without waiting for a close, for single bytes and for text
    // alike.
    EXPECT_EQ(slurp("f"), "n");  // already there, before the close
    dsig::releaseStream(stream);
    EXPECT_EQ(slurp("f"), "n");
  }
  expectNoFailure();
}

TEST_F(NamedStreamTest, OpeningForWritingCreatesTheFileWithTheCreationMask) {
  struct Case {
    mode_t mask;
    mode_t mode;
  };
  // The expected mode is 0666 without the mask's bits: 027 takes write from the group and all from
  // others, giving 0640. With 0222 the new file is still opened for writing although its mode
  // allows no one to write.
  const Case cases[] = {{022, 0644}, {027, 0640}, {0, 0666}, {077, 0600}, {0222, 0444}};
  // umask can only be read by setting it, so the mask is set to 0 here to learn the old one, which
  // is put back after the loop.
  mode_t old = ::umask(0);
  for (const Case& c : cases) {
    SCOPED_TRACE("umask " + std::to_string(c.mask));
    // The mask is written in decimal, so 022 gives new18. Each mask has a name of its own, as the
    // mask has an effect only when a file is created.
    std::string name = "new" + std::to_string(c.mask);
    ::umask(c.mask);
    {
      dsig::Stream stream("Outfile", StreamKind::byte);
      dsig::bindName(stream, name);
      dsig::openForWriting(stream);
      expectNoFailure();
      dsig::releaseStream(stream);  // nothing written
    }
    struct stat info {};
    ASSERT_EQ(::stat(name.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // 07777 removes the file type from st_mode and leaves the permission, set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    EXPECT_EQ(info.st_size, 0);
  }
  ::umask(old);
}

TEST_F(NamedStreamTest, StandardOutputRebindsToAFileAndBack) {
  spit("out", "previous");
  dsig::closeStream(dsig::standardOutput);
  dsig::bindName(dsig::standardOutput, "out");
  dsig::openForWriting(dsig::standardOutput);
  EXPECT_EQ(slurp("out"), "");
  dsig::writeText(dsig::standardOutput, "block", dsig::lineEnd);
  // The description stays Output even while the stream is bound to a file.
  EXPECT_EQ(dsig::describeStream(dsig::standardOutput), "Output");
  dsig::bindName(dsig::standardOutput, "-");
  dsig::openForWriting(dsig::standardOutput);
  dsig::writeText(dsig::standardOutput, "console", dsig::lineEnd);
  expectNoFailure();
  EXPECT_EQ(slurp("out"), "block\n");
  EXPECT_EQ(written(), "console\n");
}

TEST_F(NamedStreamTest, ReadingDoesNotChangeTheFile) {
  std::string bytes = "keep\r\nme\x1a";
  spit("f", bytes);
  for (StreamKind kind : {StreamKind::byte, StreamKind::text}) {
    dsig::Stream stream("Infile", kind);
    dsig::bindName(stream, "f");
    dsig::openForReading(stream);
    EXPECT_TRUE(stream.ownsHandle);
    EXPECT_FALSE(stream.isTerminal);
    if (kind == StreamKind::byte) {
      EXPECT_EQ(readAllBytes(stream), bytes);
    } else {
      // The text stream drops the CR, treats byte 26 as an ordinary character and gives the last
      // line although no line end follows it.
      EXPECT_EQ(readAllLines(stream), (std::vector<std::string>{"keep", "me\x1a"}));
    }
    dsig::releaseStream(stream);
  }
  expectNoFailure();
  EXPECT_EQ(slurp("f"), bytes);
}

// Root ignores file permissions, so these run in a child that has given up
// root's privileges.
TEST_F(NamedStreamTest, PermissionsAreHonouredAndAByteStreamFallsBackToReadOnly) {
  ::chmod(dir().c_str(), 0755);
  // The contents are written before the mode is changed, since a user other than root could not
  // write them afterwards.
  spit("readonly", "ro\r\n");
  ::chmod("readonly", 0444);
  spit("secret", "s");
  ::chmod("secret", 0);
  std::filesystem::create_directory("locked");
  ::chmod("locked", 0555);
  std::string verdict = inChild(
      [] {
        // Assertions made in the child would not reach the parent's test result, so mismatches are
        // gathered as text and returned as the verdict.
        std::string wrong;
        auto check = [&wrong](const std::string& what, const std::string& got,
                              const std::string& want) {
          if (got != want) wrong += what + ": got " + shown(got) + ", want " + shown(want) + "\n";
        };
        dsig::Stream in("Infile", StreamKind::byte);
        dsig::bindName(in, "readonly");
        dsig::openForReading(in);
        check("read-only file", readAllBytes(in), "ro\r\n");
        check("failure", dsig::streamFailure.message, "");
        dsig::releaseStream(in);

        dsig::bindName(in, "secret");
        dsig::openForReading(in);
        check("unreadable file", dsig::streamFailure.message,
              "cannot open file `secret' for reading (Permission denied)");
        // Cleared so that the next check sees the message of its own open and not this one.
        dsig::clearStreamFailure();

        dsig::Stream out("Outfile", StreamKind::byte);
        dsig::bindName(out, "locked/new");
        dsig::openForWriting(out);
        check("unwritable directory", dsig::streamFailure.message,
              "cannot open file `locked/new' for writing (Permission denied)");
        dsig::clearStreamFailure();
        dsig::bindName(out, "readonly");
        dsig::openForWriting(out);
        check("read-only output", dsig::streamFailure.message,
              "cannot open file `readonly' for writing (Permission denied)");
        return wrong;
      },
      true);
  EXPECT_EQ(verdict, "");
  // The refused open for writing must not have emptied the file.
  EXPECT_EQ(slurp("readonly"), "ro\r\n");
}

// ---- reading bytes

TEST_F(NamedStreamTest, AByteStreamOfKBytesIsNotAtEndKTimes) {
  // The lengths lie on both sides of 16384 as well as at nothing, a few bytes and more than two
  // such blocks, so that an error in refilling a buffer shows.
  for (std::size_t k : {0u, 1u, 2u, 255u, 16383u, 16384u, 16385u, 40000u}) {
    std::string bytes;
    // Without i / 256 the values would repeat every 256 bytes, and a lost or repeated block could
    // go unseen. With it, byte 0 is 0 and byte 256 is (1792 + 1) & 0xff, which is 1.
    for (std::size_t i = 0; i < k; ++i) bytes += static_cast<char>((i * 7 + i / 256) & 0xff);
    for (bool viaDash : {false, true}) {
      SCOPED_TRACE("k " + std::to_string(k) + (viaDash ? " from a pipe" : " from a file"));
      dsig::Stream stream("Infile", StreamKind::byte);
      openHolding(stream, bytes, viaDash);
      std::string got;
      std::size_t falses = 0;
      // The count bounds the loop: a stream that never ends stops after k + 1 rounds, and the
      // comparison of falses with k below then fails.
      while (!dsig::atEnd(stream) && falses <= k) {
        ++falses;
        got += static_cast<char>(dsig::currentByte(stream));
        EXPECT_EQ(dsig::currentByte(stream), static_cast<uint8_t>(got.back()));  // no refetch
        dsig::advance(stream);
      }
      EXPECT_EQ(falses, k);
      // The comparison is made inside EXPECT_TRUE so that a failure does not print tens of
      // thousands of bytes.
      EXPECT_TRUE(got == bytes) << "bytes differ";
      EXPECT_TRUE(dsig::atEnd(stream));  // asked again after the end: no wait, same answer
      expectNoFailure();
      dsig::releaseStream(stream);
    }
  }
}

// Taking many bytes at once ends where as many rounds of atEnd, currentByte
// and advance end, with the stream in the same state, across the read
// buffer's boundaries and from a pipe that delivers little at a time.
TEST_F(NamedStreamTest, TakingBytesIsReadingThemOneByOne) {
  std::string bytes;
  for (std::size_t i = 0; i < 40000; ++i) bytes += static_cast<char>((i * 31 + i / 700) & 0xff);
  for (std::size_t most : {0u, 1u, 2u, 16383u, 16384u, 16385u, 39999u, 40000u, 40001u, 50000u}) {
    for (bool viaPipe : {false, true}) {
      SCOPED_TRACE(std::to_string(most) + (viaPipe ? " from a pipe" : " from a file"));
      dsig::Stream stream("Infile", StreamKind::byte);
      openHolding(stream, bytes, viaPipe);
      std::string taken(most, '\0');
      std::size_t count = dsig::takeBytes(stream, reinterpret_cast<uint8_t*>(taken.data()), most);
      // Asking for more than there is gives what there is: 50000 yields 40000 and is no failure.
      EXPECT_EQ(count, std::min(most, bytes.size()));
      EXPECT_TRUE(taken.substr(0, count) == bytes.substr(0, count)) << "bytes differ";
      // The one-by-one calls must go on exactly where takeBytes stopped; after 16385 bytes, 23615
      // are left.
      EXPECT_EQ(readAllBytes(stream), bytes.substr(count)) << "the rest";
      EXPECT_TRUE(dsig::atEnd(stream));
      expectNoFailure();
      dsig::releaseStream(stream);
    }
  }
}

TEST_F(NamedStreamTest, AByteStreamKeepsEveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // After each value once, these add the runs that a reader with an idea of lines or of an end
  // mark would change: CR before LF, repeated CR and LF, and a CR as the last byte.
  bytes += "\r\n\r\r\n\n\x1a\x1a\r";
  for (bool viaPipe : {false, true}) {
    SCOPED_TRACE(viaPipe ? "from a pipe" : "from a file");
    dsig::Stream stream("Infile", StreamKind::byte);
    openHolding(stream, bytes, viaPipe);
    EXPECT_EQ(readAllBytes(stream), bytes);
    expectNoFailure();
  }
}

TEST_F(NamedStreamTest, AStreamCanBeReadAgainAfterClosing) {
  dsig::Stream stream("Infile", StreamKind::byte);
  openHolding(stream, "abc", false);
  EXPECT_EQ(readAllBytes(stream), "abc");
  dsig::closeStream(stream);
  dsig::closeStream(stream);  // closing a closed stream does nothing
  // Closing keeps the binding, so the stream can be opened again without a new bindName and then
  // starts from the first byte.
  EXPECT_EQ(stream.binding, "data");
  dsig::openForReading(stream);
  EXPECT_FALSE(dsig::atEnd(stream));
  EXPECT_EQ(dsig::currentByte(stream), 'a');
  expectNoFailure();
}

TEST_F(NamedStreamTest, ReadingPastTheEndFails454) {
  dsig::Stream stream("Infile", StreamKind::byte);
  openHolding(stream, "a", false);
  EXPECT_EQ(readAllBytes(stream), "a");
  expectNoFailure();
  // The returned value is ignored, as what matters is the failure it records. Coming to the end
  // was no failure, as the check above shows.
  dsig::currentByte(stream);
  expectFailure(454, "attempt to read past end of file `data'");
}

TEST_F(NamedStreamTest, UsingAStreamThatIsNotOpenIsAFailure) {
  dsig::Stream stream("Infile", StreamKind::byte);
  // A stream that is not open says it is at its end, so a loop that reads until atEnd stops, while
  // the failure tells the caller why.
  EXPECT_TRUE(dsig::atEnd(stream));
  EXPECT_NE(dsig::streamFailure.number, 0);
  dsig::clearStreamFailure();
  dsig::putByte(stream, 'x');
  EXPECT_NE(dsig::streamFailure.number, 0);
  dsig::clearStreamFailure();
  dsig::closeStream(dsig::standardOutput);
  dsig::writeText(dsig::standardOutput, "x");
  EXPECT_NE(dsig::streamFailure.number, 0);
  EXPECT_EQ(written(), "");
}

// A named pipe read through a byte stream must show its end once the writer
// has gone; holding it open for writing as well would hide that end.
TEST_F(NamedStreamTest, ANamedPipeReachesItsEnd) {
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  std::string verdict = inChild([] {
    // Opening a named pipe for writing blocks until a reader opens it, so the writer needs a
    // thread of its own beside the openForReading below.
    std::thread writer([] {
      int fd = ::open("fifo", O_WRONLY);
      if (fd < 0) return;
      if (::write(fd, "a\r\nb", 4) != 4) std::abort();
      ::close(fd);
    });
    dsig::Stream stream("Infile", StreamKind::byte);
    dsig::bindName(stream, "fifo");
    dsig::openForReading(stream);
    std::string got = readAllBytes(stream);
    writer.join();
    std::string wrong;
    if (got != "a\r\nb") wrong += "read " + shown(got) + "\n";
    if (dsig::streamFailure.number != 0) wrong += dsig::streamFailure.message + "\n";
    return wrong;
  });
  EXPECT_EQ(verdict, "");
}

// ---- reading lines

struct LineCase {
  std::string label;
  std::string input;
  std::vector<std::string> lines;
};

// Puts a CR before each LF, so a text without LF comes back unchanged.
std::string lfToCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Makes text of the 94 characters from ! to ~, hence without blanks or line ends. As 31 and 94
// share no factor, all 94 appear before any repeats, and the seed shifts the start: seed 1 begins
// with a quote, then A.
std::string pattern(std::size_t length, std::size_t seed) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('!' + (i * 31 + seed) % 94);
  return text;
}

LineCase largeCase() {
  LineCase c{"large input", "", {}};
  // The size runs past three stream buffers, so that lines lie across the buffers' boundaries.
  for (std::size_t i = 0; c.input.size() < 3 * dsig::streamBufferSize + 1000; ++i) {
    std::size_t length = i % 50 == 7 ? 3000 : (i * 37) % 140;
    std::string line = pattern(length, i);
    c.input += line + "\n";
    // A line keeps its first 2048 characters, and the rest is dropped rather than given as a
    // further line.
    c.lines.push_back(line.substr(0, 2048));
  }
  return c;
}

std::vector<LineCase> lineCases() {
  std::string textBytes;
  // NUL is left out here and has a case of its own below, since it needs a string built with an
  // explicit length.
  for (int i = 1; i < 256; ++i) {
    if (i != '\n' && i != '\r') textBytes += static_cast<char>(i);
  }
  std::vector<LineCase> cases = {
      {"empty input", "", {}},
      {"one empty line", "\n", {""}},
      {"empty lines", "\n\n\n", {"", "", ""}},
      {"empty line between", "a\n\nb\n", {"a", "", "b"}},
      {"last line without line end", "one\ntwo", {"one", "two"}},
      {"only a line without line end", "abc", {"abc"}},
      {"blanks kept", "  a b  \n\t\n", {"  a b  ", "\t"}},
      {"2048 characters", pattern(2048, 1) + "\nnext\n", {pattern(2048, 1), "next"}},
      {"2049 characters", pattern(2049, 2) + "\nnext\n", {pattern(2048, 2), "next"}},
      {"5000 characters, no line end after", "x\n" + pattern(5000, 3), {"x", pattern(2048, 3)}},
      {"2048 characters and a CR", pattern(2048, 4) + "\r\nz", {pattern(2048, 4), "z"}},
      {"every byte but LF and CR", textBytes + "\n" + textBytes, {textBytes, textBytes}},
      {"CR inside a line dropped", "a\rb\r\rc\n", {"abc"}},
      {"CR alone", "\r", {}},
      {"CR before the end", "a\r", {"a"}},
      {"CR after LF", "a\n\rb\n", {"a", "b"}},
      {"lone CRs are no line ends", "a\rb\rc", {"abc"}},
      {"byte 26 is ordinary", "a\x1a\nb\x1a", {"a\x1a", "b\x1a"}},
      {"NUL is ordinary",
       std::string("a\0b\n\0", 5),
       {std::string("a\0b", 3), std::string("\0", 1)}},
  };
  cases.push_back(largeCase());
  // Text with CR LF line ends reads the same as with LF line ends.
  std::size_t count = cases.size();
  // The count is taken before the loop because the loop appends. Running to the growing size would
  // not end: abc has no LF, so its copy equals it and would be copied again and again.
  for (std::size_t i = 0; i < count; ++i) {
    if (cases[i].input.find('\r') != std::string::npos) continue;
    // The new case is complete before push_back stores it, so it does not matter that growing the
    // vector may move cases[i].
    cases.push_back({cases[i].label + " (CR LF)", lfToCrLf(cases[i].input), cases[i].lines});
  }
  return cases;
}

TEST_F(NamedStreamTest, LinesReadTheSameFromFilesAndPipes) {
  for (const LineCase& c : lineCases()) {
    for (int source : {0, 1, 2}) {
      const char* sources[] = {"private text stream on a file", "Input rebound to a file",
                               "Input on a pipe through -"};
      SCOPED_TRACE(c.label + ", " + sources[source]);
      dsig::clearStreamFailure();
      dsig::Stream own("Text", StreamKind::text);
      dsig::Stream& stream = source == 0 ? own : dsig::standardInput;
      if (source == 2) {
        setStdinPipe(c.input);
        dsig::closeStream(stream);
        dsig::bindName(stream, "-");
      } else {
        spit("mail", c.input);
        dsig::closeStream(stream);
        dsig::bindName(stream, "mail");
      }
      dsig::openForReading(stream);
      // Compared inside EXPECT_TRUE to keep the large input out of the failure message.
      EXPECT_TRUE(readAllLines(stream) == c.lines) << "lines differ";
      expectNoFailure();
      EXPECT_TRUE(dsig::atEnd(stream));
      dsig::closeStream(stream);
    }
  }
}

TEST_F(NamedStreamTest, ReadLineWithoutAtEndAndAtTheEnd) {
  // Past the last line readLine gives empty lines and records no failure, unlike currentByte,
  // which fails at the end. A final line end makes no extra line, so the first two inputs give the
  // same result.
  const LineCase cases[] = {
      {"line end at the end", "a\n\nb\n", {"a", "", "b", "", ""}},
      {"no line end at the end", "a\n\nb", {"a", "", "b", "", ""}},
      {"empty", "", {"", ""}},
      {"long line", pattern(2100, 5) + "\nc", {pattern(2048, 5), "c", ""}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.label);
    spit("mail", c.input);
    dsig::Stream stream("Text", StreamKind::text);
    dsig::bindName(stream, "mail");
    dsig::openForReading(stream);
    std::vector<std::string> lines;
    // The line starts with text of its own so that a readLine which leaves it untouched at the end
    // of input is noticed.
    std::string line = "stale";
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      dsig::readLine(stream, line);
      lines.push_back(line);
    }
    EXPECT_TRUE(lines == c.lines) << "lines differ";
    EXPECT_TRUE(dsig::atEnd(stream));
    expectNoFailure();
  }
}

// ---- terminals

std::string checkTerminal() {
  // O_NOCTTY keeps the new terminal from becoming the process's controlling terminal.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  // The slave side can be opened only after grantpt and unlockpt, so both come before its name is
  // used.
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no pty";
  std::string slave = ::ptsname(master);
  std::string wrong;
  dsig::closeStream(dsig::standardInput);
  dsig::bindName(dsig::standardInput, slave);
  dsig::openForReading(dsig::standardInput);
  if (!dsig::standardInput.isTerminal) wrong += "not noted as a terminal\n";
  // Nothing has been typed: the answer must come without waiting.
  if (dsig::atEnd(dsig::standardInput)) wrong += "atEnd true right after opening\n";
  if (::write(master, "abc\n", 4) != 4) return "write to pty failed";
  std::string line;
  // The terminal hands over input a line at a time, so the line feed written above is what makes
  // abc available.
  dsig::readLine(dsig::standardInput, line);
  if (line != "abc") wrong += "first line " + shown(line) + "\n";
  // End of input typed at the start of a line: an empty line, then the end.
  if (::write(master, "\x04", 1) != 1) return "write to pty failed";
  // Byte 4 is the terminal's end-of-input character; on an empty line it makes the pending read
  // return 0 bytes, which readLine gives as an empty line.
  dsig::readLine(dsig::standardInput, line);
  if (line != "") wrong += "line at end of input " + shown(line) + "\n";
  if (!dsig::atEnd(dsig::standardInput)) wrong += "atEnd false after end of input\n";
  if (dsig::streamFailure.number != 0) wrong += "failure " + dsig::streamFailure.message + "\n";

  // A byte stream on a terminal: after the end of input, asking again must
  // not wait for more.
  dsig::Stream bytes("Infile", StreamKind::byte);
  dsig::bindName(bytes, slave);
  dsig::openForReading(bytes);
  // The first byte 4 hands over xy although no line feed follows; the second finds nothing pending
  // and so makes a read return 0 bytes, the end of input.
  if (::write(master, "xy\x04\x04", 4) != 4) return "write to pty failed";
  std::string got = readAllBytes(bytes);
  if (got != "xy") wrong += "bytes " + shown(got) + "\n";
  // A second read from the terminal would wait for typing that does not come, so the end has to be
  // remembered by the stream.
  if (!dsig::atEnd(bytes)) wrong += "byte stream not at end after end of input\n";
  if (dsig::streamFailure.number != 0) wrong += "failure " + dsig::streamFailure.message + "\n";
  ::close(master);
  return wrong;
}

TEST_F(NamedStreamTest, ATerminalIsNotAtEndRightAfterOpening) {
  // The check runs in a child because its failures tend to be reads that block; the child's alarm
  // turns these into a verdict.
  EXPECT_EQ(inChild(checkTerminal), "");
}

}  // namespace
