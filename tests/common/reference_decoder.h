#pragma once

// A second, deliberately plain decoder: whole input in memory, a vector for
// the number. The fuzz targets compare the program against it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzsupport {

struct ReferenceResult {
  std::string bytes;    // what the decoder writes
  std::string verbose;  // its verbose echo, after the banner
};

namespace reference {

constexpr std::size_t lineCapacity = 2048;

// The text stream drops every carriage return; a line feed ends a line; a
// last line without one still counts; only the first 2048 bytes are kept.
inline std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      continue;
    }
    if (line.size() < lineCapacity) line.push_back(c);
    open = true;
  }
  if (open) lines.push_back(line);
  return lines;
}

inline std::string trim(const std::string& line) {
  std::size_t begin = 0, end = line.size();
  while (begin < end && (line[begin] == ' ' || line[begin] == '\t')) ++begin;
  while (end > begin && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  return line.substr(begin, end - begin);
}

inline char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool looksLikeSignature(std::string_view line) {
  std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos || blank + 1 > 42) return false;
  if (line.size() - (blank + 1) <= 41) return false;
  if (line.find(' ', blank + 1) != std::string_view::npos) return false;
  for (std::size_t d = 0; d + 4 <= line.size(); ++d) {
    if (lower(line[d]) == 't' && lower(line[d + 1]) == 'u' && lower(line[d + 2]) == 'l' &&
        lower(line[d + 3]) == 'k')
      return d + 4 <= blank;  // the first occurrence must end before the blank
  }
  return false;
}

inline std::size_t startOffset(std::string_view line, std::string_view comment) {
  if (line.substr(0, comment.size()) == comment) return comment.size();
  if (looksLikeSignature(line)) return line.find(' ') + 1;
  return 0;
}

// number := number * 94 + digit; a negative digit wraps the lowest byte
// without borrowing from the higher ones.
inline void mulAdd(std::vector<uint8_t>& number, int digit) {
  unsigned carry = 0;
  for (uint8_t& byte : number) {
    unsigned s = 94u * byte + carry;
    byte = static_cast<uint8_t>(s & 0xff);
    carry = s >> 8;
  }
  if (carry != 0) number.push_back(static_cast<uint8_t>(carry));
  if (digit < 0) {
    number[0] = static_cast<uint8_t>((number[0] + digit + 256) & 0xff);
    return;
  }
  unsigned add = static_cast<unsigned>(digit);
  for (std::size_t p = 0; add != 0; ++p) {
    if (p == number.size()) number.push_back(0);
    unsigned s = number[p] + add;
    number[p] = static_cast<uint8_t>(s & 0xff);
    add = s >> 8;
  }
}

inline void feed(std::vector<uint8_t>& number, std::string_view digits) {
  for (char c : digits) mulAdd(number, static_cast<unsigned char>(c) - 33);
}

inline std::string significantBytes(const std::vector<uint8_t>& number) {
  std::size_t used = number.size();
  while (used > 1 && number[used - 1] == 0) --used;
  return std::string(number.begin(), number.begin() + static_cast<std::ptrdiff_t>(used));
}

inline bool digitsOnly(std::string_view line) {
  for (char c : line)
    if (c < '!' || c > '~') return false;
  return true;
}

// Inside a block, a line that starts a block ends the current one and starts
// the next, so that adjacent blocks neither merge nor get lost; only a line of
// digit characters alone and of the block's length is taken as the block's
// own next line.
inline bool startsNextBlock(std::string_view line, std::string_view comment,
                            std::size_t blockLength) {
  if (startOffset(line, comment) == 0) return false;
  return line.size() != blockLength || !digitsOnly(line);
}

}  // namespace reference

inline ReferenceResult referenceDecode(std::string_view text, std::string_view comment) {
  using namespace reference;
  ReferenceResult result;
  std::vector<std::string> lines = splitLines(text);
  std::size_t next = 0;
  std::string line;
  bool pending = false;
  while (pending || next < lines.size()) {
    if (!pending) line = trim(lines[next++]);
    pending = false;
    std::size_t s = startOffset(line, comment);
    if (s == 0) continue;
    result.verbose += "Found Drimble Signature:\n" + line + "\n";
    std::vector<uint8_t> number{0};
    std::string digits = line.substr(s);
    for (;;) {
      feed(number, digits);
      if (next == lines.size()) break;
      std::string following = trim(lines[next++]);
      if (startsNextBlock(following, comment, line.size())) {
        line = following;
        pending = true;
        break;
      }
      result.verbose += following + "\n";
      if (following.size() != line.size()) break;
      digits = following;
    }
    result.bytes += significantBytes(number);
    result.verbose += "\n";
  }
  return result;
}

}  // namespace fuzzsupport
