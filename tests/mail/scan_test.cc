// One mail, parsed by GMime in memory, scanned for its blocks: which parts
// are searched, how they are numbered, and what is warned of.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/scan.h"
#include "harness.h"
#include "mail/mime/blocks.h"
#include "mail/mime/mail_scan.h"
#include "mail_maker.h"

namespace {

using namespace dsig::mail;

class Scan : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { g_mime_init(); }

  // Builds the message from memory and runs scanMessage on it with a new BlockFinder, so no scan
  // sees what an earlier one found. With the default limits and no callback it is the plain case;
  // tests set only what they are about.
  MailScan scan(const std::string& mail, ScanLimits limits = {},
                const TextSearched& searched = nullptr) {
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(mail.data(), mail.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    EXPECT_NE(message, nullptr);
    BlockFinder finder(dsig::defaultComment);
    MailScan result = scanMessage(message, limits, finder, searched);
    // The message is released before the result is returned, so a MailScan must not point into the
    // message it was made from.
    g_object_unref(message);
    g_object_unref(parser);
    g_object_unref(stream);
    return result;
  }

  // Joins number and type, as in "2.2 text/html", so that one comparison checks which parts held
  // blocks, how they were numbered and in what order they came.
  static std::vector<std::string> parts(const MailScan& s) {
    std::vector<std::string> paths;
    for (const MailBlock& b : s.blocks) paths.push_back(b.part + " " + b.contentType);
    return paths;
  }
  static bool warned(const MailScan& s, const std::string& text) {
    for (const std::string& w : s.warnings) {
      if (w.find(text) != std::string::npos) return true;
    }
    return false;
  }

  static const std::string& block() {
    static const std::string text = encodeUnpadded("meet me at noon\n");
    return text;
  }
  static const std::string& other() {
    static const std::string text = encodeUnpadded("other\n");
    return text;
  }
  // Line ends become <br> because a newline in HTML is mere white space: without it the lines of a
  // block would run together once the markup is taken off.
  static std::string html(const std::string& text) {
    std::string out = "<html><body><p>";
    for (char c : text) {
      if (c == '<')
        out += "&lt;";
      else if (c == '&')
        out += "&amp;";
      else if (c == '\n')
        out += "<br>\n";
      else
        out += c;
    }
    return out + "</p></body></html>\n";
  }
  static std::string part(const std::string& type, const std::string& body) {
    return "Content-Type: " + type + "\n\n" + body;
  }
  // Each part must bring its own header and blank line, as part() and multipart() do. A multipart
  // inside another needs a boundary of its own, or its closing line would be taken for the outer
  // one's.
  static std::string multipart(const std::string& subtype, const std::vector<std::string>& parts,
                               const std::string& boundary = "b") {
    std::string out = "Content-Type: multipart/" + subtype + "; boundary=\"" + boundary + "\"\n\n";
    for (const std::string& p : parts) out += "--" + boundary + "\n" + p + "\n";
    return out + "--" + boundary + "--\n";
  }
  // The header is left open on purpose: body has to begin with header lines such as Content-Type,
  // or with a blank line, and supplies the blank line that ends the header.
  static std::string mail(const std::string& body) {
    return "From: =?utf-8?q?Gr=C3=BC=C3=9Fe?= <a@example.org>\nSubject: =?iso-8859-1?q?=E9t=E9?="
           "\nDate: Mon, 1 Jan 2024 10:00:00 +0000\nMessage-ID: <x@example.org>\n"
           "MIME-Version: 1.0\n" +
           body;
  }
};

TEST_F(Scan, DecodesTheHeaders) {
  MailScan s = scan(mail(part("text/plain", block())));
  ASSERT_EQ(s.blocks.size(), 1u);
  // The bytes C3 BC and C3 9F are UTF-8 in the From header, while E9 in the Subject is Latin-1.
  // Both have to come out as UTF-8, whatever charset the encoded word names.
  EXPECT_EQ(s.headers.from, "Grüße <a@example.org>");
  EXPECT_EQ(s.headers.subject, "été");
  EXPECT_EQ(s.headers.date, "Mon, 1 Jan 2024 10:00:00 +0000");
  EXPECT_EQ(s.headers.messageId, "x@example.org");
  // 16 is the length of "meet me at noon" with its newline. The comparison stops there, so what
  // the data holds after the text is not checked here.
  EXPECT_EQ(s.blocks[0].data.substr(0, 16), "meet me at noon\n");
  EXPECT_TRUE(s.warnings.empty());
  // The leading newline ends the header at once, so this mail has none, and the four fields must
  // all test false.
  MailScan bare = scan("\n" + block());
  EXPECT_FALSE(bare.headers.from || bare.headers.subject || bare.headers.date ||
               bare.headers.messageId);
}

// A Message-ID that does not parse is reported as it stands, not as the
// piece of it that GMime takes.
TEST_F(Scan, ReportsTheMessageIdAsItStandsWhereItDoesNotParse) {
  const std::pair<const char*, const char*> rows[] = {
      {"<x@example.org>", "x@example.org"},
      {"  <x@example.org> (a comment)", "x@example.org"},
      {"<a1@b2@c3.example>", "<a1@b2@c3.example>"},
      {"x@example.org", "x@example.org"},
      {"<a@b> <c@d>", "<a@b> <c@d>"},
  };
  for (const auto& [field, reported] : rows) {
    SCOPED_TRACE(field);
    MailScan s = scan("Message-ID: " + std::string(field) + "\n" + part("text/plain", block()));
    ASSERT_EQ(s.blocks.size(), 1u);
    EXPECT_EQ(s.headers.messageId, reported);
  }
}

TEST_F(Scan, NumbersThePartsAsTheirPlaceInTheMail) {
  std::string forwarded =
      "Content-Type: message/rfc822\n\n" +
      mail(multipart("mixed", {part("text/plain", "fwd\n"), part("text/x-diff", block())}, "c"));
  // The forwarded mail is part 3, and the parts of its multipart are 3.1 and 3.2: neither the
  // inner message nor the multipart in it adds a level of its own. The octet-stream part holds a
  // block too but is not searched, so no "4" is expected.
  std::string body = multipart(
      "mixed",
      {part("text/plain", other()),
       multipart("alternative", {part("text/plain", "x\n"), part("text/html", html(block()))}, "a"),
       forwarded, part("application/octet-stream", block())});
  EXPECT_EQ(parts(scan(mail(body))),
            (std::vector<std::string>{"1 text/plain", "2.2 text/html", "3.2 text/x-diff"}));
  EXPECT_EQ(parts(scan(mail(part("text/plain", block())))),
            std::vector<std::string>{"1 text/plain"});
}

TEST_F(Scan, ReportsABlockOfAnAlternativeOnce) {
  // Both parts decode to the same block, and the one kept is the first, from text/plain. The check
  // below with two different blocks shows that it is the block that decides, not the place in an
  // alternative.
  std::string same =
      multipart("alternative", {part("text/plain", block()), part("text/html", html(block()))});
  EXPECT_EQ(parts(scan(mail(same))), std::vector<std::string>{"1 text/plain"});
  std::string different =
      multipart("alternative", {part("text/plain", block()), part("text/html", html(other()))});
  EXPECT_EQ(parts(scan(mail(different))),
            (std::vector<std::string>{"1 text/plain", "2 text/html"}));
  // Outside an alternative the same block twice is two blocks.
  std::string mixed =
      multipart("mixed", {part("text/plain", block()), part("text/html", html(block()))});
  EXPECT_EQ(scan(mail(mixed)).blocks.size(), 2u);
}

// A browser shows what follows the end of an HTML document; a list's footer
// stands there.
TEST_F(Scan, SearchesHtmlAfterTheEndOfTheDocument) {
  std::string footer;
  for (const std::string& line : splitLines(block())) footer += line + "<br>\n";
  for (const char* end : {"</html>", "</HTML >"}) {
    SCOPED_TRACE(end);
    MailScan s = scan(
        mail(part("text/html", "<html><body>hello</body>" + std::string(end) + "\n<p>" + footer)));
    ASSERT_EQ(s.blocks.size(), 1u);
    EXPECT_EQ(s.blocks[0].data.substr(0, 16), "meet me at noon\n");
    EXPECT_EQ(s.blocks[0].line, 2);
  }
}

TEST_F(Scan, ConvertsACharsetThatIsNotAsciiCompatible) {
  std::string utf16 = "\xff\xfe";
  // Little-endian UTF-16 behind its byte order mark: the low byte, then a zero. This holds for
  // ASCII characters alone. The braces make a string of two characters, zero included.
  for (char c : block()) utf16 += std::string{c, '\0'};
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(utf16.data()), utf16.size());
  std::string body =
      "Content-Type: text/plain; charset=utf-16\nContent-Transfer-Encoding: base64\n\n" +
      std::string(encoded) + "\n";
  g_free(encoded);
  MailScan s = scan(mail(body));
  ASSERT_EQ(s.blocks.size(), 1u);
  EXPECT_EQ(s.blocks[0].data.substr(0, 16), "meet me at noon\n");
}

