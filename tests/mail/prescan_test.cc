// The raw pre-scan never passes over a mail in which the full parse finds a
// block: random mails whose blocks are hidden in every way the scan undoes
// (quoted-printable soft breaks and escapes, base64, charsets that do not
// keep ASCII, format=flowed with DelSp, HTML markup and references,
// carriage returns) and behind headers of random syntax (mail_maker.h),
// each scanned both ways; and a table of the rule.

#include <glib.h>
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "codec/prescan.h"
#include "codec/scan.h"
#include "harness.h"
#include "mail/mime/prescan.h"
#include "mail/run/mail_read.h"
#include "mail/run/options.h"
#include "mail/run/settings.h"
#include "mail_maker.h"

namespace {

using namespace dsig::mail;
using dsig::readAsDecoded;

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
  const RuleCase cases[] = {
      {"plain prose", head + "\nHello, see you at noon.\n", false},
      {"the marker word", head + "\nhttp://TULK.sig 123\n", true},
      {"the marker word first", "tulk.sig 123\n", true},
      {"a soft line break inside it", head + "\nhttp://tu=\nlk.sig\n", true},
      {"a soft break with CR LF", head + "\nhttp://tu=\r\nlk.sig\n", true},
      {"an escape for a letter", head + "\nhttp://=74ulk.sig\n", true},
      {"a carriage return inside it", head + "\nhttp://tu\rlk.sig\n", true},
      {"base64", head + "Content-Transfer-Encoding: BASE64\n\naHR0cDovL3R1bGsuc2ln\n", true},
      // GMime deletes a header value's carriage returns as it unfolds it.
      {"base64 named with a carriage return inside",
       head + "Content-Transfer-Encoding: base\r64\n\naHR0cDovL3R1bGsuc2ln\n", true},
      {"a charset named with a carriage return inside",
       head + "Content-Type: text/plain; charset=utf\r-16\n\nhello\n", true},
      // base64 is read as its letters from every place a part may start.
      {"base64 prose", head + "Content-Transfer-Encoding: base64\n\nSGVsbG8sIHdvcmxkLgo=\n", false},
      {"base64, a second phase", head + "Content-Transfer-Encoding: base64\n\neHR1bGs=\n", true},
      {"base64, a third phase", head + "Content-Transfer-Encoding: base64\n\neHhUdWxr\n", true},
      {"base64 with a carriage return inside it",
       head + "Content-Transfer-Encoding: base64\n\ndHUNbGsK\n", true},
      {"base64 padded at every group, read on after each \"=\"",
       head + "Content-Transfer-Encoding: base64\n\ndA==\ndQ==\nbA==\naw==\n", true},
      // A part's text starts on a line of its own.
      {"base64 of the marker inside a line, out of its groups",
       head + "Content-Type: text/plain; charset=us-ascii\nContent-Transfer-Encoding: base64\n\n"
              "AeHR1bGs=\n",
       false},
      {"base64 after a part that starts inside a run",
       head + "Content-Transfer-Encoding: base64\n\ndA=dWxr\n", true},
      {"base64 that names an encoding to undo",
       head + "Content-Type: message/rfc822\nContent-Transfer-Encoding: base64\n\n"
              "Q29udGVudC1UcmFuc2Zlci1FbmNvZGluZzogcXVvdGVkLXByaW50YWJsZQoKdD03NWxrCg==\n",
       true},
      {"base64 in a mail that names HTML",
       head + "Content-Type: text/html\nContent-Transfer-Encoding: base64\n\nSGVsbG8=\n", true},
      {"base64 in a quoted-printable forwarded message",
       head + "Content-Type: message/rfc822\nContent-Transfer-Encoding: quoted-printable\n\n"
              "Content-Transfer-Encoding: base64\n\ndH=\nVsaw=3D=3D\n",
       true},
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
      // Headers as GMime reads them: no quoted-printable, folds unfolded.
      {"a charset that starts with hex digits",
       head + "Content-Type: text/plain; charset=ebcdic-cp-us\n\n\xa3\xa4\x93\x92\n", true},
      {"a charset of digits", head + "Content-Type: text/plain; charset=10646-1:1993\n\nx\n", true},
      {"a fold after the \"=\"", head + "Content-Type: text/plain; charset=\n utf-16\n\nx\n", true},
      {"a fold with CR LF", head + "Content-Type: text/plain; charset =\r\n\t\"cp037\"\r\n\r\nx\n",
       true},
      {"a fold in a part",
       head + "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain;\n"
              " CharSet=\n UTF-16\n\nx\n--b--\n",
       true},
      {"a fold before a plain charset", head + "Content-Type: text/plain; charset=\n utf-8\n\nx\n",
       false},
      {"a fold and a carriage return",
       head + "Content-Type: text/plain; charset=\r\n utf-8\r\n\r\nx\n", false},
      // A reader that undoes a forwarded message's quoted-printable reads
      // its headers so; the rule keeps to the reader that does most.
      {"an escape for the charset's name",
       head + "Content-Type: text/plain; c=68arset=utf-16\n\nx\n", true},
      {"an escape in a forwarded message's header",
       head + "Content-Type: message/rfc822\nContent-Transfer-Encoding: quoted-printable\n\n"
              "Content-Transfer-Encoding: =62ase64\n\naHR0cDovL3R1bGsuc2ln\n",
       true},
      {"a soft line break in a header's word",
       head + "Content-Type: message/rfc822\nContent-Transfer-Encoding: quoted-printable\n\n"
              "Content-Transfer-Encoding: ba=\nse64\n\naHR0cDovL3R1bGsuc2ln\n",
       true},
      {"quoted-printable prose", head + "Content-Transfer-Encoding: quoted-printable\n\ncaf=E9\n",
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

struct Differential {
  int mails = 0, found = 0, passedOver = 0, lost = 0;
};

// Each mail read with the pre-scan and without it: what the pre-scan passes
// over holds no block, and the rest reads the same.
// DRIMBLESIG_PRESCAN_MAILS sets how many mails, for a longer run.
int mailCount() {
  const char* count = std::getenv("DRIMBLESIG_PRESCAN_MAILS");
  return count != nullptr && std::atoi(count) > 0 ? std::atoi(count) : 3000;
}

Differential readBothWays(bool randomSyntax, unsigned seed, bool base64Only = false) {
  int count = mailCount();
  g_mime_init();
  Options options;
  options.comment = std::string(dsig::defaultComment);
  MailReader reader(settingsFor(options).workers);
  std::mt19937 random(seed);
  support::MailMaker maker([&] { return static_cast<uint32_t>(random()); }, randomSyntax,
                           base64Only);
  Differential d;
  for (; d.mails < count; ++d.mails) {
    std::string mail = maker.mail();
    MailAnswer whole = reader.readWhole({"m", 1, false}, mail, static_cast<int64_t>(mail.size()));
    d.found += static_cast<int>(whole.blocks);
    if (mayHold(mail)) {
      EXPECT_EQ(reader.read({"m", 1, false}, mail, static_cast<int64_t>(mail.size())).out,
                whole.out);
    } else {
      ++d.passedOver;
      d.lost += static_cast<int>(whole.blocks);
      EXPECT_FALSE(whole.found) << mail;
    }
  }
  std::printf("%d mails, %d blocks found by the full read, %d passed over, %d blocks lost\n",
              d.mails, d.found, d.passedOver, d.lost);
  return d;
}

TEST(Prescan, NeverPassesOverAMailThatTheParseFindsABlockIn) {
  Differential d = readBothWays(false, 2024);
  EXPECT_EQ(d.lost, 0);
  // The mails hide blocks often enough, and are passed over often enough,
  // for the check to mean something. The mails differ a little from one
  // machine to another, as their charsets convert.
  EXPECT_GT(d.found, 300);
  EXPECT_GT(d.passedOver, 200);
}

// Headers folded, commented, quoted and in any case, as GMime reads them.
TEST(Prescan, ReadsHeadersOfAnySyntaxAsTheParseDoes) {
  Differential d = readBothWays(true, 34);
  EXPECT_EQ(d.lost, 0);
  EXPECT_GT(d.found, 300);
  EXPECT_GT(d.passedOver, 200);
}

// Every part plain text or HTML in base64, which the pre-scan reads from
// every place a part may start: it must find every block there and pass
// over the rest.
TEST(Prescan, ReadsBase64FromEveryPlaceAPartMayStart) {
  Differential d = readBothWays(true, 37, true);
  EXPECT_EQ(d.lost, 0);
  EXPECT_GT(d.found, 300);
  EXPECT_GT(d.passedOver, 200);
}

}  // namespace
