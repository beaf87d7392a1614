#pragma once

// What is written for a mail's blocks in each output mode, and its
// warnings.

#include <cstdint>
#include <string>
#include <vector>

#include "mail/mime/mail_scan.h"
#include "mail/run/mail_place.h"
#include "mail/run/options.h"

namespace dsig::mail {

// Where a mail is, as every message and line of output names it: the file
// alone for a file of one message, "box.mbox: mail 3" for a mail of an mbox.
// Not yet made safe for a terminal.
std::string placeText(const MailPlace& place);

// The text for standard output, in the modes that write a line a block;
// nothing in those that write a line a file.
std::string formatBlocks(const MailPlace& place, const MailScan& scan, OutputMode mode);

// One line a warning, each naming the program and the mail's place.
std::string formatWarnings(const MailPlace& place, const std::vector<std::string>& warnings);

// "drimblesig-mail: " and the text, made safe for a terminal, and a line end.
std::string diagnosticLine(const std::string& text);

}  // namespace dsig::mail