std::string converted(const std::string& text, const char* charset) {
  gsize written = 0;
  gchar* out = g_convert(text.data(), static_cast<gssize>(text.size()), charset, "UTF-8", nullptr,
                         &written, nullptr);
  // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value. On
  // failure the test goes on with an empty text, and g_free accepts the null pointer.
  EXPECT_NE(out, nullptr) << charset;
  std::string bytes = out != nullptr ? std::string(out, written) : "";
  g_free(out);
  return bytes;
}

std::string base64(const std::string& bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text = encoded;
  g_free(encoded);
  return text + "\n";
}

// A part's charset by the names real mail gives it: the aliases that GMime's
// charset handling knows and the registered names it lacks, converted where
// ASCII characters do not keep their bytes in it.
TEST_F(Scan, ReadsEachCharsetByItsName) {
  struct Row {
    const char* charset;
    const char* writtenIn = nullptr;  // the charset iconv writes the text in; none: UTF-8
    bool inBase64 = false;
    bool found = true;
    // No warning named means that the scan must give none at all, not just that none is checked.
    const char* warning = nullptr;
  };
  const Row rows[] = {
      {"utf-8"},
      {"utf8"},
      {"latin-1", "ISO-8859-1"},
      {"unicode-1-1-utf-7", "UTF-7"},
      {"UTF-7", "UTF-7"},
      {"x-unknown"},
      {"x-klingon", nullptr, false, true, "unknown charset x-klingon, read as it stands"},
      {"IBM037", "IBM037", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.charset);
    for (bool isHtml : {false, true}) {
      SCOPED_TRACE(isHtml ? "text/html" : "text/plain");
      // The accented letters stand before the block, so a conversion that stumbles over characters
      // beyond ASCII would show before the block is reached. Markup, charset and base64 are then
      // put on in that order, the reverse of how they are read.
      std::string text = "Grüße, café\n" + block();
      if (isHtml) text = html(text);
      if (row.writtenIn != nullptr) text = converted(text, row.writtenIn);
      if (row.inBase64) text = base64(text);
      MailScan s = scan(mail("Content-Type: text/" + std::string(isHtml ? "html" : "plain") +
                             "; charset=" + row.charset + "\nContent-Transfer-Encoding: " +
                             (row.inBase64 ? "base64" : "8bit") + "\n\n" + text));
      ASSERT_EQ(s.blocks.size(), row.found ? 1u : 0u);
      if (row.found) {
        EXPECT_EQ(s.blocks[0].data.substr(0, 16), "meet me at noon\n");
      }
      if (row.warning != nullptr) {
        EXPECT_TRUE(warned(s, row.warning));
      } else {
        EXPECT_EQ(s.warnings, std::vector<std::string>{});
      }
    }
  }
  // ISO-2022-JP shifts ASCII bytes to other characters: no block stands in
  // the shift, whatever its bytes.
  std::string shifted = "x\x1b$B\n" + block() + "\x1b(B\n";
  EXPECT_TRUE(
      scan(mail("Content-Type: text/plain; charset=iso-2022-jp\n\n" + shifted)).blocks.empty());
}

