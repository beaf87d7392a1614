#include "codec/scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/bounded.h"
#include "base/settings.h"
#include "streams/named.h"

namespace dsig {

namespace {

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

bool isMarkerAt(const unsigned char* p) {
  return (p[0] | 0x20) == 't' && (p[1] | 0x20) == 'u' && (p[2] | 0x20) == 'l' &&
         (p[3] | 0x20) == 'k';
}

using Places = std::array<uint64_t, 2>;

// One byte a place for the sixteen bytes at p: all ones where the byte with
// the bits of set added equals value, else zero. This is the scan's only
// vector code (a GNU extension), and it pays: on the sparse 200 MiB text of
// bench/run the decoder takes 1.7 times the time of `wc -l` with it and 3.1
// times with memchr searches in its place; on the CR LF copy, 2.3 and 4.0.
Places placesWhere(const unsigned char* p, unsigned char set, unsigned char value) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  Bytes bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  auto equal = (bytes | set) == value;
  Places places;
  std::memcpy(places.data(), &equal, sizeof places);
  return places;
}

// Where the marker may start: setting bit 5 maps exactly the two cases of
// each of its letters onto the lower-case letter, and the first and the last
// letter are tested.
Places markerHints(const unsigned char* p) {
  Places first = placesWhere(p, 0x20, 't');
  Places last = placesWhere(p + 3, 0x20, 'k');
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
std::size_t markerAmong(const unsigned char* p, Places hints) {
  std::size_t first = 16;
  for (std::size_t half = 0; half < 2 && first == 16; ++half) {
    for (uint64_t w = hints[half]; w != 0; w &= w - 1) {
      std::size_t k = 8 * half + lowestMark(w);
      if (k < first && isMarkerAt(p + k)) first = k;
    }
  }
  return first;
}

// The offset of the first marker word "tulk", in any letter case, or text's
// size. Sixty-four places are tested at a time, and only where a hint shows
// is the whole word compared.
std::size_t findMarker(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 64 + 3 <= n; i += 64) {
    std::array<Places, 4> hints;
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
  for (; i + 4 <= n; ++i) {
    if (isMarkerAt(bytes + i)) return i;
  }
  return n;
}

// A line can start a block only if it holds the comment or the marker word.
std::size_t firstCandidate(std::string_view lines) {
  const std::string& comment = settings.comment;
  if (comment.empty()) return lines.size();
  std::size_t marker = findMarker(lines);
  if (findMarker(comment) < comment.size()) return marker;
  std::size_t span = std::min(lines.size(), marker + comment.size());
  std::size_t found = lines.substr(0, span).find(comment);
  return found != std::string_view::npos ? found : marker;
}

// The offset of the first carriage return that is not followed by a line
// feed, or the size of lines, which end in a line feed.
std::size_t loneCarriageReturn(std::string_view lines) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(lines.data());
  std::size_t i = lines.find('\r');
  if (i == std::string_view::npos) return lines.size();
  for (; i + 16 + 1 <= lines.size(); i += 16) {
    Places returns = placesWhere(bytes + i, 0, '\r');
    Places feeds = placesWhere(bytes + i + 1, 0, '\n');
    if (((returns[0] & ~feeds[0]) | (returns[1] & ~feeds[1])) != 0) break;
  }
  for (; i < lines.size(); ++i) {
    if (lines[i] == '\r' && lines[i + 1] != '\n') return i;
  }
  return lines.size();
}

// The end of the lines before the first one that holds a carriage return
// other than just before its line feed. Text input drops every carriage
// return, so only in those lines does the line read lack nothing but that
// last one.
std::size_t plainLinesEnd(std::string_view lines) {
  std::size_t lone = loneCarriageReturn(lines);
  if (lone == lines.size()) return lone;
  std::size_t lineEnd = lines.rfind('\n', lone);
  return lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
}

bool startsNoBlock(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line.size() <= boundedCapacity && blockStartOffset(trimmed(line)) == 0;
}

}  // namespace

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
  return findMarker(line) + 4 <= blank;
}

std::size_t blockStartOffset(std::string_view line) {
  const std::string& comment = settings.comment;
  if (line.size() >= comment.size() && line.compare(0, comment.size(), comment) == 0) {
    return comment.size();
  }
  if (looksLikeSignature(line)) return line.find(' ') + 1;
  return 0;
}

void skipLinesThatStartNoBlock(Stream& text) {
  std::string_view lines = bufferedLines(text);
  lines = lines.substr(0, plainLinesEnd(lines));
  std::size_t pos = 0;
  while (pos < lines.size()) {
    std::size_t candidate = pos + firstCandidate(lines.substr(pos));
    if (candidate >= lines.size()) {
      pos = lines.size();
      break;
    }
    std::size_t before =
        candidate > pos ? lines.rfind('\n', candidate - 1) : std::string_view::npos;
    if (before != std::string_view::npos && before >= pos) pos = before + 1;
    std::size_t end = lines.find('\n', pos);
    if (!startsNoBlock(lines.substr(pos, end - pos))) break;
    pos = end + 1;
  }
  consumeBuffered(text, pos);
}

}  // namespace dsig
