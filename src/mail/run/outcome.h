#pragma once

// What comes back of each mail of the work, or of an input, in the order
// of the input; and the one way to build each kind that is not a worker's
// answer.

#include <cstdint>
#include <string>
#include <vector>

#include "mail/run/mail_answer.h"
#include "mail/run/work.h"

namespace dsig::mail {

// A mail's answer, or what an input or a notice writes in its place.
struct Outcome : MailAnswer {
  int64_t bytes = 0;  // of input, for the progress line
  int64_t mails = 0;
  // The input file it belongs to, as the user or the walk named it ("-" for
  // standard input); 1, 2, ... for each file visited in order, so that one
  // file named twice is two files.
  std::string file;
  int64_t fileIndex = 0;
  // No worker process could be had for it: the run reads no more.
  bool noWorker = false;
};
using Outcomes = std::vector<Outcome>;

// A mail's outcome before its answer: its file and what it counts for on
// the progress line.
Outcome mailOutcome(const MailRef& mail);
// A mail that could not be read or scanned.
Outcome mailFailure(const MailRef& mail, const std::string& reason);
// An input that could not be read, or read on: errno's value.
Outcome failure(const std::string& name, int64_t fileIndex, int error);
// An input that could not be read to its end, for the reason given.
Outcome failure(const std::string& name, int64_t fileIndex, const std::string& reason);
// A name left out for a reason that is no error: said in its place among
// the outcomes, of no file.
Outcome notice(const std::string& name, const std::string& text);

}  // namespace dsig::mail