// A block is ASCII: in Shift_JIS, whose "\\" and "~" convert to the yen sign
// and the overline, those bytes are read as ASCII, as mail readers in Japan
// read them; by every name of the charset and its Microsoft form.
TEST_F(Scan, ReadsTheAsciiOfAJapaneseCharsetAsAscii) {
  const std::string& hidden = support::hiddenBlock();
  ASSERT_NE(hidden.find_first_of("\\"), std::string::npos);
  ASSERT_NE(hidden.find('~'), std::string::npos);
  for (const char* charset :
       {"Shift_JIS", "shift-jis", "sjis", "windows-31j", "cp932", "csWindows31J", "euc-jp"}) {
    SCOPED_TRACE(charset);
    for (bool isHtml : {false, true}) {
      SCOPED_TRACE(isHtml ? "text/html" : "text/plain");
      std::string text =
          "\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf\n";  // "konnichiwa"
      text = converted(text, charset[0] == 'e' ? "EUC-JP" : "CP932") + hidden;
      if (isHtml) text = html(text);
      MailScan s =
          scan(mail("Content-Type: text/" + std::string(isHtml ? "html" : "plain") +
                    "; charset=" + charset + "\nContent-Transfer-Encoding: 8bit\n\n" + text));
      ASSERT_EQ(s.blocks.size(), 1u);
      EXPECT_EQ(s.blocks[0].data.substr(0, 15), "hidden message\n");
      EXPECT_EQ(s.warnings, std::vector<std::string>{});
    }
  }
}

