// The text of one leaf part as the walk searches it: the transfer encoding
// undone, the charset converted where it must be, cut at the cap and said
// to be cut only where there was more.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <atomic>
#include <string>
#include <vector>

#include "mail/text/held.h"
#include "mail/text/part_text.h"

// Every iconv descriptor opened in this program, GMime's included, and
// every one closed: they are counted here on their way to the C library.
std::atomic<long> iconvsOpen{0};

extern "C" iconv_t iconv_open(const char* to, const char* from) {
  static auto real =
      reinterpret_cast<iconv_t (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "iconv_open"));
  iconv_t cd = real(to, from);
  if (cd != reinterpret_cast<iconv_t>(-1)) ++iconvsOpen;
  return cd;
}

extern "C" int iconv_close(iconv_t cd) {
  static auto real = reinterpret_cast<int (*)(iconv_t)>(dlsym(RTLD_NEXT, "iconv_close"));
  --iconvsOpen;
  return real(cd);
}

namespace {

using namespace dsig::mail;

class PartTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { g_mime_init(); }

  // The text of the one part of a mail with these headers and body.
  static PartText textOf(const std::string& headers, const std::string& body, int64_t cap = 1000,
                         bool toUtf8 = false) {
    std::string mail = "Subject: t\nMIME-Version: 1.0\n" + headers + "\n" + body;
    Held<GMimeMessage> message(g_mime_parser_construct_message(parserOver(mail).get(), nullptr));
    EXPECT_NE(message, nullptr);
    GMimeObject* part = g_mime_message_get_mime_part(message.get());
    EXPECT_TRUE(part != nullptr && GMIME_IS_PART(part));
    return readPartText(GMIME_PART(part), cap, toUtf8);
  }
};

TEST_F(PartTextTest, UndoesTheTransferEncoding) {
  PartText base64 = textOf("Content-Transfer-Encoding: base64\n", "aGVsbG8gd29ybGQK\n");
  EXPECT_EQ(base64.text, "hello world\n");
  EXPECT_FALSE(base64.cut);
  EXPECT_TRUE(base64.warnings.empty());
  PartText qp = textOf("Content-Transfer-Encoding: quoted-printable\n", "a=3Db=\nc\n");
  EXPECT_EQ(qp.text, "a=bc\n");
}

// Exactly the cap is all of it; one byte more is cut, its text the cap's
// bytes, wherever in the encoding the cut falls.
TEST_F(PartTextTest, IsCutOnlyWhereThereWasMore) {
  for (const char* encoding : {"7bit", "base64", "quoted-printable"}) {
    std::string header = std::string("Content-Transfer-Encoding: ") + encoding + "\n";
    std::string body = std::string(encoding) == "base64" ? "MDEyMzQ1Njc4OQ==\n" : "0123456789";
    PartText whole = textOf(header, body, 10);
    EXPECT_EQ(whole.text, "0123456789") << encoding;
    EXPECT_FALSE(whole.cut) << encoding;
    PartText cut = textOf(header, body, 9);
    EXPECT_EQ(cut.text, "012345678") << encoding;
    EXPECT_TRUE(cut.cut) << encoding;
  }
}

// A charset that keeps ASCII's bytes is read as it stands, unless the text
// is wanted in UTF-8 (for HTML); one that does not is converted; one that
// no converter knows is read as it stands, with a warning.
TEST_F(PartTextTest, ConvertsOnlyTheCharsetsItMust) {
  std::string latin1 = "Content-Type: text/plain; charset=iso-8859-1\n";
  PartText asItStands = textOf(latin1, "caf\xe9\n");
  EXPECT_EQ(asItStands.text, "caf\xe9\n");
  EXPECT_FALSE(asItStands.converted);
  PartText inUtf8 = textOf(latin1, "caf\xe9\n", 1000, true);
  EXPECT_EQ(inUtf8.text, "caf\xc3\xa9\n");
  EXPECT_TRUE(inUtf8.converted);

  PartText utf16 = textOf(
      "Content-Type: text/plain; charset=utf-16le\n"
      "Content-Transfer-Encoding: base64\n",
      "aABpAAoA\n");
  EXPECT_EQ(utf16.text, "hi\n");
  EXPECT_TRUE(utf16.converted);

  PartText unknown = textOf("Content-Type: text/plain; charset=x-klingon\n", "qapla'\n");
  EXPECT_EQ(unknown.text, "qapla'\n");
  EXPECT_EQ(unknown.warnings,
            std::vector<std::string>{"unknown charset x-klingon, read as it stands"});
}

TEST_F(PartTextTest, NoConverterOutlivesTheProbesOfManyCharsets) {
  // More charsets than a thread keeps what it learnt of: each is probed
  // again in every round, and every converter a probe opens is closed,
  // so the count of those open does not grow with the mails.
  std::vector<std::string> charsets;
  for (int n = 1; n < 20000 && charsets.size() < 300; ++n) {
    for (const char* prefix : {"IBM", "CP", "CSIBM"}) {
      std::string name = prefix + std::to_string(n);
      iconv_t cd = iconv_open("UTF-8", name.c_str());
      if (cd == reinterpret_cast<iconv_t>(-1)) continue;
      iconv_close(cd);
      charsets.push_back(name);
    }
  }
  ASSERT_GT(charsets.size(), 256u);
  long afterFirst = 0;
  for (int round = 0; round < 3; ++round) {
    for (const std::string& charset : charsets) {
      textOf("Content-Type: text/plain; charset=" + charset + "\n", "hello\n");
    }
    if (round == 0) afterFirst = iconvsOpen;
  }
  EXPECT_LE(iconvsOpen, afterFirst);
}

TEST_F(PartTextTest, WarnsOfATransferEncodingItDoesNotKnow) {
  PartText text = textOf("Content-Transfer-Encoding: x-rot13\n", "uryyb\n");
  EXPECT_EQ(text.text, "uryyb\n");
  EXPECT_EQ(text.warnings,
            std::vector<std::string>{"unknown transfer encoding x-rot13, read as it stands"});
}

}  // namespace
