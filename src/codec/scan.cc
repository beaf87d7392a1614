#include "codec/scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/byte_places.h"
#include "base/text_lines.h"

namespace dsig {

namespace {

constexpr bool lowerCaseLetters(std::string_view word) {
  return !word.empty() &&
         std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}
static_assert(lowerCaseLetters(markerWord), "bit 5 folds the cases of letters alone");

// The offset of the marker's last letter from its first.
constexpr std::size_t lastLetter = markerWord.size() - 1;

// Setting bit 5 maps exactly the two cases of each letter of the marker onto
// the lower-case letter.
bool isMarkerAt(const unsigned char* p) {
  for (std::size_t i = 0; i < markerWord.size(); ++i) {
    if ((p[i] | 0x20) != markerWord[i]) return false;
  }
  return true;
}

// Where the marker may start: the places of its first letter, in either
// case, with its last letter where it belongs.
BytePlaces markerHints(const unsigned char* p) {
  BytePlaces first = placesWhere(p, 0x20, static_cast<unsigned char>(markerWord.front()));
  BytePlaces last =
      placesWhere(p + lastLetter, 0x20, static_cast<unsigned char>(markerWord.back()));
  return {first[0] & last[0], first[1] & last[1]};
}

// The place of the lowest marked byte of a hint word: the byte first in
// memory is the lowest on a little-endian host and the highest elsewhere.
std::size_t lowestMark(uint64_t word) {
  std::size_t byte = static_cast<std::size_t>(std::countr_zero(word)) / 8;
  return std::endian::native == std::endian::little ? byte : 7 - byte;
}

// The first of the sixteen places at p that holds the marker, or 16. The
// marks of a half need not come in the order of their places.
std::size_t markerAmong(const unsigned char* p, BytePlaces hints) {
  std::size_t first = 16;
  for (std::size_t half = 0; half < 2 && first == 16; ++half) {
    for (uint64_t w = hints[half]; w != 0; w &= w - 1) {
      std::size_t k = 8 * half + lowestMark(w);
      if (k < first && isMarkerAt(p + k)) first = k;
    }
  }
  return first;
}

// The offset of the first marker word, in any letter case, or text's size.
// Sixty-four places are tested at a time, and only where a hint shows is the
// whole word compared.
std::size_t findMarker(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 64 + lastLetter <= n; i += 64) {
    std::array<BytePlaces, 4> hints;
    uint64_t any = 0;
    for (std::size_t part = 0; part < 4; ++part) {
      hints[part] = markerHints(bytes + i + 16 * part);
      any |= hints[part][0] | hints[part][1];
    }
    if (any == 0) continue;
    for (std::size_t part = 0; part < 4; ++part) {
      std::size_t k = markerAmong(bytes + i + 16 * part, hints[part]);
      if (k < 16) return i + 16 * part + k;
    }
  }
  for (; i + markerWord.size() <= n; ++i) {
    if (isMarkerAt(bytes + i)) return i;
  }
  return n;
}

// A line can start a block only if it holds the comment or the marker word.
std::size_t firstCandidate(std::string_view lines, std::string_view comment) {
  if (comment.empty()) return lines.size();
  std::size_t marker = findMarker(lines);
  if (findMarker(comment) < comment.size()) return marker;
  std::size_t span = std::min(lines.size(), marker + comment.size());
  std::size_t found = lines.substr(0, span).find(comment);
  return found != std::string_view::npos ? found : marker;
}

bool startsNoBlock(std::string_view plainLine, std::string_view comment) {
  return blockStartOffset(trimmed(lineAsRead(plainLine)), comment) == 0;
}

}  // namespace

bool holdsMarker(std::string_view text) { return findMarker(text) < text.size(); }

bool mayStartBlock(std::string_view line, std::string_view comment) {
  return holdsMarker(line) || (!comment.empty() && line.find(comment) != std::string_view::npos);
}

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

void trimBlanks(std::string& line) {
  std::string_view kept = trimmed(line);
  std::size_t first = static_cast<std::size_t>(kept.data() - line.data());
  line.erase(first + kept.size());
  line.erase(0, first);
}

// One word of at most 41 characters that holds the marker, one blank, and
// at least 42 more characters without a blank.
bool looksLikeSignature(std::string_view line) {
  std::size_t blank = line.substr(0, 42).find(' ');
  if (blank == std::string_view::npos || line.size() - blank <= 42) return false;
  if (line.find(' ', blank + 1) != std::string_view::npos) return false;
  return findMarker(line) + markerWord.size() <= blank;
}

std::size_t blockStartOffset(std::string_view line, std::string_view comment) {
  if (line.size() >= comment.size() && line.compare(0, comment.size(), comment) == 0) {
    return comment.size();
  }
  if (looksLikeSignature(line)) return line.find(' ') + 1;
  return 0;
}

std::size_t linesThatStartNoBlock(std::string_view lines, std::string_view comment) {
  std::size_t pos = 0;
  while (pos < lines.size()) {
    std::size_t candidate = pos + firstCandidate(lines.substr(pos), comment);
    if (candidate >= lines.size()) return lines.size();
    std::size_t before =
        candidate > pos ? lines.rfind('\n', candidate - 1) : std::string_view::npos;
    if (before != std::string_view::npos && before >= pos) pos = before + 1;
    std::size_t end = lines.find('\n', pos);
    if (!startsNoBlock(lines.substr(pos, end - pos), comment)) break;
    pos = end + 1;
  }
  return pos;
}

}  // namespace dsig