// UTF-7 goes on after an ill-formed sequence (a lone surrogate, a shift
// cut short) with U+FFFD in its place, and says so.
TEST_F(Scan, ReadsUtf7OnAfterAnIllFormedSequence) {
  for (const char* bad : {"+2D0-", "+2D0 ", "+AGF-"}) {
    SCOPED_TRACE(bad);
    std::string body = "Content-Type: text/plain; charset=UTF-7\n\nbad " + std::string(bad) +
                       " here\n" + converted(block(), "UTF-7");
    MailScan s = scan(mail(body));
    ASSERT_EQ(s.blocks.size(), 1u);
    EXPECT_EQ(s.blocks[0].data.substr(0, 16), "meet me at noon\n");
    EXPECT_TRUE(warned(s, "part 1: invalid UTF-7, read on with U+FFFD")) << s.warnings.size();
  }
}

// GMime's decoder passes over what is not quoted-printable; the check says
// so, and no more: a soft break may have blanks before its line end.
TEST_F(Scan, WarnsOfInvalidQuotedPrintableOnly) {
  const std::pair<const char*, bool> rows[] = {
      {"a soft=\nbreak", false},
      {"blanks after a soft break= \nx", false},
      {"more blanks=  \t\nx", false},
      {"CR LF=\r\nx", false},
      {"an escape =3D", false},
      {"no hex =ZZ", true},
      {"half an escape, a blank =A x", true},
      {"a blank, then text = x", true},
      {"an escape cut =4", true},
  };
  for (const auto& [text, invalid] : rows) {
    SCOPED_TRACE(text);
    MailScan s =
        scan(mail("Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n" +
                  std::string(text) + "\n" + block()));
    // The block follows on its own line in each row, so this also shows that an invalid escape
    // before it does not cost the block, and that the warning is the only difference.
    EXPECT_EQ(s.blocks.size(), 1u);
    EXPECT_EQ(warned(s, "invalid quoted-printable"), invalid);
  }
}

