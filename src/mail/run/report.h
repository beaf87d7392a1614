#pragma once

// What is written for a mail's blocks in each output mode, and its
// warnings.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "mail/mime/mail_scan_types.h"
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

// The name that every message begins with: argv[0] as the program was
// started, or "drimblesig-mail" where there is none. Set before the worker
// processes start, which keep it.
void nameProgram(const char* name);
std::string_view programName();

// The one form of every diagnostic: the program's name, ": ", the text
// made safe for a terminal, and a line end.
std::string diagnosticLine(std::string_view text);

// A diagnostic of the run's own, written on standard error at once.
void diagnose(std::string_view text);
// The same with its text as given, in pieces, which takes no memory: the
// words of a usage error, which getopt writes as they were typed, the
// libraries' own messages, and that memory is out.
void diagnoseAsGiven(std::initializer_list<std::string_view> text);

}  // namespace dsig::mail
