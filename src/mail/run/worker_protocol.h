#pragma once

// What goes between the program and a worker process over their socket: a
// job's request (the mails and where their bytes are), the worker's word
// that it has read it whole, and the answers of the mails, a few to a
// frame, in the job's order.

#include <cstdint>
#include <string>
#include <string_view>

#include "mail/run/channel.h"
#include "mail/run/mail_answer.h"
#include "mail/run/outcome.h"
#include "mail/run/work.h"

namespace dsig::mail {

// The largest frame either end takes where no mail is read past mailCap:
// the mails of a job, or the answer of one mail, which may be some times
// the mail's size.
std::size_t largestFrame(int64_t mailCap);

// The request for the mails of the work from first on.
void putRequest(Frame& frame, const Work& work, std::size_t first);

struct RequestHead {
  Work::From from = Work::From::names;
  int64_t count = 0;
};
bool takeRequestHead(Frame& frame, RequestHead& head);
// The next mail of a request; data: its bytes where the request holds them.
bool takeMail(Frame& frame, const RequestHead& head, MailRef& mail, std::string_view& data);

// The answer of a mail; bytes: how many the worker found of it.
void putAnswer(Frame& frame, const MailAnswer& answer, int64_t bytes);
bool takeAnswer(Frame& frame, Work::From from, Outcome& outcome);

}  // namespace dsig::mail
