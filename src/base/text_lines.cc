#include "base/text_lines.h"

#include <algorithm>
#include <cstring>

#include "base/bounded.h"
#include "base/byte_places.h"

namespace dsig {

namespace {

// The offset of the first carriage return that is not followed by a line
// feed, or the size of text, which ends in a line feed.
std::size_t loneCarriageReturn(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = text.find('\r');
  if (i == std::string_view::npos) return text.size();
  for (; i + 16 + 1 <= text.size(); i += 16) {
    BytePlaces returns = placesWhere(bytes + i, 0, '\r');
    BytePlaces feeds = placesWhere(bytes + i + 1, 0, '\n');
    if (((returns[0] & ~feeds[0]) | (returns[1] & ~feeds[1])) != 0) break;
  }
  for (; i < text.size(); ++i) {
    if (text[i] == '\r' && text[i + 1] != '\n') return i;
  }
  return text.size();
}

}  // namespace

std::size_t plainLinesEnd(std::string_view text) {
  std::size_t wholeLines = text.rfind('\n');
  if (wholeLines == std::string_view::npos) return 0;
  text = text.substr(0, wholeLines + 1);
  std::size_t lone = loneCarriageReturn(text);
  if (lone == text.size()) return lone;
  std::size_t lineEnd = text.rfind('\n', lone);
  return lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
}

std::string_view lineAsRead(std::string_view plainLine) {
  if (!plainLine.empty() && plainLine.back() == '\r') plainLine.remove_suffix(1);
  return plainLine.substr(0, boundedCapacity);
}

}  // namespace dsig
