#pragma once

// What GMime is handed of a mail and what comes back: the message parsed
// from its text, with the parser's warnings and GLib's messages as the
// mail's warnings, or none where the text has no mail headers; the part
// at the end of a mail cut at the cap, marked as cut; and a text that is
// no mail, made a message of one text/plain part.

#include <gmime/gmime.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mail/text/held.h"

namespace dsig::mail {

// GLib's messages, from now on, go to the warnings of the mail being read
// (see CollectingLibraryMessages) in place of the line that GLib would
// write to standard error; outside a mail, nowhere.
void warnOfLibraryMessages();

// While it lives, GLib's messages are warnings, each once.
class CollectingLibraryMessages {
 public:
  explicit CollectingLibraryMessages(std::vector<std::string>& warnings);
  ~CollectingLibraryMessages();
  CollectingLibraryMessages(const CollectingLibraryMessages&) = delete;
  CollectingLibraryMessages& operator=(const CollectingLibraryMessages&) = delete;
};

class MailParser {
 public:
  MailParser();
  ~MailParser();
  MailParser(const MailParser&) = delete;
  MailParser& operator=(const MailParser&) = delete;

  // The message of a mail's text, the parser's warnings added to warnings,
  // each once; null where the text has no mail headers.
  Held<GMimeMessage> parse(std::string_view text, std::vector<std::string>& warnings);

 private:
  GMimeParserOptions* options_;
};

// Marks the part of a message whose content runs to the end of text, the
// mail's start up to the cap, as cut there.
void markCutAtEnd(GMimeMessage* message, std::string_view text, int64_t cap);

// The bytes of a text as a message of one text/plain part that holds them
// as they are, for the walk over a mail's parts; cut: the text is a mail's
// start up to the cap.
Held<GMimeMessage> plainMessage(std::string_view text, bool cut, int64_t cap);

}  // namespace dsig::mail
