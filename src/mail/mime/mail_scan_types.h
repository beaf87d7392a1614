#pragma once

// The plain types of the walk over a mail's parts, which hold no GMime:
// what it searches (its limits), and what it finds (the blocks, the
// headers, its warnings), and how its warnings write a size, so that what
// writes them need not include GMime.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/quoted.h"

namespace dsig::mail {

struct MailBlock {
  std::string part;         // "1", "2.1", ...
  std::string contentType;  // "text/plain"
  int64_t line = 0;
  bool quoted = false;
  bool refused = false;  // too large for memory: no data
  std::string data;
};

struct MailHeaders {
  std::optional<std::string> messageId, from, date, subject;
};

struct MailScan {
  MailHeaders headers;  // read only where there are blocks
  std::vector<MailBlock> blocks;
  std::vector<std::string> warnings;
};

// What the walk searches; the defaults are the options' too.
struct ScanLimits {
  int64_t maxPartSize = int64_t{64} << 20;
  int maxDepth = defaultQuoteDepth;  // of parts nested, and of quoting with quoted
  bool quoted = false;
};

// "64 MiB", "1000 bytes": a size as the warnings say it, those of the
// reader that cuts the input too.
std::string sizeText(int64_t bytes);

// Called with every text searched, for the checks of tests and fuzzers.
using TextSearched = std::function<void(std::string_view text)>;

}  // namespace dsig::mail
