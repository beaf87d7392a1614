#include "filter/streams/failure.h"

#include <cstring>

namespace dsig {

namespace {

std::string platformReason(int reason) {
  if (reason <= 0) return "error #" + std::to_string(reason);
  return std::strerror(reason);
}

std::string withSubject(const Failure& failure, std::string_view subject) {
  std::string message(failure.text);
  std::size_t mark = message.find('%');
  if (mark != std::string::npos) message.replace(mark, 1, subject);
  return message;
}

}  // namespace

std::string failureMessage(const Failure& failure, std::string_view subject,
                           std::string_view reason) {
  std::string message = withSubject(failure, subject);
  if (failure.withReason) message.append(" (").append(reason).append(")");
  return message;
}

std::string failureMessage(const Failure& failure, std::string_view subject, int reason) {
  if (reason == noReason) return withSubject(failure, subject);
  return failureMessage(failure, subject, platformReason(reason));
}

// The file's name hashed into the high bits and the line in the low 16 bits,
// so that a report points at one call site.
unsigned codeLocation(const char* file, unsigned line) {
  unsigned hash = 2166136261u;
  for (const char* p = file; *p != '\0'; ++p) {
    if (*p == '/') hash = 2166136261u;
    hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
  }
  return ((hash & 0xfffu) << 16) | (line & 0xffffu);
}

}  // namespace dsig
