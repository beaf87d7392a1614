// The raw pre-scan never passes over a mail in which the full parse finds a
// block: random mails whose blocks are hidden in every way the scan undoes
// (quoted-printable soft breaks and escapes, base64, charsets that do not
// keep ASCII, format=flowed with DelSp, HTML markup and references,
// carriage returns), each scanned both ways; and a table of the rule.

#include <glib.h>
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/scan.h"
#include "harness.h"
#include "mail/mime/prescan.h"
#include "mail/run/mail_read.h"
#include "mail/run/options.h"

namespace {

using namespace dsig::mail;

// A fresh scratch string for each call keeps the verdict on one mail from depending on the mail
// scanned before it.
bool mayHold(const std::string& mail) {
  std::string scratch;
  return mayHoldBlock(mail, scratch);
}

struct RuleCase {
  const char* name;
  std::string mail;
  // The verdict that mayHold must give. True sends the mail on to the full parse and does not
  // promise a block: the UTF-16 row has a body of two bytes and is still expected to be parsed.
  bool parsed;
};

TEST(Prescan, FollowsItsRule) {
  g_mime_init();
  const std::string head = "From: a@example.org\nSubject: s\n";
  // Where the transfer encoding or the charset hides the text, the header alone decides, so the
  // uuencode row needs no marker word in its body. Soft breaks, escapes and carriage returns are
  // undone without any header that announces them. Markup is different: in the last row it stands
  // before the Content-Type line that names HTML, and the mail is passed over.
  const RuleCase cases[] = {
      {"plain prose", head + "\nHello, see you at noon.\n", false},
      {"the marker word", head + "\nhttp://TULK.sig 123\n", true},
      {"the marker word first", "tulk.sig 123\n", true},
      {"a soft line break inside it", head + "\nhttp://tu=\nlk.sig\n", true},
      {"a soft break with CR LF", head + "\nhttp://tu=\r\nlk.sig\n", true},
      {"an escape for a letter", head + "\nhttp://=74ulk.sig\n", true},
      {"a carriage return inside it", head + "\nhttp://tu\rlk.sig\n", true},
      {"base64", head + "Content-Transfer-Encoding: BASE64\n\naHR0cDovL3R1bGsuc2ln\n", true},
      {"uuencode", head + "Content-Transfer-Encoding: x-uuencode\n\nbegin 644 x\n", true},
      {"UTF-16", head + "Content-Type: text/plain; charset=utf-16\n\n\xff\xfe", true},
      {"UTF-7", head + "Content-Type: text/plain; charset=\"UTF-7\"\n\n+AHQ-ulk", true},
      {"EBCDIC", head + "Content-Type: text/plain; charset=ibm037\n\n\xa3\xa4\x93\x92", true},
      {"an encoded parameter", head + "Content-Type: text/plain; charset*=utf-16''\n\nx\n", true},
      {"an odd value", head + "Content-Type: text/plain; charset=utf-8(c)\n\nx\n", true},
      {"UTF-8, quoted", head + "Content-Type: text/plain; charset=\"utf-8\"\n\nx\n", false},
      {"Latin-1", head + "Content-Type: text/plain; charset=iso-8859-1\n\n\xe9t\xe9\n", false},
      {"an unknown charset, read as it stands",
       head + "Content-Type: text/plain; charset=x-no\n\nx\n", false},
      {"prose about charsets", head + "\nthe charset is not said\n", false},
      {"DelSp", head + "Content-Type: text/plain; format=flowed; delsp=yes\n\ntu \nlk\n", true},
      {"flowed without DelSp", head + "Content-Type: text/plain; format=flowed\n\nhi\n", false},
      {"HTML without the word", head + "Content-Type: text/html\n\n<p>Hello <b>Bob</b></p>\n",
       false},
      {"HTML markup inside it", head + "Content-Type: text/html\n\n<p>http://tu<b></b>lk.sig</p>\n",
       true},
      {"an HTML reference", head + "Content-Type: text/html\n\n<p>http://&#116;ulk.sig</p>\n",
       true},
      {"HTML markup before its header", "<b>tu</b>lk\n" + head + "Content-Type: text/html\n\nx\n",
       false},
  };
  for (const RuleCase& c : cases) EXPECT_EQ(mayHold(c.mail), c.parsed) << c.name;
}

TEST(Prescan, ReadsTheBytesAsDecodedFromTheirFirst) {
  std::string view;
  // Traced through: "Tulk" is lowered, "=\n" vanishes, X becomes x, "=41" is A and so a, the
  // carriage return is dropped, and "=\t\r\n" is a soft break with a blank in it. "=zz" is no
  // escape and the last "=" has nothing after it, so both stay.
  readAsDecoded("Tulk=\nX=41\rB=\t\r\nC=zz=", view);
  EXPECT_EQ(view, "tulkxabc=zz=");
  // The same view is passed again, so this and the empty input below also show that a call
  // replaces what the last one left there.
  readAsDecoded("=74ulk", view);
  EXPECT_EQ(view, "tulk");
  readAsDecoded("", view);
  EXPECT_EQ(view, "");
}

// Random mails that hide a block or only parts of its first line.
class MailMaker {
 public:
  // The seed fixes the sequence of random numbers, and each method draws from that one sequence.
  // An added or removed draw therefore changes the mails that come after it.
  explicit MailMaker(unsigned seed) : random_(seed) {}

