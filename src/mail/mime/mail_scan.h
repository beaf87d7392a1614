#pragma once

// The walk over a mail's parts and what GMime is handed: the raw pre-scan
// that passes over a mail which cannot hold a block (prescan.h), the bounds
// on what GMime parses (parser_bounds.h), the parse with its warnings, the
// cut and the text that is no mail (mail_parse.h), the walk (here) with its
// plain types, which include no GMime (mail_scan_types.h), and the decoder
// of a text's blocks on the codec (blocks.h). Includes the text of a part,
// base and the codec core.
//
// The blocks of one parsed mail: every text part, in the order of the
// mail, searched after its transfer encoding, charset, format=flowed or
// HTML are undone; forwarded messages searched too.

#include <gmime/gmime.h>

#include <cstdint>
#include <string>

#include "mail/mime/blocks.h"
#include "mail/mime/mail_scan_types.h"

namespace dsig::mail {

// Marks a part of a mail read only up to its cap, whose content goes on
// after the cut with a filler of "x" (or its base64) so that it reads as
// cut: none of the filler is the part's.
void markMailCut(GMimePart* part);

// headerLines: the lines before the blank line that ends the headers where
// GMime dropped some for want of a header's form; searched as part "0",
// from the mail's first line.
MailScan scanMessage(GMimeMessage* message, const ScanLimits& limits, BlockFinder& finder,
                     const TextSearched& searched = nullptr, std::string_view headerLines = {});

}  // namespace dsig::mail
