// An input read as a stream: its bytes as they come, gunzipped where they
// start with gzip's magic bytes, however the pipe or terminal hands them
// over (a byte at a time, say), and however much one byte of gzip stands
// for.

#include <gmime/gmime.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "mail/run/source.h"

namespace {

using namespace dsig::mail;

std::string gzipped(const std::string& text) {
  char name[] = "/tmp/drimblesig-source-XXXXXX";
  int fd = ::mkstemp(name);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
  std::string packed;
  FILE* gzip = ::popen(("gzip -c " + std::string(name)).c_str(), "r");
  EXPECT_NE(gzip, nullptr);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, gzip)) > 0;)
    packed.append(buffer, n);
  EXPECT_EQ(::pclose(gzip), 0);
  ::unlink(name);
  return packed;
}

struct Read {
  std::string bytes;
  bool compressed = false;
  int64_t consumed = 0;
};

// The bytes through a pipe, written in pieces of the given size.
Read throughPipe(const std::string& bytes, std::size_t piece) {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  std::thread writer([&] {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      std::size_t size = std::min(piece, bytes.size() - at);
      EXPECT_EQ(::write(ends[1], bytes.data() + at, size), static_cast<ssize_t>(size));
    }
    ::close(ends[1]);
  });
  Read read;
  {
    StreamInput input(ends[0]);
    std::string_view got;
    while (input.next(got) && !got.empty()) read.bytes.append(got);
    read.compressed = input.compressed();
    read.consumed = input.consumed();
  }
  writer.join();
  ::close(ends[0]);
  return read;
}

TEST(StreamInput, TakesGzipAndPlainBytesHoweverThePipeHandsThemOver) {
  g_mime_init();
  std::string text = "From a@b Mon Jan  1 00:00:00 2024\nSubject: s\n\nbody\n";
  // Gzip of which one byte stands for much.
  std::string large = text + std::string(3 << 20, 'x') + "\n";
  std::string odd = "\x1f not gzip, though its first byte is gzip's\n";
  struct Row {
    const char* name;
    std::string text;
    bool gzip;
  } rows[] = {{"a mail", text, false},
              {"a mail, gzipped", text, true},
              {"much from little gzip", large, true},
              {"gzip's first byte alone", odd, false},
              {"nothing", "", false}};
  for (const Row& row : rows) {
    std::string bytes = row.gzip ? gzipped(row.text) : row.text;
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      if (piece == 1 && bytes.size() > 100000) continue;
      Read read = throughPipe(bytes, piece);
      EXPECT_EQ(read.bytes, row.text) << row.name << ", pieces of " << piece;
      EXPECT_EQ(read.compressed, row.gzip) << row.name;
      EXPECT_EQ(read.consumed, static_cast<int64_t>(bytes.size())) << row.name;
    }
  }
}

TEST(StreamInput, AReadErrorIsErrnos) {
  StreamInput input(-1);
  std::string_view piece;
  EXPECT_FALSE(input.next(piece));
  EXPECT_EQ(input.error(), EBADF);
}

TEST(ContentOf, TellsAnMboxAGzipAndOneMessageByTheirFirstBytes) {
  EXPECT_EQ(contentOf("From a@b Mon Jan  1 00:00:00 2024\n"), Content::mbox);
  EXPECT_EQ(contentOf("\x1f\x8b\x08"), Content::gzip);
  EXPECT_EQ(contentOf("From: a@b\n"), Content::message);
  EXPECT_EQ(contentOf("From"), Content::message);
  EXPECT_EQ(contentOf(""), Content::message);
}

}  // namespace
