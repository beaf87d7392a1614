#pragma once

// One mail as a worker process reads it, from its raw bytes to what is
// written for it: passed over where its bytes show that it cannot hold a
// block; else bounded for GMime, parsed and scanned, or searched as one
// text/plain part where it is no mail.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/mime/blocks.h"
#include "mail/mime/mail_parse.h"
#include "mail/mime/mail_scan.h"
#include "mail/run/mail_answer.h"
#include "mail/run/mail_place.h"
#include "mail/run/settings.h"

namespace dsig::mail {

class MailReader {
 public:
  explicit MailReader(const WorkerSettings& settings);
  MailReader(const MailReader&) = delete;
  MailReader& operator=(const MailReader&) = delete;

  // raw: the mail as stored, an mbox's "From " line included; fullLength:
  // its size where raw is only its start.
  MailAnswer read(const MailPlace& place, std::string_view raw, int64_t fullLength);
  // The same, without the pre-scan: every mail parsed.
  MailAnswer readWhole(const MailPlace& place, std::string_view raw, int64_t fullLength);

  // Called with every text searched, for the checks of tests and fuzzers.
  TextSearched searched;
  // Called before a mail is handed to the libraries, where a crash may end
  // the process.
  std::function<void()> beforeParse;

 private:
  MailAnswer scan(const MailPlace& place, std::string_view body, bool cut,
                  std::vector<std::string> warnings);

  OutputMode mode_;
  ScanLimits limits_;
  BlockFinder finder_;
  MailParser parser_;
  int64_t cap_;
  std::string scratch_;
  std::string edited_;
};

}  // namespace dsig::mail
