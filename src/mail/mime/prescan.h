#pragma once

// Whether a mail needs the full parse: false only where its raw bytes show
// that no text the scan searches can start a block. It is asked only when
// every block's first line holds the marker word (the comment holds it).

#include <string>
#include <string_view>

namespace dsig::mail {

// scratch: room for a copy of the mail, kept between calls.
bool mayHoldBlock(std::string_view raw, std::string& scratch);

// The raw bytes as the rule reads them: carriage returns dropped,
// quoted-printable undone wherever it could apply, letters in lower case.
void readAsDecoded(std::string_view raw, std::string& into);

}  // namespace dsig::mail