TEST_F(Scan, FindsQuotedBlocksOnlyWhenAsked) {
  std::string quoted;
  for (const std::string& line : splitLines(block())) quoted += "> " + line + "\n";
  std::string body = part("text/plain", "You wrote:\n" + quoted + "\n" + other());
  EXPECT_EQ(scan(mail(body)).blocks.size(), 1u);
  ScanLimits limits;
  limits.quoted = true;
  MailScan s = scan(mail(body), limits);
  ASSERT_EQ(s.blocks.size(), 2u);
  EXPECT_TRUE(s.blocks[0].quoted);
  EXPECT_EQ(s.blocks[0].line, 2);
  EXPECT_EQ(s.blocks[0].data.substr(0, 16), "meet me at noon\n");
  EXPECT_FALSE(s.blocks[1].quoted);
}

// Each block once, where it stands: a block quoted alone, a block and the
// same block quoted (two blocks), and one whose quote marks leave lines
// that read as another block as they stand ("?": other bytes).
TEST_F(Scan, ReportsEachQuotedBlockOnce) {
  auto quote = [](const std::string& text, const std::string& marks) {
    std::string out;
    for (const std::string& line : splitLines(text)) out += marks + line + "\n";
    return out;
  };
  std::string unstuffed = quote(block(), ">");
  struct Row {
    const char* name;
    std::string body;
    std::vector<std::string> blocks;  // line, "q" where quoted, "?" for other bytes
  };
  const Row rows[] = {
      {"the only block, quoted", "You wrote:\n" + quote(block(), "> "), {"2q"}},
      {"a block and the same block quoted", block() + "\n" + quote(block(), "> "), {"1", "6q"}},
      {"quoted twice over", "x\n" + quote(block(), "> > "), {"2q"}},
      {"a quote mark without a blank", "x\n" + unstuffed, {"2?", "2q"}},
      {"quoted prose that starts no block", quote("http://tulk.sig is nice\nok\n", "> "), {}},
  };
  ScanLimits limits;
  limits.quoted = true;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> got;
    for (const MailBlock& b : scan(mail(part("text/plain", row.body)), limits).blocks) {
      got.push_back(std::to_string(b.line) + (b.quoted ? "q" : "") +
                    (b.data.substr(0, 16) == "meet me at noon\n" ? "" : "?"));
    }
    EXPECT_EQ(got, row.blocks);
  }
}

// Quoted lines are read again only where a block may start in them, and one
// depth at a time.
TEST_F(Scan, ReadsQuotedTextOnlyWhereABlockMayStart) {
  std::string prose;
  for (int i = 0; i < 200; ++i)
    prose += "> > > a line of quoted prose, number " + std::to_string(i) + "\n";
  // One line that may start a block, a single mark deep, stands between two runs of prose that are
  // three marks deep. Only the lines from it on are worth a second reading.
  std::string body = prose + "> " + block().substr(0, 72) + "\n" + prose;
  std::size_t searched = 0;
  // Adds up the length of each text handed to the search. A text read again at another depth
  // counts again, which is what the two bounds below measure.
  auto count = [&](std::string_view text) { searched += text.size(); };
  ScanLimits limits;
  limits.quoted = true;
  scan(mail(part("text/plain", prose)), limits, count);
  EXPECT_EQ(searched, prose.size()) << "the part's text alone";
  searched = 0;
  scan(mail(part("text/plain", body)), limits, count);
  // The part, then the lines from the block's on with one quote mark off.
  EXPECT_LT(searched, 2 * body.size() - prose.size());
}

