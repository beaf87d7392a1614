// What a mail's blocks are written as in each output mode, byte for byte:
// the place of the mail, fields made safe for a terminal, a block too large
// for memory left out, and nothing in the modes that write a line a file.

#include <gtest/gtest.h>

#include <string>

#include "mail/run/report.h"

namespace {

using namespace dsig::mail;

MailScan scanOfThree() {
  MailScan scan;
  scan.headers.messageId = "id\"1@example.org";
  scan.headers.from = "Evil | Corp <evil@example.org>";
  scan.headers.subject = "";
  MailBlock plain{"1", "text/plain", 4, false, false, "meet me at noon\nsecond line\n"};
  MailBlock refused{"2", "text/plain", 9, false, true, ""};
  MailBlock quoted{"2.1", "text/html", 12, true, false, "\x1b[31mred|x"};
  scan.blocks = {plain, refused, quoted};
  return scan;
}

TEST(Report, EachModeWritesItsBytes) {
  const MailPlace inMbox{"box|.mbox", 3, true, 1};
  const std::string json =
      "{\"source\":\"box|.mbox\",\"mail\":3,\"message_id\":\"id\\\"1@example.org\","
      "\"from\":\"Evil | Corp <evil@example.org>\",\"date\":null,\"subject\":\"\","
      "\"part\":\"1\",\"content_type\":\"text/plain\",\"line\":4,\"quoted\":false,"
      "\"data\":\"bWVldCBtZSBhdCBub29uCnNlY29uZCBsaW5lCg==\",\"text\":\"meet me at noon\"}\n"
      "{\"source\":\"box|.mbox\",\"mail\":3,\"message_id\":\"id\\\"1@example.org\","
      "\"from\":\"Evil | Corp <evil@example.org>\",\"date\":null,\"subject\":\"\","
      "\"part\":\"2.1\",\"content_type\":\"text/html\",\"line\":12,\"quoted\":true,"
      "\"data\":\"G1szMW1yZWR8eA==\",\"text\":\"\\u001b[31mred|x\"}\n";
  const struct {
    OutputMode mode;
    std::string out;
  } rows[] = {
      {OutputMode::lines,
       "box\\x7c.mbox: mail 3: Evil \\x7c Corp <evil@example.org> | - | - | meet me at noon\n"
       "box\\x7c.mbox: mail 3: Evil \\x7c Corp <evil@example.org> | - | - | (quoted) "
       "\\x1b[31mred|x\n"},
      {OutputMode::json, json},
      {OutputMode::raw, "meet me at noon\nsecond line\n\x1b[31mred|x"},
      {OutputMode::names, ""},
      {OutputMode::namesWithout, ""},
      {OutputMode::count, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.mode));
    EXPECT_EQ(formatBlocks(inMbox, scanOfThree(), row.mode), row.out);
  }
  EXPECT_EQ(formatBlocks(inMbox, MailScan{}, OutputMode::lines), "");
}

}  // namespace
