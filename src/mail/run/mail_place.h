#pragma once

// Where a mail is: the input it came from, its number there, and the file
// it counts for.

#include <cstdint>
#include <string>

namespace dsig::mail {

struct MailPlace {
  std::string source;  // as given or found; "-" for standard input
  int64_t mail = 1;    // from 1 in its source
  bool inMbox = false;
  int64_t fileIndex = 0;  // 1, 2, ... for each file visited in order
};

// Where a mail is, as every message and line of output names it: the file
// alone for a file of one message, "box.mbox: mail 3" for a mail of an mbox.
// Not yet made safe for a terminal.
std::string placeText(const MailPlace& place);

}  // namespace dsig::mail
