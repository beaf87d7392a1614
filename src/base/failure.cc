/*
 * Builds a failure's message from its template: the subject replaces the first '%', and the
 * platform's reason follows in parentheses when the failure asks for one and one is given.
 */
#include "base/failure.h"

#include <cstring>

namespace dsig {

namespace {

std::string platformReason(int reason) {
  if (reason <= 0) return "error #" + std::to_string(reason);
  return std::strerror(reason);
}

}  // namespace

std::string failureMessage(const Failure& failure, std::string_view subject, int reason) {
  std::string message(failure.text);
  std::size_t mark = message.find('%');
  if (mark != std::string::npos) message.replace(mark, 1, subject);
  if (failure.withReason && reason != noReason) message += " (" + platformReason(reason) + ")";
  return message;
}

}  // namespace dsig