// A block quoted deeper than --max-depth is not searched, with a word.
TEST_F(Scan, WarnsOfQuotingDeeperThanTheLimit) {
  auto quote = [](const std::string& text, int depth) {
    std::string out;
    for (const std::string& line : splitLines(text)) {
      out += std::string(static_cast<std::size_t>(depth), '>') + " " + line + "\n";
    }
    return out;
  };
  ScanLimits limits;
  limits.quoted = true;
  limits.maxDepth = 3;
  for (int depth : {3, 4, 40}) {
    SCOPED_TRACE(depth);
    MailScan s = scan(mail(part("text/plain", "x\n" + quote(block(), depth))), limits);
    EXPECT_EQ(s.blocks.size(), depth <= 3 ? 1u : 0u);
    EXPECT_EQ(warned(s, "part 1: lines quoted deeper than 3 levels not searched"), depth > 3);
  }
}

TEST_F(Scan, JoinsFlowedLines) {
  std::string flowed = block();
  flowed.insert(flowed.find(' ') + 1, 1, '\n');  // a soft break after the comment
  // The first line now ends in a blank, which is how format=flowed marks a line that goes on in
  // the next. Joined, the two give back the line that block() had.
  MailScan s = scan(mail(part("text/plain; format=flowed", flowed)));
  ASSERT_EQ(s.blocks.size(), 1u);
  EXPECT_EQ(s.blocks[0].data.substr(0, 16), "meet me at noon\n");
  // Read as fixed lines, the comment stands alone on its line and starts no block.
  EXPECT_TRUE(scan(mail(part("text/plain", flowed))).blocks.empty());
}

TEST_F(Scan, SearchesNoDeeperThanTheLimit) {
  std::string body = part("text/plain", block());
  // Each level gets its own boundary, "n0" to "n5". Six multiparts around one text part make seven
  // levels, the text part counted, so a limit of 7 just reaches the block and 6 stops short of it
  // with a warning.
  for (int i = 0; i < 6; ++i) body = multipart("mixed", {body}, 'n' + std::to_string(i));
  ScanLimits limits;
  limits.maxDepth = 7;
  EXPECT_EQ(scan(mail(body), limits).blocks.size(), 1u);
  limits.maxDepth = 6;
  MailScan s = scan(mail(body), limits);
  EXPECT_TRUE(s.blocks.empty());
  EXPECT_TRUE(warned(s, "nested deeper than 6"));
}

TEST_F(Scan, SearchesThePartUpToTheCapAndLeavesOutABlockItCuts) {
  std::string prose(1000, 'x');
  prose += "\n";
  std::string body = block() + prose + other();
  ScanLimits limits;
  // The cap falls 100 bytes into the second block. The first is whole and is reported; the second
  // is cut and must be left out with a warning, not reported in part. A cap of exactly the body's
  // size, below, cuts nothing.
  limits.maxPartSize = static_cast<int64_t>(block().size() + prose.size() + 100);
  MailScan s = scan(mail(part("text/plain", body)), limits);
  ASSERT_EQ(s.blocks.size(), 1u);
  EXPECT_EQ(s.blocks[0].line, 1);
  EXPECT_TRUE(warned(s, "only its start searched"));
  EXPECT_TRUE(warned(s, "may run past"));
  limits.maxPartSize = static_cast<int64_t>(body.size());
  EXPECT_EQ(scan(mail(part("text/plain", body)), limits).blocks.size(), 2u);
}

