// A mail or a part larger than the cap is read up to it: a block that ends
// before the cap is whole, however long the line after it, and a block
// that the cap may have cut is left out with a warning, never reported as
// fewer lines. Each row as the worker reads it, the mail cut where it is
// larger than the cap, and as a part cut alone.

#include <glib.h>
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <string>

#include "codec/scan.h"
#include "harness.h"
#include "mail/run/mail_read.h"
#include "mail/run/options.h"
#include "mail/run/settings.h"

namespace {

using namespace dsig::mail;

std::string base64(const std::string& bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text;
  for (std::size_t i = 0; encoded[i] != '\0'; ++i) {
    text += encoded[i];
    if (i % 76 == 75) text += '\n';
  }
  g_free(encoded);
  return text + "\n";
}

TEST(MailCut, KeepsABlockThatEndsBeforeTheCap) {
  g_mime_init();
  const std::string block = encodeUnpadded("whole\n");  // 4 lines of 72
  const std::string longLine = std::string(5000, 'L') + "\n";
  const std::string xLine = std::string(5000, 'x') + "\n";  // like the filler after a cut
  const std::string shortLine = std::string(40, 'L') + "\n";
  struct Row {
    const char* name;
    std::string text;
    const char* encoding;
    int64_t mailCap;  // the option; the part's cap is the same
    int blocks;
    bool leftOut;            // the warning that a block may run past the cap
    bool xIsFiller = false;  // where the mail is cut, the line of "x" may be its filler
  };
  const std::size_t beforeLast = block.size() - 30;  // the cap cuts the block's last line
  const Row rows[] = {
      {"a long line after it", "Hi\n" + block + longLine, "7bit", 2048, 1, false},
      {"a long line, CR LF", "Hi\r\n" + block + longLine, "7bit", 2048, 1, false},
      {"a long line of x after it", "Hi\n" + block + xLine, "7bit", 2048, 1, false, true},
      {"in base64", "Hi\n" + block + longLine, "base64", 4096, 1, false},
      {"in quoted-printable", "Hi\n" + block + longLine, "quoted-printable", 2048, 1, false},
      {"the cap inside the block", block.substr(0, beforeLast) + longLine, "7bit", 256, 0, true},
      {"a short line, then the cap", "Hi\n" + block + shortLine + longLine, "7bit", 2048, 1, false},
      // 40 bytes of the next line might start a line of the block.
      {"the cap 40 bytes into the next line", "Hi\n" + block + longLine, "7bit",
       static_cast<int64_t>(3 + block.size() + 40), 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string body = row.text;
    if (std::string(row.encoding) == "base64") body = base64(body);
    if (std::string(row.encoding) == "quoted-printable") {
      std::string folded;
      int column = 0;
      for (char c : body) {
        if (c != '\n' && ++column > 70) {
          folded += "=\n";
          column = 1;
        }
        if (c == '\n') column = 0;
        folded += c;
      }
      body = folded;
    }
    std::string mail = "Subject: s\nContent-Type: text/plain\nContent-Transfer-Encoding: " +
                       std::string(row.encoding) + "\n\n" + body;
    Options options;
    options.comment = std::string(dsig::defaultComment);
    options.maxPartSize = row.mailCap;
    MailReader reader(settingsFor(options).workers);
    for (bool mailCut : {true, false}) {
      SCOPED_TRACE(mailCut ? "the mail cut" : "the part cut");
      std::string kept = mailCut ? mail.substr(0, static_cast<std::size_t>(row.mailCap)) : mail;
      MailAnswer reply = reader.readWhole({"m", 1, false}, kept, static_cast<int64_t>(mail.size()));
      bool lost = mailCut && row.xIsFiller;  // taken for the filler: the block may be cut
      EXPECT_EQ(reply.blocks, lost ? 0 : row.blocks) << reply.err;
      EXPECT_EQ(reply.err.find("may run past") != std::string::npos, lost || row.leftOut)
          << reply.err;
    }
  }
}

}  // namespace
