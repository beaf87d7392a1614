/*
 * Fills in outcomes for mails, for whole inputs and for notices. A mail's outcome carries its
 * input bytes and a count of one mail, while that of an input or a notice leaves both at 0. The
 * failures put their text in err and set failed.
 */
#include "mail/run/outcome.h"

#include <cstring>

#include "mail/run/diagnostics.h"

namespace dsig::mail {

Outcome mailOutcome(const MailRef& mail) {
  Outcome outcome;
  outcome.bytes = mail.inputBytes;
  outcome.mails = 1;
  outcome.file = mail.place.source;
  outcome.fileIndex = mail.place.fileIndex;
  return outcome;
}

Outcome mailFailure(const MailRef& mail, const std::string& reason) {
  // Built on the mail's plain outcome, so that a failed mail still counts its bytes.
  Outcome outcome = mailOutcome(mail);
  outcome.err = formatWarnings(mail.place, {reason});
  outcome.failed = true;
  return outcome;
}

Outcome failure(const std::string& name, int64_t fileIndex, int error) {
  return failure(name, fileIndex, std::string(std::strerror(error)));
}

Outcome failure(const std::string& name, int64_t fileIndex, const std::string& reason) {
  Outcome outcome;
  outcome.err = diagnosticLine(name + ": " + reason);
  outcome.failed = true;
  outcome.file = name;
  outcome.fileIndex = fileIndex;
  return outcome;
}

Outcome notice(const std::string& name, const std::string& text) {
  Outcome outcome;
  outcome.err = diagnosticLine(name + ": " + text);
  return outcome;
}

}  // namespace dsig::mail
