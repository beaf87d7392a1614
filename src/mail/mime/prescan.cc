#include "mail/mime/prescan.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "codec/scan.h"
#include "mail/text/html_text.h"
#include "mail/text/part_text.h"

namespace dsig::mail {

namespace {

constexpr std::array<signed char, 256> hexValues = [] {
  std::array<signed char, 256> values{};
  values.fill(-1);
  for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<signed char>(i);
  for (int i = 0; i < 6; ++i) {
    values['a' + i] = values['A' + i] = static_cast<signed char>(10 + i);
  }
  return values;
}();

char lower(unsigned char c) {
  return static_cast<char>(c | (static_cast<unsigned char>(c - 'A') < 26 ? 0x20 : 0));
}

// GMime reads a header's value unfolded and skips a line end, a carriage
// return, a blank or a tab wherever blanks may stand; it decodes no
// transfer encoding there.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && isBlank(text[at])) ++at;
  return at;
}

bool contains(std::string_view text, std::string_view word) {
  return !text.empty() && memmem(text.data(), text.size(), word.data(), word.size()) != nullptr;
}

bool isTokenCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
         c == ':' || c == '+';
}

// Whether the "charset" at "at" of the raw bytes (in lower case) may name a
// charset whose text is converted: its value is no plain token or names
// such a charset. A "charset" that no "=" follows is no parameter.
bool mayConvert(std::string_view raw, std::size_t at) {
  at = skipBlanks(raw, at);
  if (at == raw.size()) return false;
  if (raw[at] == '*' || raw[at] == '(') return true;  // encoded or commented: any value
  if (raw[at] != '=') return false;
  at = skipBlanks(raw, at + 1);
  bool quoted = at < raw.size() && raw[at] == '"';
  if (quoted) ++at;
  std::size_t start = at;
  while (at < raw.size() && isTokenCharacter(raw[at])) ++at;
  std::size_t length = at - start;
  if (length == 0 || length > 40) return true;
  if (quoted ? at == raw.size() || raw[at] != '"'
             : at < raw.size() && !isBlank(raw[at]) && raw[at] != ';') {
    return true;
  }
  // As the part's text is read: by the name it can be converted by.
  std::string name = knownCharset(std::string(raw.substr(start, length)).c_str());
  return charsetKind(name.c_str()) == CharsetKind::other;
}

bool anyCharsetMayConvert(std::string_view raw) {
  constexpr std::string_view word = "charset";
  for (std::size_t at = raw.find(word); at != std::string_view::npos;
       at = raw.find(word, at + word.size())) {
    if (mayConvert(raw, at + word.size())) return true;
  }
  return false;
}

// Whether a header of the raw bytes (in lower case) may name what makes a
// part's text other than its raw bytes: base64, uuencode ("uue", "x-uue"),
// DelSp, a converted charset.
bool headersMayChangeText(std::string_view raw) {
  return contains(raw, "base64") || contains(raw, "uue") || contains(raw, "delsp") ||
         anyCharsetMayConvert(raw);
}

void lowerCopy(std::string_view raw, std::string& into) {
  into.resize(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) into[i] = lower(static_cast<unsigned char>(raw[i]));
}

// Carriage returns dropped and quoted-printable undone, in place: the text
// only shrinks. Between a "=" or a carriage return and the next, bytes stay
// as they are; a byte that an escape gives is lowered.
void decodeInPlace(std::string& text) {
  char* bytes = text.data();
  std::size_t out = 0, i = 0, n = text.size();
  auto first = [&](char c, std::size_t from) {
    const void* at = std::memchr(bytes + from, c, n - from);
    return at != nullptr ? static_cast<std::size_t>(static_cast<const char*>(at) - bytes) : n;
  };
  std::size_t nextEquals = first('=', 0), nextReturn = first('\r', 0);
  while (i < n) {
    if (nextEquals < i) nextEquals = first('=', i);
    if (nextReturn < i) nextReturn = first('\r', i);
    std::size_t stop = std::min(nextEquals, nextReturn);
    if (out != i) std::memmove(bytes + out, bytes + i, stop - i);
    out += stop - i;
    i = stop;
    if (i == n) break;
    if (bytes[i] == '\r') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < n && (bytes[j] == ' ' || bytes[j] == '\t' || bytes[j] == '\r')) ++j;
    if (j < n && bytes[j] == '\n') {  // a soft line break
      i = j + 1;
      continue;
    }
    auto high = static_cast<unsigned char>(i + 1 < n ? bytes[i + 1] : 0);
    auto low = static_cast<unsigned char>(i + 2 < n ? bytes[i + 2] : 0);
    if (i + 2 < n && hexValues[high] >= 0 && hexValues[low] >= 0) {
      bytes[out++] = lower(static_cast<unsigned char>(hexValues[high] * 16 + hexValues[low]));
      i += 3;
    } else {
      bytes[out++] = '=';
      ++i;
    }
  }
  text.resize(out);
}

}  // namespace

void readAsDecoded(std::string_view raw, std::string& into) {
  lowerCopy(raw, into);
  decodeInPlace(into);
}

// The texts that the scan searches come from the raw bytes of a mail by
// these steps alone: the transfer encoding undone (quoted-printable drops
// "=" and a line end and makes "=XX" one byte; base64 and uuencode may give
// anything), a charset converted where it does not keep ASCII bytes as they
// are (the charsets that part_text converts), the lines of format=flowed
// with DelSp joined (a blank and a line end dropped), HTML read (markup,
// references and some bytes dropped: htmlMayHoldMarker's rule), and the
// lines read with every carriage return dropped. The headers that choose
// those steps are read by GMime as they stand: unfolded, in any case, with
// no transfer encoding undone. A block's first line holds the marker word.
// So a mail may hold a block only if
//   - its raw bytes, read as a header is (in any case, a line end or a
//     carriage return a blank), name "base64", "uue" (uuencode, x-uue) or
//     "delsp", or hold a "charset" parameter whose value is not a plain
//     token or names a charset that is converted; or
//   - read with carriage returns dropped and quoted-printable undone
//     everywhere (which drops nothing that a part not so encoded would
//     keep), it holds the marker word, in any case, or names "html" and,
//     read as HTML from there on, may hold the marker word.
// Any other mail is passed over.
bool mayHoldBlock(std::string_view raw, std::string& scratch) {
  lowerCopy(raw, scratch);
  if (headersMayChangeText(scratch)) return true;
  decodeInPlace(scratch);
  std::string_view text = scratch;
  if (holdsMarker(text)) return true;
  // An HTML part's text comes after its header, which names "html".
  std::size_t html = text.find("html");
  return html != std::string_view::npos && htmlMayHoldMarker(text.substr(html));
}

}  // namespace dsig::mail
