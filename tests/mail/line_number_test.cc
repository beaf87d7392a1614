// Where a block's line counts from. In a mail, from the first line of the
// part's text, after the blank line that ends its headers: a file whose
// first line is blank is a mail with no headers, its text from line 2. In
// a file read as plain text (no headers, or headers that end without a
// blank line), from its first line. An mbox's "From " line is no line of
// its mail.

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

TEST(LineNumbers, CountFromTheTextOfAMailOrTheFirstLineOfAPlainFile) {
  g_mime_init();
  Options options;
  options.comment = std::string(dsig::defaultComment);
  options.mode = OutputMode::json;
  MailReader reader(settingsFor(options).workers);
  const std::string block = encodeUnpadded("where\n");
  const std::string fromLine = "From a@example.org Mon Jan  1 00:00:00 2024\n";
  const struct {
    const char* name;
    std::string mail;
    bool inMbox;
    int line;
    bool plain;  // searched as plain text, with a warning
  } rows[] = {
      // Mails: from the first line of the part's text.
      {"a mail", "Subject: s\n\n" + block, false, 1, false},
      {"a mail, prose first", "Subject: s\n\nhello\n\n" + block, false, 3, false},
      {"a mail in an mbox", fromLine + "Subject: s\n\n" + block, true, 1, false},
      {"a multipart",
       "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nx\n" + block +
           "--b--\n",
       false, 2, false},
      {"no headers: a blank first line", "\n" + block, false, 1, false},
      {"a blank first line, CR LF", "\r\n" + block, false, 1, false},
      {"a blank first line in an mbox", fromLine + "\n" + block, true, 1, false},
      // Files read as plain text: from their first line.
      {"prose first", "hello\n" + block, false, 2, true},
      {"the block first", block, false, 1, true},
      {"headers that end early", "Subject: s\n" + block, false, 2, true},
      {"prose first in an mbox", fromLine + "hello\n" + block, true, 2, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MailAnswer reply =
        reader.read({"m", 1, row.inMbox}, row.mail, static_cast<int64_t>(row.mail.size()));
    EXPECT_EQ(reply.blocks, 1) << reply.err;
    EXPECT_NE(reply.out.find("\"line\":" + std::to_string(row.line) + ","), std::string::npos)
        << reply.out;
    EXPECT_EQ(reply.err.find("searched as plain text") != std::string::npos, row.plain)
        << reply.err;
  }
}

}  // namespace
