#pragma once

// The bodies of a mail's parts that no block can be in, left out before
// GMime is handed the mail, so that it neither scans them for boundaries
// nor keeps and frees them. A part is left out when its Content-Type is a
// valid image, audio, video, font, model or application type: the walk
// over the parts searches none of those. Its headers stay, so the parts and
// their numbers are what they were. Whatever the mail does that might be
// read in more than one way (a header that does not parse cleanly, a line
// that begins like a boundary and is not exactly one, a Content-Type given
// twice, comments, encoded words, nesting past a bound) leaves the whole
// mail as it is.

#include <string>
#include <string_view>

namespace dsig::mail {

// The mail, or the copy in edited with those bodies left out.
std::string_view withoutAttachmentBodies(std::string_view mail, std::string& edited);

}  // namespace dsig::mail
