// An input read as a stream: its bytes as they come, gunzipped where they
// start with gzip's magic bytes, however the pipe or terminal hands them
// over (a byte at a time, say), and however much one byte of gzip stands
// for.

#include <gmime/gmime.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

std::string fromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16)));
  }
  return bytes;
}

struct Read {
  std::string bytes;
  bool compressed = false;
  int64_t consumed = 0;
  std::string fault;
};

// The inflaters of this build: zlib's always, ISA-L's where it was found.
std::vector<std::pair<const char*, InflaterMaker>> inflaters() {
  std::vector<std::pair<const char*, InflaterMaker>> all = {{"zlib", zlibInflater}};
  if (isalInflater()) all.emplace_back("ISA-L", isalInflater);
  return all;
}

// The bytes through a pipe, written in pieces of the given size.
Read throughPipe(const std::string& bytes, std::size_t piece,
                 InflaterMaker make = fastestInflater) {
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
    StreamInput input(ends[0], make);
    std::string_view got;
    while (input.next(got) && !got.empty()) read.bytes.append(got);
    read.compressed = input.compressed();
    read.consumed = input.consumed();
    read.fault = input.fault();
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
    for (auto [inflater, make] : inflaters()) {
      for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
        if (piece == 1 && bytes.size() > 100000) continue;
        Read read = throughPipe(bytes, piece, make);
        EXPECT_EQ(read.bytes, row.text) << row.name << ", pieces of " << piece << ", " << inflater;
        EXPECT_EQ(read.compressed, row.gzip) << row.name;
        EXPECT_EQ(read.consumed, static_cast<int64_t>(bytes.size())) << row.name;
        EXPECT_EQ(read.fault, "") << row.name << ", " << inflater;
      }
    }
  }
}

// Every member is read, as gzip -d reads them; a gzip that ends early or
// is spoilt gives what could be inflated before, and says what was wrong,
// in gzip's words, whichever inflater reads it.
TEST(StreamInput, ReadsEveryMemberAndSaysWhereTheGzipIsCutOrSpoilt) {
  std::string a = "From a@b Mon Jan  1 00:00:00 2024\nSubject: a\n\nfirst\n";
  std::string b = "From c@d Mon Jan  1 00:00:00 2024\nSubject: b\n\nsecond\n";
  // Text that inflates to more than a step's output, so that a member ends
  // while the inflater still holds what it stands for.
  std::string long_ = b + std::string(300000, 'y') + "\n";
  std::string one = gzipped(a), two = gzipped(b), big = gzipped(long_);
  std::string badCheck = one;
  badCheck[badCheck.size() - 6] ^= 1;  // the CRC of the trailer
  std::string badLength = one;
  badLength[badLength.size() - 2] ^= 1;  // the length of the trailer
  std::string badData = big;
  for (std::size_t at = 20; at < 60; ++at) badData[at] = static_cast<char>(0xff);
  const std::string cut = "unexpected end of file";
  const std::string spoilt = "invalid compressed data";
  const std::string garbage = "decompression OK, trailing garbage ignored";
  struct Row {
    const char* name;
    std::string bytes;
    std::string text;  // what is read; a prefix of it where exact is false
    bool exact;
    std::string fault;
  } rows[] = {
      {"two members", one + two, a + b, true, ""},
      {"an empty member first", gzipped("") + two, b, true, ""},
      {"a long member, then another", big + one, long_ + a, true, ""},
      {"three members", one + big + two, a + long_ + b, true, ""},
      {"zeros after the last member", one + std::string(1000, '\0'), a, true, ""},
      {"garbage after the last member", one + "garbage\n", a, true, garbage},
      {"a lone byte of magic after it", one + "\x1f", a, true, cut},
      {"the second member's header cut", one + two.substr(0, 5), a, true, cut},
      {"cut inside the compressed data", one + big.substr(0, big.size() / 2), a + long_, false,
       cut},
      {"no trailer", big.substr(0, big.size() - 8), long_, true, cut},
      {"half a trailer", one.substr(0, one.size() - 3), a, true, cut},
      {"the header alone", one.substr(0, 10), "", true, cut},
      {"the trailer's CRC wrong", badCheck, a, true, spoilt},
      {"the trailer's length wrong", badLength, a, true, spoilt},
      {"compressed data spoilt", badData, long_, false, spoilt},
      {"a spoilt member, then a good one", badCheck + two, a, true, spoilt},
  };
  for (const Row& row : rows) {
    std::string first;
    bool firstRead = false;
    for (auto [inflater, make] : inflaters()) {
      for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
        if (piece == 1 && row.bytes.size() > 30000) continue;
        Read read = throughPipe(row.bytes, piece, make);
        std::string where =
            std::string(row.name) + ", pieces of " + std::to_string(piece) + ", " + inflater;
        EXPECT_TRUE(read.compressed) << where;
        EXPECT_EQ(read.fault, row.fault) << where;
        // Where the data is spoilt, how far each inflater gets before it
        // sees so is its own; elsewhere they give the same bytes.
        if (!firstRead) {
          first = read.bytes;
          firstRead = true;
        } else if (row.fault != spoilt) {
          EXPECT_EQ(read.bytes, first) << where;
        }
        if (row.exact) {
          EXPECT_EQ(read.bytes, row.text) << where;
        } else {
          EXPECT_EQ(row.text.substr(0, read.bytes.size()), read.bytes) << where;
          EXPECT_LT(read.bytes.size(), row.text.size()) << where;
        }
      }
    }
  }
}

