#pragma once

// The walk over a mail's parts and what GMime is handed: the raw pre-scan
// that passes over a mail which cannot hold a block (prescan.h), the
// bounds on what GMime parses (parser_bounds.h), the walk (here) and the
// decoder of a text's blocks on the codec (blocks.h). Includes the text of
// a part, base and the codec core.
//
// The blocks of one parsed mail: every text part, in the order of the
// mail, searched after its transfer encoding, charset, format=flowed or
// HTML are undone; forwarded messages searched too.

#include <gmime/gmime.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/quoted.h"
#include "mail/mime/blocks.h"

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

// "64 MiB", "1000 bytes": a size as the warnings say it.
std::string sizeText(int64_t bytes);

// Called with every text searched, for the checks of tests and fuzzers.
using TextSearched = std::function<void(std::string_view text)>;

// Marks a part of a mail read only up to its cap, whose content goes on
// after the cut with a filler of "x" (or its base64) so that it reads as
// cut: none of the filler is the part's.
void markMailCut(GMimePart* part);

MailScan scanMessage(GMimeMessage* message, const ScanLimits& limits, BlockFinder& finder,
                     const TextSearched& searched = nullptr);

}  // namespace dsig::mail
