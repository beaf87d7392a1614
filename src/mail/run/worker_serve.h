#pragma once

// What a worker process does: answers the jobs that come on its socket
// until it closes. It reads each mail's bytes (a file by its name, a range
// of the job's file, or the bytes the job holds) up to the cap, has them
// read and scanned, and answers the mails a few at a time: every answer is
// sent before a mail is handed to the libraries and once it is back, so
// that a worker that ends in them is known to have ended on that mail.

#include <cstdint>
#include <functional>
#include <string_view>

#include "mail/run/mail_answer.h"
#include "mail/run/mail_place.h"
#include "mail/run/settings.h"

namespace dsig::mail {

// Each mail read by a MailReader.
void serveWorker(int socket, const WorkerSettings& settings);

// The same with another way to read a mail, which calls beforeParse before
// it hands a mail to the libraries.
using ReadMail =
    std::function<MailAnswer(const MailPlace& place, std::string_view raw, int64_t fullLength,
                             const std::function<void()>& beforeParse)>;
void serveWorker(int socket, const ReadLimits& limits, const ReadMail& read);

}  // namespace dsig::mail