  std::string mail() {
    std::string text = pick({"", "", "X-Mailer: test\n"}) + "From: a@example.org\n";
    switch (random_() % 5) {
      case 0:
        // The text so far ends inside the header. leafPart goes on with its Content-Type line and
        // brings the blank line that ends the header, so none may be added here.
        return text + leafPart();
      case 1:
        // C++ leaves open which operand of + is evaluated first, and both leafPart calls draw from
        // random_. The same seed can thus give different mails under different compilers.
        return text + "Content-Type: multipart/alternative; boundary=\"b\"\n\n--b\n" + leafPart() +
               "\n--b\n" + leafPart("html") + "\n--b--\n";
      case 2:
        return text + "Content-Type: multipart/mixed; boundary=\"m\"\n\n--m\n" + leafPart() +
               "\n--m\nContent-Type: message/rfc822\n\nSubject: inner\n" + leafPart() + "\n--m--\n";
      case 3:
        return "\n" + content();  // no header at all
      default:
        return text + leafPart("html");
    }
  }

 private:
  std::string pick(std::initializer_list<const char*> choices) {
    // A choice listed twice is twice as likely, as the empty string is for the X-Mailer line. The
    // list must not be empty, since its size is the divisor.
    auto it = choices.begin();
    std::advance(it, random_() % choices.size());
    return *it;
  }

  // The block's text, or pieces of its first line, among prose.
  std::string content() {
    static const std::string block = encodeUnpadded("hidden message\n");
    std::string text = "Hello,\nsee you at noon.\n";
    // Only case 0 holds a whole block. Cases 1 and 2 hold pieces that look like its start, which
    // the pre-scan may send to the parse though nothing is found there, and the default holds
    // neither.
    switch (random_() % 4) {
      case 0:
        return text + block;
      case 1:
        return text + "http://tu lk.sig and tulk\n";
      case 2:
        return text + block.substr(0, block.find('\n') + 1);
      default:
        return text + "-- \nBob\n";
    }
  }

  std::string leafPart(const std::string& subtype = "plain") {
    std::string text = content();
    bool html = subtype == "html";
    // The layers go on in the reverse of the order in which a reader takes them off: markup first,
    // then the charset, then the transfer encoding. Encoding before the charset conversion would
    // leave a mail that does not decode to its text.
    if (html) text = htmlOf(text);
    std::string charset = pick({"", "us-ascii", "utf-8", "\"UTF-8\"", "utf-16", "utf-7",
                                "unicode-1-1-utf-7", "ibm037", "latin-1", "x-unknown"});
    std::string type = "Content-Type: text/" + subtype;
    if (!charset.empty()) {
      type += "; charset=" + charset;
      text = converted(text, charset);
    }
    if (!html && random_() % 4 == 0) {
      type += "; format=flowed; delsp=yes";
      text = flowedWithDelSp(text);
    }
    std::string encoding = pick({"7bit", "8bit", "quoted-printable", "base64", "binary"});
    if (encoding == "quoted-printable") text = quotedPrintable(text);
    if (encoding == "base64") text = base64(text);
    // Added after the transfer encoding, so the carriage returns stand in the raw bytes of the
    // mail, even in the middle of an escape or of a base64 line.
    if (random_() % 5 == 0) text = withCarriageReturns(text);
    return type + "\nContent-Transfer-Encoding: " + encoding + "\n\n" + text;
  }

  std::string converted(const std::string& text, std::string charset) {
    // The charset comes by value: the header keeps its quotes or its alias, while the converter is
    // given the bare name. It must not be empty, which leafPart checks before it calls.
    if (charset.front() == '"') charset = charset.substr(1, charset.size() - 2);
    if (charset == "unicode-1-1-utf-7") charset = "utf-7";
    // For these two names only the header changes and the bytes stay as they were.
    if (charset == "x-unknown" || charset == "latin-1") return text;
    gsize written = 0;
    gchar* out = g_convert(text.data(), static_cast<gssize>(text.size()), charset.c_str(), "UTF-8",
                           nullptr, &written, nullptr);
    // Where the conversion fails the mail goes out with unconverted bytes under the declared
    // charset. That is still a fair case, as both ways of reading get the same mail.
    if (out == nullptr) return text;
    std::string result(out, written);
    g_free(out);
    return result;
  }