// Spoilt data on which an inflater gives back more input than it was
// handed (found by fuzzing) is spoilt data, alone or after a good member.
TEST(StreamInput, SaysSpoiltDataSpoiltWhereTheInflaterGivesInputBack) {
  const std::string spoilt = fromHex(
      "1f8b0800000000000203ed92cb72e2461486f7fd146d6cc00649082184466003be88db00b684c1c018d3420d08"
      "7401a91160b05f65b2cd3b64e7178bf02435f1223555539559a5ab377dfa5cfef3d52fbb8e053d6cebd84d16f0"
      "06590b13338e3b81ad1586556443c8c1242bb1c14d428ee57824200715122c9ac608c3a23b9a6217e6d0e1f5cf"
      "f20bd0722478e968f012cd0f199aa37dfc5757da0c8f88f4dec3f031b49061c224b846044b87e91464b9770587"
      "a97f6b60619c0d0ea863cf43134c57ae25983b54323cfbb1ff9563136c13bab55d04fd08de90c4c244869d85a3"
      "29723d4cce432b32a6c54cf7d017d9de18bbf48d3d7274c39e4830a31904d42bf51bba8d5dcf706c0926191680"
      "8643a641020c96c70cb8382081648aa18ebd3974c630dfe830e09dd55f74b91fd0e57e015dee3ea0fee9f971");
  std::string a = "From a@b Mon Jan  1 00:00:00 2024\nSubject: a\n\nfirst\n";
  for (auto [inflater, make] : inflaters()) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      for (const std::string& before : {std::string(), gzipped(a)}) {
        Read read = throughPipe(before + spoilt, piece, make);
        std::string where = std::string(inflater) + ", pieces of " + std::to_string(piece);
        EXPECT_EQ(read.fault, "invalid compressed data") << where;
        EXPECT_EQ(read.bytes.substr(0, before.empty() ? 0 : a.size()), before.empty() ? "" : a)
            << where;
      }
    }
  }
}

// Members inflated from input handed over a few bytes at a time, as a slow
// pipe hands it, each time from another place, as the reader moves what it
// keeps: the same bytes, and where a member ends no more given back than
// inflateLookBehind bytes before what was handed. ISA-L lost its place in
// a gzip header that came in pieces, and read on as if spoilt.
TEST(Inflaters, ReadGzipHandedOverInSmallPiecesThatMove) {
  std::string a = "From a@b Mon Jan  1 00:00:00 2024\nSubject: a\n\nfirst\n";
  std::string b =
      "From c@d Mon Jan  1 00:00:00 2024\nSubject: b\n\n" + std::string(5000, 'z') + "\nsecond\n";
  const std::string bytes = gzipped(a) + gzipped(b) + gzipped(a);
  for (auto [inflater, make] : inflaters()) {
    for (unsigned seed = 0; seed < 200; ++seed) {
      std::string where = std::string(inflater) + ", seed " + std::to_string(seed);
      unsigned random = seed;
      std::unique_ptr<Inflater> inflating = make();
      std::string text, room(1 << 16, '\0');
      std::size_t at = 0, handed = 0;  // inflated up to at; handed up to handed
      int members = 0;
      while (at < bytes.size()) {
        random = random * 1103515245u + 12345u;
        std::size_t piece = seed < 4 ? seed + 1 : 1 + (random >> 16) % 40;
        handed = std::max(handed, std::min(bytes.size(), at + piece));
        std::size_t behind = std::min(at, inflateLookBehind), shift = 1 + seed % 3;
        std::string moved =
            std::string(shift, '\0') + bytes.substr(at - behind, handed - at + behind);
        const char* start = moved.data() + shift + behind;
        std::string_view in(start, handed - at);
        char* out = room.data();
        std::size_t left = room.size();
        Inflater::Step step = inflating->inflate(in, out, left);
        text.append(room.data(), room.size() - left);
        ASSERT_NE(step, Inflater::Step::corrupt) << where << ", at " << at;
        ASSERT_GE(in.data(), start - behind) << where;
        at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + (in.data() - start));
        if (step == Inflater::Step::memberEnded) {
          ++members;
          inflating->restart();
        }
      }
      EXPECT_EQ(members, 3) << where;
      EXPECT_TRUE(text == a + b + a) << where;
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
