#pragma once

// What a worker answers for a mail: what is written for it and what it
// counts for. An Outcome holds it, so the two cannot drift apart.

#include <cstdint>
#include <string>

namespace dsig::mail {

struct MailAnswer {
  std::string out;
  std::string err;
  bool found = false;
  bool failed = false;
  // The blocks reported for it.
  int64_t blocks = 0;
  // Its file ended before it did, cut short while it was read: said once
  // a file, for the first such mail.
  bool endedEarly = false;
  // A mail of an mbox of nothing but its "From " line: told for the first
  // few of a file, and the rest counted.
  bool emptyMail = false;
};

}  // namespace dsig::mail