  // Each letter of the marker word a reference or behind markup, at random.
  std::string htmlOf(const std::string& text) {
    std::string out = "<html><body><p>";
    for (char c : text) {
      bool marker = std::string("tulkTULK").find(c) != std::string::npos;
      // Four of the eight rolls disguise a marker letter, so the four letters of one "tulk" all
      // stay plain about one time in 16.
      unsigned roll = static_cast<unsigned>(random_() % 8);
      if (c == '<') {
        out += "&lt;";
      } else if (c == '&') {
        out += "&amp;";
      } else if (c == '\n') {
        out += "<br>\n";
      } else if (marker && roll == 0) {
        out += "&#" + std::to_string(static_cast<int>(c)) + ";";
      } else if (marker && roll == 1) {
        out += "<span></span>" + std::string(1, c);
      } else if (marker && roll == 2) {
        out += std::string(1, c) + "<!-- x -->";
      } else if (marker && roll == 3) {
        out += "&#" + std::to_string(static_cast<int>(c));  // no ";": the next letter ends it
      } else {
        out += c;
      }
    }
    return out + "</p></body></html>\n";
  }

  // Soft breaks at random, and every letter of the marker escaped at random.
  std::string quotedPrintable(const std::string& text) {
    std::string out;
    int column = 0;
    for (unsigned char c : text) {
      bool escape = c == '=' || c >= 0x7f || (c < ' ' && c != '\n') ||
                    (std::string("tulk").find(static_cast<char>(c)) != std::string::npos &&
                     random_() % 3 == 0);
      // The break comes before the character is written. At column 70 an escape can still follow,
      // which makes 73, and the "=" of the next break makes 74, within the 76 that
      // quoted-printable allows.
      if (random_() % 7 == 0 || column > 70) {
        out += random_() % 2 == 0 ? "=\n" : "=\r\n";
        column = 0;
      }
      if (c == '\n') {
        out += '\n';
        column = 0;
      } else if (escape) {
        // Room for "=", two digits and the terminating zero. Two digits are enough because c is
        // unsigned; a negative char would be widened and print as eight.
        char hex[4];
        std::snprintf(hex, sizeof hex, random_() % 2 == 0 ? "=%02X" : "=%02x", c);
        out += hex;
        column += 3;
      } else {
        out += static_cast<char>(c);
        ++column;
      }
    }
    return out;
  }

  std::string base64(const std::string& text) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size());
    std::string out;
    for (std::size_t i = 0; encoded[i] != '\0'; ++i) {
      out += encoded[i];
      if (i % 76 == 75) out += '\n';
    }
    g_free(encoded);
    return out + "\n";
  }

  // Lines broken after a blank, which DelSp joins without it.
  std::string flowedWithDelSp(const std::string& text) {
    std::string out;
    for (char c : text) {
      out += c;
      // "tulk" may become "tu \nlk", which DelSp joins to "tulk" again. No break is put right
      // after a newline, where it would make a line of the blank alone.
      if (c != '\n' && random_() % 6 == 0) out += " \n";
    }
    return out;
  }

  std::string withCarriageReturns(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (random_() % 5 == 0) out += '\r';
      out += c;
    }
    return out;
  }

  std::mt19937 random_;
};

TEST(Prescan, NeverPassesOverAMailThatTheParseFindsABlockIn) {
  g_mime_init();
  Options options;
  options.comment = std::string(dsig::defaultComment);
  MailReader reader(options);
  MailMaker maker(2024);
  int found = 0, passedOver = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string mail = maker.mail();
    MailReply whole = reader.readWhole({"m", 1, false}, mail, static_cast<int64_t>(mail.size()));
    // The two kinds of error are not equal. A mail parsed for nothing costs time, and its output
    // must merely match the full parse; a mail passed over with a block in it loses the block,
    // which the other branch forbids.
    if (mayHold(mail)) {
      found += whole.found;
      EXPECT_EQ(reader.read({"m", 1, false}, mail, static_cast<int64_t>(mail.size())).out,
                whole.out);
    } else {
      ++passedOver;
      EXPECT_FALSE(whole.found) << mail;
    }
  }
  // The mails hide blocks often enough, and are passed over often enough,
  // for the check to mean something. The mails differ a little from one
  // machine to another (a big-endian one passes over 287, amd64 303).
  EXPECT_GT(found, 300);
  EXPECT_GT(passedOver, 200);
}

}  // namespace
