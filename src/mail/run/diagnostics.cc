/*
 * Builds diagnostics under one shared program name and writes them to descriptor 2, either escaped
 * as a whole line or piece by piece as given.
 */
#include "mail/run/diagnostics.h"

#include "mail/run/write_all.h"
#include "mail/text/escape.h"

namespace dsig::mail {

namespace {

// Made at its first use, so a message before nameProgram still has a name.
std::string& nameOfProgram() {
  static std::string name = "drimblesig-mail";
  return name;
}

}  // namespace

void nameProgram(const char* name) {
  if (name != nullptr) nameOfProgram() = name;
}

std::string_view programName() { return nameOfProgram(); }

std::string diagnosticLine(std::string_view text) {
  std::string line = nameOfProgram();
  line += ": ";
  line += forTerminal(text);
  line += '\n';
  return line;
}

std::string formatWarnings(const MailPlace& place, const std::vector<std::string>& warnings) {
  std::string out;
  // The place is joined to the warning before diagnosticLine, so both are escaped together.
  std::string where = placeText(place) + ": ";
  for (const std::string& warning : warnings) out += diagnosticLine(where + warning);
  return out;
}

void diagnose(std::string_view text) { writeAll(2, diagnosticLine(text)); }

void diagnoseAsGiven(std::initializer_list<std::string_view> text) {
  writeAll(2, nameOfProgram());
  writeAll(2, ": ");
  for (std::string_view piece : text) writeAll(2, piece);
  writeAll(2, "\n");
}

// An empty message leaves just the hint about help.
void diagnoseUsage(std::string_view message) {
  if (!message.empty()) diagnoseAsGiven({message});
  writeAll(2, "Try '" + nameOfProgram() + " --help' for more information.\n");
}

}  // namespace dsig::mail
