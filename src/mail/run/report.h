#pragma once

// What is written on standard output for a mail's blocks in each output
// mode; what is said of it on standard error is in diagnostics.h.

#include <string>

#include "mail/mime/mail_scan_types.h"
#include "mail/run/mail_place.h"
#include "mail/run/output_mode.h"

namespace dsig::mail {

// The text for standard output, in the modes that write a line a block;
// nothing in those that write a line a file.
std::string formatBlocks(const MailPlace& place, const MailScan& scan, OutputMode mode);

}  // namespace dsig::mail
