#pragma once

// What is written for a mail's blocks in each output mode, and its
// warnings.

#include <cstdint>
#include <string>
#include <vector>

#include "mail/mail_scan.h"
#include "mail/options.h"

namespace dsig::mail {

struct MailPlace {
  std::string source;  // as given or found; "-" for standard input
  int64_t mail = 1;    // from 1 in its source
  bool inMbox = false;
};

// The text for standard output.
std::string formatBlocks(const MailPlace& place, const MailScan& scan, OutputMode mode);

// One line a warning, each naming the program, the source and the mail.
std::string formatWarnings(const MailPlace& place, const std::vector<std::string>& warnings);

// "drimblesig-mail: " and the text, made safe for a terminal, and a line end.
std::string diagnosticLine(const std::string& text);

}  // namespace dsig::mail
