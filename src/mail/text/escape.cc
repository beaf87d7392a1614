#include "mail/text/escape.h"

#include <cstdint>

namespace dsig::mail {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

// The code point of the valid UTF-8 sequence at the start of text and its
// length, or a length of 0 where the first byte starts none: overlong
// forms, surrogates and values past U+10FFFF are invalid.
struct CodePoint {
  uint32_t value;
  std::size_t length;
};

// The text must not be empty, as the first byte is read unchecked.
CodePoint decodeAt(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
  if (length == 0 || lead > 0xf4 || text.size() < length) return {0, 0};
  // Keeps the lead byte's payload bits: e2 80 a8 has length 3, so the mask is 0x0f and the value
  // grows from 2 to 0x80 to 0x2028.
  uint32_t value = lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return {0, 0};
    value = (value << 6) | (byte(i) & 0x3f);
  }
  // The least value that needs each length; c0 80 decodes to 0, below 0x80, and is refused as
  // overlong.
  static constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < least[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
    return {0, 0};
  }
  return {value, length};
}

// The marks, embeddings, overrides and isolates that reorder a line's
// display, and the line and paragraph separators, which some terminals and
// tools take for line ends. The web page marks the zero-width characters
// too (web/page/page.js): they cannot drive a terminal or reorder a line,
// but on a page they can hide that two texts differ.
bool reordersDisplay(uint32_t c) {
  return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

bool isControl(uint32_t c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }

void appendHex(std::string& out, uint32_t value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out += hexDigits[(value >> shift) & 15];
}

// Four digits are enough because the callers pass only controls and characters up to U+2069.
void appendUnicodeEscape(std::string& out, uint32_t c) {
  out += "\\u";
  appendHex(out, c, 4);
}

}  // namespace

std::string forTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    CodePoint c = decodeAt(text);
    if (c.length == 0) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[0]), 2);
      text.remove_prefix(1);
      continue;
    }
    // Doubled so that a backslash and an n in the text stay distinct from an escaped line feed.
    if (c.value == '\\') {
      out += "\\\\";
    } else if (c.value == '\t') {
      out += "\\t";
    } else if (c.value == '\n') {
      out += "\\n";
    } else if (c.value == '\r') {
      out += "\\r";
    } else if (c.value < 0x80 && isControl(c.value)) {
      out += "\\x";
      appendHex(out, c.value, 2);
    } else if (isControl(c.value) || reordersDisplay(c.value)) {
      appendUnicodeEscape(out, c.value);
    } else {
      out.append(text.substr(0, c.length));
    }
    text.remove_prefix(c.length);
  }
  return out;
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  while (!text.empty()) {
    CodePoint c = decodeAt(text);
    if (c.length == 0) {
      // One U+FFFD for each refused byte: a cut-off e2 80 gives two.
      out += "\xef\xbf\xbd";
      text.remove_prefix(1);
      continue;
    }
    if (c.value == '"' || c.value == '\\') {
      out += '\\';
      out += static_cast<char>(c.value);
    } else if (c.value == '\n') {
      out += "\\n";
    } else if (c.value == '\t') {
      out += "\\t";
    } else if (c.value == '\r') {
      out += "\\r";
    } else if (isControl(c.value) || c.value == 0x2028 || c.value == 0x2029) {
      appendUnicodeEscape(out, c.value);
    } else {
      out.append(text.substr(0, c.length));
    }
    text.remove_prefix(c.length);
  }
  out += '"';
  return out;
}

std::string_view firstLine(std::string_view bytes) {
  // The length is given because the NUL would otherwise end the literal. Where nothing is found,
  // end is npos and substr keeps all the bytes.
  std::size_t end = bytes.find_first_of(std::string_view("\n\r\0", 3));
  return bytes.substr(0, end);
}

}  // namespace dsig::mail
