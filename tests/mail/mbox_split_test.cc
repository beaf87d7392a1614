// The mails of an mbox begin at its "From " lines, wherever the pieces it
// is read in are cut, and GMime's own mbox parser ends its messages there
// too: random mboxes of lines that start with parts of "From ", CR LF line
// ends, headers and multiparts. (Inside a part's header block that holds a
// line that is no header, GMime may read on over a "From " line; there the
// rule ends the mail, so that no mail hides the next.)

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mail/run/mbox_split.h"

namespace {

using dsig::mail::FromLines;
using dsig::mail::MailSplitter;

std::vector<int64_t> inPieces(const std::string& text, std::mt19937& random, int64_t start = 0) {
  FromLines lines(start);
  std::vector<int64_t> starts;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t size = std::min<std::size_t>(text.size() - at, random() % 9);
    lines.scan(std::string_view(text).substr(at, size), start + static_cast<int64_t>(at), starts);
    at += size;
  }
  return starts;
}

// The rule as it reads: a "From " at the start, or after a line feed.
std::vector<int64_t> byTheRule(const std::string& text) {
  std::vector<int64_t> starts;
  for (std::size_t at = 0; at + 5 <= text.size(); ++at) {
    if ((at == 0 || text[at - 1] == '\n') && text.compare(at, 5, "From ") == 0) {
      starts.push_back(static_cast<int64_t>(at));
    }
  }
  return starts;
}

std::string randomMbox(std::mt19937& random) {
  static const char* const lines[] = {"From someone@example.org Mon Jan  1 00:00:00 2024",
                                      "From ",
                                      "From",
                                      "Fro",
                                      "from x",
                                      ">From quoted",
                                      " From indented",
                                      "Subject: hello",
                                      "X-From: a",
                                      "",
                                      "body text",
                                      "Content-Type: multipart/mixed; boundary=b",
                                      "--b",
                                      "--b--",
                                      "From\tx",
                                      "FromX"};
  std::string text = random() % 4 == 0 ? "" : "From first@example.org\n";
  int count = static_cast<int>(random() % 40);
  for (int i = 0; i < count; ++i) {
    text += lines[random() % std::size(lines)];
    text += random() % 3 == 0 ? "\r\n" : random() % 9 == 0 ? "\r" : "\n";
  }
  if (random() % 2 == 0 && !text.empty()) text.pop_back();
  return text;
}

TEST(FromLines, FindsEveryFromLineWhereverThePiecesAreCut) {
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string text = randomMbox(random);
    SCOPED_TRACE(text);
    EXPECT_EQ(inPieces(text, random), byTheRule(text));
    std::vector<int64_t> shifted;
    for (int64_t at : byTheRule(text)) shifted.push_back(at + 1000);
    EXPECT_EQ(inPieces(text, random, 1000), shifted);
  }
}

struct Split {
  std::string kept;
  int64_t length, end, number;
  bool inMbox;
  bool operator==(const Split&) const = default;
};

std::vector<Split> splitInPieces(const std::string& text, int64_t cap, int64_t bound,
                                 std::mt19937& random) {
  std::vector<Split> mails;
  MailSplitter splitter(
      cap,
      [&](const MailSplitter::Mail& m) {
        mails.push_back({std::string(m.kept), m.length, m.end, m.number, m.inMbox});
      },
      bound);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t size = std::min<std::size_t>(text.size() - at, random() % 9);
    splitter.take(std::string_view(text).substr(at, size));
    at += size;
  }
  splitter.finish();
  return mails;
}

TEST(MailSplitter, GivesTheMailsOfTheTextWhereverThePiecesAreCut) {
  std::mt19937 random(3);
  for (int round = 0; round < 3000; ++round) {
    std::string text = randomMbox(random);
    int64_t cap = static_cast<int64_t>(random() % 40) + 1;
    // Half the rounds with no bound on a mail of an mbox.
    int64_t bound = round % 2 == 0 ? INT64_MAX : cap + static_cast<int64_t>(random() % 200);
    std::vector<Split> expected;
    std::vector<int64_t> starts = byTheRule(text);
    bool mbox = !starts.empty() && starts.front() == 0;
    if (!mbox) starts = {0};
    starts.push_back(static_cast<int64_t>(text.size()));
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
      int64_t length = starts[i + 1] - starts[i];
      std::string kept = text.substr(static_cast<std::size_t>(starts[i]),
                                     static_cast<std::size_t>(std::min(length, cap)));
      expected.push_back({kept, length, starts[i + 1], static_cast<int64_t>(i + 1), mbox});
    }
    std::vector<Split> got = splitInPieces(text, cap, bound, random);
    SCOPED_TRACE(text);
    if (mbox) {
      // The mails up to the first larger than the bound, which ends there
      // and is the last.
      auto over = std::find_if(expected.begin(), expected.end(),
                               [&](const Split& mail) { return mail.length > bound; });
      if (over == expected.end()) {
        EXPECT_EQ(got, expected);
        continue;
      }
      auto kept = static_cast<std::size_t>(over - expected.begin());
      ASSERT_EQ(got.size(), kept + 1);
      EXPECT_TRUE(std::equal(expected.begin(), over, got.begin()));
      EXPECT_EQ(got.back().kept, over->kept);
      EXPECT_EQ(got.back().number, over->number);
      EXPECT_GT(got.back().length, bound);
      EXPECT_LE(got.back().length, over->length);
    } else {
      // One message ends at the cap, and its end and length are not known.
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].kept, expected[0].kept);
      EXPECT_EQ(got[0].length > cap, expected[0].length > cap);
      if (expected[0].length <= cap) {
        EXPECT_EQ(got[0], expected[0]);
      }
    }
  }
}

// Where GMime's mbox parser ends the message that begins at a "From "
// line, or -1 where it reads none there.
int64_t gmimeEnd(const std::string& text, int64_t from) {
  std::string rest = text.substr(static_cast<std::size_t>(from));
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(rest.data(), rest.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  g_mime_parser_set_format(parser, GMIME_FORMAT_MBOX);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  int64_t end = message != nullptr ? from + g_mime_parser_tell(parser) : -1;
  if (message != nullptr) g_object_unref(message);
  g_object_unref(parser);
  g_object_unref(stream);
  return end;
}

TEST(FromLines, EndMailsWhereGMimesMboxParserEndsMessages) {
  g_mime_init();
  std::mt19937 random(11);
  int read = 0, same = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string text = "From first@example.org\n" + randomMbox(random);
    std::vector<int64_t> starts = byTheRule(text);
    starts.push_back(static_cast<int64_t>(text.size()));
    SCOPED_TRACE(text);
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
      int64_t end = gmimeEnd(text, starts[i]);
      if (end < 0) continue;  // no message: read as plain text
      ++read;
      same += end == starts[i + 1];
      // It may end before the next line (after a multipart's last
      // boundary), or read on to a later one; never into a later mail.
      bool atALaterStart = std::find(starts.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                     starts.end(), end) != starts.end();
      EXPECT_TRUE(end <= starts[i + 1] || atALaterStart) << end << " from " << starts[i];
    }
  }
  EXPECT_GT(read, 3000);
  EXPECT_GT(same, read * 19 / 20);
}

}  // namespace
