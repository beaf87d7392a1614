#include "codec/decoder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "cli/settings.h"
#include "codec/number.h"
#include "streams/named.h"

namespace dsig {

namespace {

void readTrimmedLine(std::string& line) {
  readLine(standardInput, line);
  checkStreamFailure();
  trimBlanks(line);
}

void echo(std::string_view text) {
  writeText(standardError, text, lineEnd);
  checkStreamFailure();
}

// Inside a block, a line of digit characters alone and of the block's length
// never starts the next block, even if it happens to begin with a comment
// made of such characters: it may be the block's own next line.
bool startsNextBlock(std::string_view line, std::size_t blockLength) {
  if (blockStartOffset(line) == 0) return false;
  if (line.size() != blockLength) return true;
  for (char c : line) {
    if (c < '!' || c > '~') return true;
  }
  return false;
}

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

bool startsNoBlock(std::string_view line) { return blockStartOffset(trimmed(line)) == 0; }

bool isMarkerAt(const unsigned char* p) {
  return (p[0] | 0x20) == 't' && (p[1] | 0x20) == 'u' && (p[2] | 0x20) == 'l' &&
         (p[3] | 0x20) == 'k';
}

using Bytes = unsigned char __attribute__((vector_size(16)));

// Where a marker may start among the sixteen places at p: setting bit 5 maps
// exactly the two cases of each marker letter onto the lower-case letter, and
// the first and the last letter are tested.
Bytes markerHints(const unsigned char* p) {
  Bytes first, last;
  std::memcpy(&first, p, sizeof first);
  std::memcpy(&last, p + 3, sizeof last);
  return static_cast<Bytes>(((first | 0x20) == 't') & ((last | 0x20) == 'k'));
}

bool anySet(Bytes v) {
  uint64_t words[2];
  std::memcpy(words, &v, sizeof words);
  return (words[0] | words[1]) != 0;
}

// The first place among the sixteen at p whose hint holds the whole word.
std::size_t markerAmong(const unsigned char* p) {
  Bytes hints = markerHints(p);
  uint64_t words[2];
  std::memcpy(words, &hints, sizeof words);
  for (std::size_t half = 0; half < 2; ++half) {
    for (uint64_t w = words[half]; w != 0; w &= w - 1) {
      std::size_t k = 8 * half + static_cast<std::size_t>(std::countr_zero(w)) / 8;
      if (isMarkerAt(p + k)) return k;
    }
  }
  return sizeof(Bytes);
}

// The offset of the first marker word "tulk", in any letter case, or text's
// size. Sixty-four places are tested at a time, and only where a hint shows
// is the whole word compared.
std::size_t findMarker(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 4 * sizeof(Bytes) + 3 <= n; i += 4 * sizeof(Bytes)) {
    Bytes hints = markerHints(bytes + i) | markerHints(bytes + i + 16) |
                  markerHints(bytes + i + 32) | markerHints(bytes + i + 48);
    if (!anySet(hints)) continue;
    for (std::size_t part = 0; part < 4 * sizeof(Bytes); part += sizeof(Bytes)) {
      std::size_t k = markerAmong(bytes + i + part);
      if (k < sizeof(Bytes)) return i + part + k;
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
  const void* found = memmem(lines.data(), span, comment.data(), comment.size());
  return found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - lines.data())
                          : marker;
}

void writeNumber(Stream& outfile) {
  for (int32_t p = 1; p <= number.used; ++p) {
    putByte(outfile, number.at(p));
    checkStreamFailure();
  }
}

// Reads the block that line starts. Returns true when the block ended at a
// line that starts another block; that line is then left in line.
bool readBlock(std::string& line, std::size_t offset, Stream& outfile) {
  std::size_t length = line.size();
  if (settings.verbose) {
    echo("Found Drimble Signature:");
    echo(line);
  }
  line.erase(0, offset);
  clearNumber();
  bool another = false;
  for (;;) {
    feedLine(line);
    bool end = atEnd(standardInput);
    checkStreamFailure();
    if (end) break;
    readTrimmedLine(line);
    if (startsNextBlock(line, length)) {
      another = true;
      break;
    }
    if (settings.verbose) echo(line);
    if (line.size() != length) break;
  }
  writeNumber(outfile);
  if (settings.verbose) echo("");
  return another;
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

void decodeBlocks() {
  Stream outfile = createStream("Outfile", StreamKind::byte);
  closeStream(standardInput);
  checkStreamFailure();
  bindName(standardInput, settings.inputName);
  checkStreamFailure();
  openForReading(standardInput);
  checkStreamFailure();
  closeStream(standardOutput);
  checkStreamFailure();
  bindName(outfile, settings.outputName);
  checkStreamFailure();
  openForWriting(outfile);
  checkStreamFailure();
  std::string line;
  line.reserve(boundedCapacity);
  bool pending = false;
  for (;;) {
    if (!pending) {
      // Lines that start no block are dropped straight from the read buffer.
      dropBufferedLines(standardInput, firstCandidate, startsNoBlock);
      checkStreamFailure();
      bool end = atEnd(standardInput);
      checkStreamFailure();
      if (end) break;
      readTrimmedLine(line);
    }
    std::size_t offset = blockStartOffset(line);
    pending = offset >= 1 && readBlock(line, offset, outfile);
  }
  releaseStream(outfile);
  checkStreamFailure();
}

}  // namespace dsig
