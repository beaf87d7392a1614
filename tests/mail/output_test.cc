// The writes of a run: standard output is held in a buffer and written on
// as it fills, at once to a terminal, where results are read as they come;
// a shorter progress line leaves nothing of the longer one before it; and
// a write that takes nothing is a failure, not a reason to try for ever.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "mail/run/output.h"
#include "mail/run/write_all.h"

namespace {

using dsig::mail::Output;

// Descriptor fd refers to another file while it lives.
class Redirected {
 public:
  Redirected(int fd, int to) : fd_(fd), saved_(::dup(fd)) { ::dup2(to, fd); }
  ~Redirected() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }
  Redirected(const Redirected&) = delete;
  Redirected& operator=(const Redirected&) = delete;

 private:
  int fd_, saved_;
};

// What can be read from fd now, without waiting.
std::string readable(int fd) {
  std::string got;
  char buffer[1 << 16];
  pollfd ready{fd, POLLIN, 0};
  while (::poll(&ready, 1, 0) == 1) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(Output, WritesOnWhenTheBufferFillsAndAtOnceToATerminal) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
  ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
  std::string line(1000, 'x');
  line += '\n';
  std::string small, large;
  {
    Redirected out(1, ends[1]);
    Output output;
    ASSERT_FALSE(output.outputIsTerminal());
    output.write(line, "");
    small = readable(ends[0]);
    for (int i = 0; i < 70; ++i) output.write(line, "");
    large = readable(ends[0]);
    output.flush();
  }
  EXPECT_EQ(small, "");  // held, to a pipe
  EXPECT_GE(large.size(), std::size_t{64} << 10) << "70 KB are held until the end";
  ::close(ends[0]);
  ::close(ends[1]);

  int controller = -1, terminal = -1;
  ASSERT_EQ(::openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  std::string shown;
  {
    Redirected out(1, terminal);
    Output output;
    ASSERT_TRUE(output.outputIsTerminal());
    output.write("a block\n", "");
    // A pseudo-terminal passes what was written on within a moment.
    pollfd ready{controller, POLLIN, 0};
    if (::poll(&ready, 1, 10000) == 1) shown = readable(controller);
  }
  EXPECT_NE(shown.find("a block"), std::string::npos) << "held until the end on a terminal";
  ::close(controller);
  ::close(terminal);
}

TEST(Output, AShorterProgressLineCoversTheLongerOne) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
  std::string shown;
  {
    Redirected err(2, ends[1]);
    Output output;
    output.progress("12.3 MB, 4,567 mails");
    output.progress("1 kB");
    shown = readable(ends[0]);
  }
  EXPECT_EQ(shown, "\r12.3 MB, 4,567 mails\r1 kB                ");
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST(WriteAll, AWriteThatTakesNothingFailsAtOnce) {
  int calls = 0;
  bool written = dsig::mail::writeUntilDone("abc", 3, [&calls](const char*, std::size_t) {
    ++calls;
    if (calls == 1) return ssize_t{0};
    errno = EIO;
    return ssize_t{-1};
  });
  EXPECT_FALSE(written);
  EXPECT_EQ(calls, 1);
  // One that takes a part is handed the rest.
  std::string taken;
  EXPECT_TRUE(dsig::mail::writeUntilDone("abcde", 5, [&taken](const char* data, std::size_t size) {
    taken.append(data, std::min<std::size_t>(size, 2));
    return static_cast<ssize_t>(std::min<std::size_t>(size, 2));
  }));
  EXPECT_EQ(taken, "abcde");
}

}  // namespace
