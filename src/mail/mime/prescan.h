#pragma once

// Whether a mail needs the full parse: the core's rule (codec/prescan.h)
// with the charsets judged as the part's text is read (part_text.h).

#include <string>
#include <string_view>

namespace dsig::mail {

// scratch: room for a copy of the mail, kept between calls.
bool mayHoldBlock(std::string_view raw, std::string& scratch);

}  // namespace dsig::mail
