// The bodies of parts that cannot hold a block are left out before GMime
// parses a mail, and a mail gives the same blocks and the same warnings
// with them left out as with them kept: for a table of mails where it must
// and where it must not leave anything out, and for random trees of parts
// with blocks in their text, boundaries that nearly match, CR LF, bodies
// cut short and headers that do not parse.

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "codec/scan.h"
#include "harness.h"
#include "mail/mime/attachments.h"
#include "mail/run/mail_read.h"
#include "mail/run/options.h"

namespace {

using namespace dsig::mail;

// Encoded once, on the first call, and handed out by reference afterwards, so the mails in these
// tests hold identical blocks.
const std::string& block() {
  static const std::string text = encodeUnpadded("attached\n");
  return text;
}

// Each turn adds one line with its newline, so a boundary line can follow directly. Zero lines
// give an empty string, which the random parts rely on for a body without filler.
std::string base64Filler(int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i)
    out +=
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+"
        "M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==\n";
  return out;
}

// The same mail read with the bodies left out and kept.
void expectSame(const std::string& mail, const std::string& name) {
  Options options;
  options.comment = std::string(dsig::defaultComment);
  // JSON output carries a block's line number, so a block that is still found but at another line
  // also makes the two answers differ.
  options.mode = OutputMode::json;
  MailReader leaving(options), keeping(options);
  // Changed after both readers are built from the same options, so this switch is the one
  // difference between them.
  keeping.leaveOutAttachments = false;
  MailPlace place{"m", 1, false};
  auto size = static_cast<int64_t>(mail.size());
  MailAnswer left = leaving.readWhole(place, mail, size);
  MailAnswer kept = keeping.readWhole(place, mail, size);
  EXPECT_EQ(left.out, kept.out) << name;
  EXPECT_EQ(left.err, kept.err) << name;
  EXPECT_EQ(left.blocks, kept.blocks) << name;
}

// Expects bare LF input: a text already in CR LF would come out with two CRs before each LF.
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

struct Case {
  const char* name;
  std::string mail;
  // true means the result must be shorter than the mail; false means it must equal the mail byte
  // for byte.
  bool edited;  // something is left out
  // The number of blocks a reader must report, not the number written into the mail: the preamble
  // row holds one and expects 0.
  int blocks;
};

TEST(Attachments, AreLeftOutWhereTheyPlainlyAreAndTheBlocksStayTheSame) {
  g_mime_init();
  const std::string png =
      "Content-Type: image/png; name=\"a.png\"\n"
      "Content-Transfer-Encoding: base64\n\n" +
      base64Filler(200);
  const std::string text = "Content-Type: text/plain\n\n" + block();
  const std::string top =
      "From: a@example.org\nMIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\n\n";
  const std::string plainBlock = "Content-Type: application/octet-stream\n\n" + block();
  // The false rows are those where a part's type or its end is in doubt, so nothing may be cut.
  // For example, "--bx" begins like the boundary "--b" without being it, and the block after it
  // sits in an image part; the mail must stay whole and still give 1 block, the one in the text
  // part.
  const Case cases[] = {
      {"text, then an image", top + "--b\n" + text + "--b\n" + png + "--b--\n", true, 1},
      {"an image, then text", top + "--b\n" + png + "--b\n" + text + "--b--\n", true, 1},
      {"CR LF", crlf(top + "--b\n" + png + "--b\n" + text + "--b--\n"), true, 1},
      {"nested",
       top + "--b\nContent-Type: multipart/alternative; boundary=inner\n\n--inner\n" +
           "Content-Type: text/html\n\n<p>html</p>\n--inner\nContent-Type: text/plain\n\n" +
           block() + "--inner--\n--b\nContent-Type: application/pdf\n\n" + base64Filler(50) +
           "--b--\n",
       true, 1},
      {"an inner boundary never closed",
       top + "--b\nContent-Type: multipart/related; boundary=in\n\n--in\n" + png + "--b\n" + text +
           "--b--\n",
       true, 1},
      {"a block in an attachment is no block either way",
       top + "--b\n" + plainBlock + "--b\n" + text + "--b--\n", true, 1},
      {"the mail ends inside the attachment", top + "--b\n" + text + "--b\n" + png, true, 1},
      {"an epilogue", top + "--b\n" + png + "--b--\n" + block(), true, 0},
      {"a preamble with a block", top + block() + "--b\n" + png + "--b--\n", true, 0},
      {"an invalid Content-Type is read as text",
       top + "--b\nContent-Type: image/\n\n" + block() + "--b--\n", false, 1},
      {"a message part is kept",
       top +
           "--b\nContent-Type: message/rfc822\n\nContent-Type: multipart/mixed; boundary=c\n\n"
           "--c\n" +
           png + "--c\n" + text + "--c--\n--b--\n",
       false, 1},
      {"a line that begins like the boundary",
       top + "--b\n" + png + "--bx\n\n" + block() + "--b\n" + text + "--b--\n", false, 1},
      {"a boundary with a blank after it", top + "--b\n" + png + "--b \n" + text + "--b--\n", false,
       1},
      {"a text that holds what looks like a part",
       top + "--b\nContent-Type: text/plain\n\n--bb\nContent-Type: image/png\n\n" + block() +
           "--b--\n",
       false, 1},
      {"Content-Type twice",
       top + "--b\nContent-Type: image/png\nContent-Type: text/plain\n\n" + block() + "--b--\n",
       false, 1},
      {"a header that is no header",
       top + "--b\nContent-Type: image/png\nnot a header\n\n" + block() + "--b--\n", false, 0},
      {"a comment in the multipart's type",
       "Content-Type: multipart/mixed (parts); boundary=b\n\n--b\n" + png + "--b\n" + text +
           "--b--\n",
       false, 1},
      {"an encoded parameter",
       "Content-Type: multipart/mixed; boundary*=''b\n\n--b\n" + png + "--b\n" + text + "--b--\n",
       false, 1},
      {"one part, no multipart", "Content-Type: image/png\n\n" + base64Filler(3), false, 0},
      {"a folded Content-Type",
       "Content-Type: multipart/mixed;\n boundary=\"b\"\n\n--b\n" + png + "--b\n" + text +
           "--b--\n",
       true, 1},
  };
  for (const Case& c : cases) {
    std::string edited;
    // The result is a view that owns no bytes, so both c.mail and edited must stay alive and
    // unchanged while it is compared.
    std::string_view result = withoutAttachmentBodies(c.mail, edited);
    EXPECT_EQ(result.size() < c.mail.size(), c.edited) << c.name;
    if (!c.edited) {
      // The size check alone would pass a result of the same length with other bytes.
      EXPECT_EQ(result, c.mail) << c.name;
    }
    expectSame(c.mail, c.name);
    Options options;
    options.comment = std::string(dsig::defaultComment);
    MailReader reader(options);
    // expectSame shows merely that two readings agree, and they could agree on a wrong count. This
    // third reading ties the count to the table.
    MailAnswer reply =
        reader.readWhole({"m", 1, false}, c.mail, static_cast<int64_t>(c.mail.size()));
    EXPECT_EQ(reply.blocks, c.blocks) << c.name;
  }
}