TEST_F(Scan, KeepsTheBlocksOfABrokenMultipart) {
  // The header names one boundary and the lines use another. The part has to be found by the
  // boundary that is really there, and is numbered as in a sound multipart.
  std::string wrongBoundary = "Content-Type: multipart/mixed; boundary=\"lost\"\n\n--found\n" +
                              part("text/plain", block()) + "--found--\n";
  MailScan s = scan(mail(wrongBoundary));
  ASSERT_EQ(s.blocks.size(), 1u);
  EXPECT_EQ(s.blocks[0].part, "1");
  EXPECT_TRUE(warned(s, "read again with the boundary \"found\""));
  // With no boundary line at all there is nothing to read the parts again by, so the body is
  // searched as one plain text.
  std::string noBoundaryLine = "Content-Type: multipart/mixed; boundary=\"lost\"\n\n" + block();
  s = scan(mail(noBoundaryLine));
  ASSERT_EQ(s.blocks.size(), 1u);
  EXPECT_TRUE(warned(s, "searched as plain text"));
  // No body at all: nothing to read again, nothing to search.
  for (const char* body : {"", "\n", "\n\n"}) {
    s = scan(mail("Content-Type: multipart/mixed; boundary=\"b\"\n" + std::string(body)));
    EXPECT_TRUE(s.blocks.empty());
  }
  s = scan(mail("Content-Type: ;;garbage\n\n" + block()));
  ASSERT_EQ(s.blocks.size(), 1u);
  EXPECT_EQ(s.blocks[0].contentType, "text/plain");
  EXPECT_TRUE(warned(s, "Content-Type is invalid"));
}

TEST_F(Scan, WarnsOfBrokenEncodingsAndKeepsWhatDecodes) {
  std::string qp =
      "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
      "bad =ZZ escape\n";
  // Each "=" of the block is written as "=3D", so the block itself is valid quoted-printable and
  // the warning can come only from the "=ZZ" before it.
  for (char c : block()) qp += c == '=' ? std::string("=3D") : std::string(1, c);
  MailScan s = scan(mail(qp));
  ASSERT_EQ(s.blocks.size(), 1u);
  EXPECT_TRUE(warned(s, "invalid quoted-printable"));
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(block().data()), block().size());
  // The stray "!*" follows the encoded text, outside the base64 alphabet. What was decoded before
  // it must be kept, with a warning.
  std::string b64 = "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n" +
                    std::string(encoded) + "!*\n";
  g_free(encoded);
  s = scan(mail(b64));
  ASSERT_EQ(s.blocks.size(), 1u);
  EXPECT_TRUE(warned(s, "invalid base64"));
  // Two unknown names in one mail: each gets a warning of its own, and the block is still found
  // because the bytes are read as they stand.
  s = scan(mail("Content-Type: text/plain; charset=x-none\nContent-Transfer-Encoding: x-odd\n\n" +
                block()));
  EXPECT_EQ(s.blocks.size(), 1u);
  EXPECT_TRUE(warned(s, "unknown transfer encoding x-odd"));
  EXPECT_TRUE(warned(s, "unknown charset x-none"));
}

// Every line of a block repeats the From field: a mail of thousands of
// From lines, or of addresses in one, gives the first author and a count,
// so that a line does not grow with the headers, nor the output with
// their number times the blocks'.
TEST_F(Scan, GivesTheFirstAuthorAndHowManyMore) {
  auto authors = [](int lines, int perLine) {
    std::string out;
    for (int i = 0; i < lines; ++i) {
      out += "From: ";
      for (int k = 0; k < perLine; ++k) {
        out += (k > 0 ? ", " : "") + std::string("U ") + std::to_string(i * perLine + k) +
               " <u@example.org>";
      }
      out += "\n";
    }
    return out;
  };
  const struct {
    int lines, perLine;
    const char* from;
  } rows[] = {
      {1, 1, "U 0 <u@example.org>"},
      {1, 2, "U 0 <u@example.org> and 1 more"},
      {3, 1, "U 0 <u@example.org> and 2 more"},
      {5000, 1, "U 0 <u@example.org> and 4999 more"},
      {1, 5000, "U 0 <u@example.org> and 4999 more"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.lines) + " lines of " + std::to_string(row.perLine));
    MailScan s = scan(authors(row.lines, row.perLine) + "Subject: s\n\n" + block());
    ASSERT_EQ(s.blocks.size(), 1u);
    EXPECT_EQ(s.headers.from, row.from);
  }
  // Not an address at all: the field as it stands.
  EXPECT_EQ(scan("From: nobody here\n\n" + block()).headers.from, "nobody here");
}

}  // namespace
