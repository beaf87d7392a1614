#include "codec/decoder.h"

#include <cstring>

#include "cli/settings.h"
#include "codec/number.h"
#include "streams/named.h"

namespace dsig {

namespace {

constexpr std::string_view markerWord = "tulk";

void readTrimmedLine(std::string& line) {
  readLine(standardInput, line);
  checkStreamFailure();
  trimBlanks(line);
}

void echo(std::string_view text) {
  writeText(standardError, text, lineEnd);
  checkStreamFailure();
}

char foldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::size_t findMarker(std::string_view line) {
  for (std::size_t i = 0; i + markerWord.size() <= line.size(); ++i) {
    std::size_t k = 0;
    while (k < markerWord.size() && foldCase(line[i + k]) == markerWord[k]) ++k;
    if (k == markerWord.size()) return i + 1;
  }
  return 0;
}

// Inside a block, a line of digit characters alone never starts the next
// block, even if it happens to begin with a comment made of such characters.
bool startsNextBlock(std::string_view line) {
  if (blockStartOffset(line) == 0) return false;
  for (char c : line) {
    if (c < '!' || c > '~') return true;
  }
  return false;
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
    if (startsNextBlock(line)) {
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
  std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) {
    line.clear();
    return;
  }
  std::size_t last = line.find_last_not_of(" \t");
  line.erase(last + 1);
  line.erase(0, first);
}

bool looksLikeSignature(std::string_view line) {
  std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos || blank + 1 > 42) return false;
  std::size_t b = blank + 1;
  if (line.size() - b <= 41) return false;
  if (line.find(' ', blank + 1) != std::string_view::npos) return false;
  std::size_t d = findMarker(line);
  return d != 0 && d + 4 <= b;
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
