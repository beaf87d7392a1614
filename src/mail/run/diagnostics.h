#pragma once

// What the program says on standard error, in one form: the program's
// name, ": ", the text made safe for a terminal, and a line end; a mail's
// warnings name its place (mail_place.h) after the name.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "mail/run/mail_place.h"

namespace dsig::mail {

// The name that every message begins with: argv[0] as the program was
// started, or "drimblesig-mail" where there is none. Set before the worker
// processes start, which keep it.
void nameProgram(const char* name);
std::string_view programName();

// The one form of every diagnostic.
std::string diagnosticLine(std::string_view text);

// One line a warning about a mail, each naming the program and the mail's
// place.
std::string formatWarnings(const MailPlace& place, const std::vector<std::string>& warnings);

// A diagnostic of the run's own, written on standard error at once.
void diagnose(std::string_view text);
// The same with its text as given, in pieces, which takes no memory: the
// words of a usage error, which getopt writes as they were typed, the
// libraries' own messages, and that memory is out.
void diagnoseAsGiven(std::initializer_list<std::string_view> text);
// A usage error: its message, if any, as given, and where help is found.
void diagnoseUsage(std::string_view message);

}  // namespace dsig::mail