// Random trees of parts, with every kind of doubt in them now and then.
class TreeMaker {
 public:
  // A fixed seed repeats the same mails with the same standard library. Another library's
  // distributions may draw differently, and adding or reordering a draw changes what follows it.
  explicit TreeMaker(unsigned seed) : random_(seed) {}

  std::string mail() {
    serial_ = 0;
    std::string boundary = newBoundary();
    std::string out =
        "From: a@example.org\nContent-Type: multipart/mixed; boundary=\"" + boundary + "\"\n\n";
    if (chance(10)) out += block();
    out += parts(boundary, 0);
    if (chance(10)) out += block();
    // Converted last and as a whole, so boundaries, headers and bodies share one kind of line end.
    return chance(20) ? crlf(out) : out;
  }

 private:
  // Draws 0 to 99, so chance(3) holds for 0, 1 and 2, which is 3 in 100.
  bool chance(int percent) { return std::uniform_int_distribution<>(0, 99)(random_) < percent; }

  std::string newBoundary() {
    const char* stems[] = {"b", "bb", "=_part", "x-y"};
    // The number wraps after three: the first and fourth boundaries of a mail both end in 0, and
    // with the same stem they are equal. A part can thus have the same boundary as one that
    // encloses it.
    return stems[std::uniform_int_distribution<>(0, 3)(random_)] + std::to_string(serial_++ % 3);
  }

  std::string parts(const std::string& boundary, int depth) {
    std::string out;
    int count = std::uniform_int_distribution<>(1, 4)(random_);
    for (int i = 0; i < count; ++i) {
      out += "--" + boundary + (chance(3) ? " " : "") + "\n";
      out += part(boundary, depth);
    }
    // In about 15 of 100 cases the closing line is missing, and the parts end at an enclosing
    // boundary or with the mail.
    if (chance(85)) out += "--" + boundary + "--\n";
    return out;
  }

  std::string part(const std::string& boundary, int depth) {
    int kind = std::uniform_int_distribution<>(0, 9)(random_);
    // The depth limit ends the recursion. At depth 3 a kind of 0 falls through to the table below
    // and becomes image/png, which is not drawn at lesser depths.
    if (kind == 0 && depth < 3) {
      std::string inner = newBoundary();
      return "Content-Type: multipart/alternative; boundary=" + inner + "\n\n" +
             parts(inner, depth + 1);
    }
    std::string head;
    // Indexed by kind, so the table needs as many entries as the range 0 to 9 drawn above.
    const char* types[] = {"image/png",  "application/pdf", "audio/ogg",
                           "text/plain", "text/html",       "application/octet-stream",
                           "video/mp4",  "image/",          "message/rfc822",
                           "font/woff"};
    head = "Content-Type: " + std::string(types[kind]) + "\n";
    if (chance(5)) head += "Content-Type: text/plain\n";
    if (chance(3)) head += "broken header line\n";
    std::string body;
    if (chance(40)) body += block();
    body += base64Filler(std::uniform_int_distribution<>(0, 3)(random_));
    // Near misses of the boundary: for "b0" this line is "--b0x" and the next "--b". Blocks may
    // stand on either side of them, so taking one for a real boundary can change which part a
    // block belongs to.
    if (chance(8)) body += "--" + boundary + "x\n";
    if (chance(5)) body += "--" + boundary.substr(0, 1) + "\n";
    if (chance(30)) body += block();
    return head + "\n" + body;
  }

  std::mt19937 random_;
  int serial_ = 0;
};

TEST(Attachments, RandomTreesOfPartsGiveTheSameBlocksAndWarnings) {
  g_mime_init();
  TreeMaker maker(37);
  int edited = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string mail = maker.mail(), copy;
    if (withoutAttachmentBodies(mail, copy).size() < mail.size()) ++edited;
    // The mail serves as its own name, so a failure prints the text needed to reproduce it.
    expectSame(mail, mail);
  }
  // Often enough for the check to mean something, and not always.
  EXPECT_GT(edited, 300);
  // With 1500 rounds, at least 101 mails must come through uncut, so the doubtful cases are
  // exercised too.
  EXPECT_LT(edited, 1400);
}

}  // namespace
