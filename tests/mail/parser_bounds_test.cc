// What GMime is handed of a hostile mail is bounded: an address header of
// 50,000 groups (which overflows the stack of GMime's parser), a
// Content-Type of 20,000 parameters, a mail of 20,000 parts. Each is read
// with a warning and its block still found; a mail within the bounds is
// handed on as it is.

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/scan.h"
#include "harness.h"
#include "mail/mime/parser_bounds.h"
#include "mail/run/mail_read.h"
#include "mail/run/options.h"
#include "mail/run/settings.h"
#include "one_block.h"

namespace {

using namespace dsig::mail;

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

const std::string& block() {
  static const std::string text = encodeUnpadded("bounded\n");
  return text;
}

struct BoundCase {
  const char* name;
  std::string mail;
  const char* warning;  // nullptr: handed on as it is
};

TEST(ParserBounds, HostileHeadersAreBoundedAndTheBlockIsStillFound) {
  g_mime_init();
  Options options;
  options.comment = std::string(dsig::defaultComment);
  MailReader reader(settingsFor(options).workers);
  const std::string body = "\n" + block();
  const BoundCase cases[] = {
      {"an ordinary mail", "From: A <a@example.org>\nTo: b@example.org, c@example.org\n" + body,
       nullptr},
      {"address groups", "From: a@example.org\nTo: " + repeated("a:", 50000) + "\n" + body,
       "the To header holds too many address groups or is too long: left out"},
      {"groups over continuation lines", "Cc: x\n" + repeated(" a:\n", 50000) + body,
       "the Cc header holds too many address groups"},
      {"an address header too long",
       "Resent-From: " + repeated("b@example.org, ", 5000) + "\n" + body, "the Resent-From header"},
      {"parameters", "Content-Type: text/plain" + repeated("; p=v", 20000) + "\n" + body,
       "the Content-Type header holds too many parameters or is too long: cut"},
      {"parts",
       "Content-Type: multipart/mixed; boundary=b\n\n" + repeated("--b\n\nx\n", 20000) + "--b\n\n" +
           block() + "--b--\n",
       "too many parts to be read as mail: searched as plain text"},
      {"header lines", repeated("X-A: b\n", 60000) + body,
       "too many header lines to be read as mail: searched as plain text"},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    MailAnswer reply = reader.read({"m", 1, false}, c.mail, static_cast<int64_t>(c.mail.size()));
    EXPECT_EQ(reply.blocks, 1);
    if (c.warning != nullptr) {
      EXPECT_NE(reply.err.find(c.warning), std::string::npos) << reply.err;
    } else {
      EXPECT_EQ(reply.err, "");
    }
  }
}

std::string base64(const std::string& bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text = std::string(encoded) + "\n";
  g_free(encoded);
  return text;
}

// A text whose first lines look like headers but that no blank line ends is
// searched from its first line: a block alone in a file (its first line
// reads as a header "http"), a text that begins with one, headers with the
// text straight after them. A bad line among headers that a blank line ends
// leaves the mail a mail.
TEST(ParserBounds, SearchesATextWhoseHeadersEndEarlyFromItsFirstLine) {
  oneblock::JsonReader reader;
  const char* plain = "its headers end without a blank line";
  const struct {
    const char* name;
    std::string mail;
    const char* place;  // of the block in the JSON line
    bool searchedAsPlain;
  } cases[] = {
      {"a block alone", block(), "\"part\":\"1\",\"content_type\":\"text/plain\",\"line\":1,",
       true},
      {"a block, a blank line, text", block() + "\nmore\n", "\"line\":1,", true},
      {"headers, then the text", "Subject: s\nFrom: a@example.org\n" + block(), "\"line\":3,",
       true},
      {"a block with CR LF", "Subject: s\r\n" + block(), "\"line\":2,", true},
      {"a MIME header, no blank line", "Content-Type: text/plain\n" + block(), "\"line\":2,", true},
      {"a line of digits with a colon", "Subject: s\nhello\nab:cd\n" + block(), "\"line\":4,",
       true},
      {"an odd header name last", "Subject: s\nX-A.b/c: d\n\n" + block(), "\"line\":1,", false},
      {"a bad line among headers", "Subject: s\nnot a header\nTo: b@example.org\n\n" + block(),
       "\"line\":1,", false},
      {"MIME headers, a bad line, a blank line",
       "Content-Type: text/plain\nContent-Transfer-Encoding: base64\nbad\n\n" + base64(block()),
       "\"line\":1,", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    oneblock::expectOneBlock(reader.read(c.mail), c.place, plain, c.searchedAsPlain);
  }
}

// A mail whose headers a blank line ends is read as mail, its body after
// that line; GMime drops the lines among its headers that are none, so
// those lines are searched as plain text too, as part 0 from line 1.
TEST(ParserBounds, SearchesTheLinesAmongHeadersThatAreNone) {
  oneblock::JsonReader reader;
  const std::string mime = "MIME-Version: 1.0\nContent-Type: text/plain\n";
  const std::string headerBlock = R"("part":"0","content_type":"text/plain","line":)";
  const struct {
    const char* name;
    std::string mail;
    std::vector<std::string> places;  // of the blocks, in order
    bool inMbox = false;
  } cases[] = {
      {"MIME headers, a bad line, the block, a blank line",
       mime + "not a header\n" + block() + "\nlater\n",
       {headerBlock + "4,"}},
      {"the block right after MIME headers, CR LF",
       "Content-Type: text/plain\r\n" + block() + "\r\nlater\r\n",
       {headerBlock + "2,"}},
      {"a header after the block",
       "Subject: s\n" + block() + "To: b@example.org\n\nbody\n",
       {headerBlock + "2,"}},
      {"a block among the headers and one in the base64 body",
       mime + "Content-Transfer-Encoding: base64\nbad\n" + block() + "\n" + base64(block()),
       {headerBlock + "5,", R"("part":"1","content_type":"text/plain","line":1,)"}},
      {"in an mbox, where the From line is none of the mail's",
       "From a@example.org Mon Jan  1 00:00:00 2024\nSubject: s\nbad\nTo: b@example.org\n" +
           block() + "\n",
       {headerBlock + "4,"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MailAnswer reply = reader.read(c.mail, c.inMbox);
    EXPECT_EQ(reply.blocks, static_cast<int>(c.places.size())) << reply.err;
    std::size_t at = 0;
    for (const std::string& place : c.places) {
      at = reply.out.find(place, at);
      ASSERT_NE(at, std::string::npos) << place << " in " << reply.out;
    }
    EXPECT_EQ(reply.err.find("searched as plain text"), std::string::npos) << reply.err;
  }
}

TEST(ParserBounds, CutsOnlyWhatIsPastTheBounds) {
  std::string edited;
  std::string mail = "Content-Type: text/plain; a=1; b=2; c=3;\n d=4\nTo: x:y;, z\n\nbody\n";
  ParserBounds bounds;
  bounds.parameters = 2;
  bounds.groups = 0;
  ParserInput input = boundForParser(mail, edited, bounds);
  EXPECT_EQ(input.text, "Content-Type: text/plain; a=1; b=2\nX-Bounded-To: x:y;, z\n\nbody\n");
  EXPECT_EQ(input.warnings.size(), 2u);
  bounds = ParserBounds{};
  input = boundForParser(mail, edited, bounds);
  EXPECT_EQ(input.text.data(), mail.data());  // no copy where nothing is cut
  EXPECT_TRUE(input.warnings.empty());
}

}  // namespace
