#include "codec/prescan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "codec/scan.h"

namespace dsig {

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
  return text.find(word) != std::string_view::npos;
}

bool isTokenCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
         c == ':' || c == '+';
}

// Whether the "charset" at "at" of the raw bytes (in lower case) may name a
// charset whose text is converted: its value is no plain token or names
// such a charset. A "charset" that no "=" follows is no parameter.
bool mayConvert(std::string_view raw, std::size_t at, ConvertsCharset converts) {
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
  return converts(raw.substr(start, length));
}

bool anyCharsetMayConvert(std::string_view raw, ConvertsCharset converts) {
  constexpr std::string_view word = "charset";
  for (std::size_t at = raw.find(word); at != std::string_view::npos;
       at = raw.find(word, at + word.size())) {
    if (mayConvert(raw, at + word.size(), converts)) return true;
  }
  return false;
}

// Whether a header of the raw bytes (in lower case) may name what makes a
// part's text other than its raw bytes: base64, uuencode ("uue", "x-uue"),
// DelSp, a converted charset.
bool headersMayChangeText(std::string_view raw, ConvertsCharset converts) {
  return contains(raw, "base64") || contains(raw, "uue") || contains(raw, "delsp") ||
         anyCharsetMayConvert(raw, converts);
}

void lowerCopy(std::string_view raw, std::string& into) {
  into.resize(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) into[i] = lower(static_cast<unsigned char>(raw[i]));
}

// Carriage returns dropped and quoted-printable undone, in place: the text
// only shrinks. Between a "=" or a carriage return and the next, bytes stay
// as they are; a byte that an escape gives is lowered. True if a soft line
// break or an escape was undone.
bool decodeInPlace(std::string& text) {
  char* bytes = text.data();
  std::size_t out = 0, i = 0, n = text.size();
  auto first = [&](char c, std::size_t from) {
    const void* at = std::memchr(bytes + from, c, n - from);
    return at != nullptr ? static_cast<std::size_t>(static_cast<const char*>(at) - bytes) : n;
  };
  std::size_t nextEquals = first('=', 0), nextReturn = first('\r', 0);
  bool undone = false;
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
      undone = true;
      continue;
    }
    auto high = static_cast<unsigned char>(i + 1 < n ? bytes[i + 1] : 0);
    auto low = static_cast<unsigned char>(i + 2 < n ? bytes[i + 2] : 0);
    if (i + 2 < n && hexValues[high] >= 0 && hexValues[low] >= 0) {
      bytes[out++] = lower(static_cast<unsigned char>(hexValues[high] * 16 + hexValues[low]));
      i += 3;
      undone = true;
    } else {
      bytes[out++] = '=';
      ++i;
    }
  }
  text.resize(out);
  return undone;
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
// are (the charsets that the reader converts), the lines of format=flowed
// with DelSp joined (a blank and a line end dropped), HTML read (markup,
// references and some bytes dropped: htmlMayHoldMarker's rule), and the
// lines read with every carriage return dropped. The headers that choose
// those steps are read as they stand: unfolded, in any case, with no
// transfer encoding undone, but for a reader that undoes a forwarded
// message's transfer encoding (the web page's parser does; GMime does
// not), and so reads its headers, and those of a message it forwards in
// turn, with quoted-printable undone once or more. A block's first line
// holds the marker word. So a mail may hold a block only if
//   - its raw bytes, read as a header is (in any case, a line end or a
//     carriage return a blank), name "base64", "uue" (uuencode, x-uue) or
//     "delsp", or hold a "charset" parameter whose value is not a plain
//     token or names a charset that is converted; or
//   - read with carriage returns dropped and quoted-printable undone
//     everywhere, once or more (which drops nothing that a part not so
//     encoded would keep), it holds the marker word, in any case, or names
//     "html" and, read as HTML from there on, may hold the marker word, or
//     its headers read so (as above) may change the text.
// Any other mail is passed over.
bool mayHoldBlock(std::string_view raw, std::string& scratch, ConvertsCharset converts) {
  lowerCopy(raw, scratch);
  if (headersMayChangeText(scratch, converts)) return true;
  // Forwarded messages nested deeper than a reader reads are left to it.
  constexpr int mostUndone = 40;
  bool undone = decodeInPlace(scratch);
  for (int times = 0;; ++times) {
    std::string_view text = scratch;
    if (holdsMarker(text)) return true;
    // An HTML part's text comes after its header, which names "html".
    std::size_t html = text.find("html");
    if (html != std::string_view::npos && htmlMayHoldMarker(text.substr(html))) return true;
    if (!undone) return false;
    if (headersMayChangeText(text, converts) || times == mostUndone) return true;
    undone = decodeInPlace(scratch);
  }
}

namespace {

// Is c the letter of the marker at index i, in either case?
bool markerLetter(unsigned char c, int i) {
  return (c | 0x20) == markerWord[static_cast<std::size_t>(i)];
}

// Bytes the parser may drop from between two letters of the text: libxml2
// drops a form feed as it drops the other controls, and a carriage return
// where its push parser takes it for half of a line end.
bool mayBeDropped(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c >= 0x7f; }

// Whether a tag may end at c: libxml2 ends one at a NUL as at a ">".
bool mayEndMarkup(unsigned char c) { return c == '>' || c == '\0'; }

bool startsMatch(unsigned char c, unsigned inMarkup) {
  return (c | 0x20) == markerWord[0] || c == '&' || (mayEndMarkup(c) && inMarkup != 0);
}

// The end of the character reference at html[at], as libxml2's HTML parser
// reads it: "&#" and decimal digits, or "&#x" and hex digits, up to the
// first character that is not one (a ";" there is part of the reference).
// Carriage returns in it (and between its "&" and "#", which the caller
// passes over) are passed over, as the push parser may drop them.
std::size_t referenceEnd(std::string_view html, std::size_t at) {
  std::size_t end = at + 2;
  auto skipReturns = [&] {
    while (end < html.size() && html[end] == '\r') ++end;
  };
  skipReturns();
  bool hex = end < html.size() && (html[end] | 0x20) == 'x';
  if (hex) ++end;
  auto digit = [hex](char c) {
    auto byte = static_cast<unsigned char>(c);
    return c == '\r' || (hex ? std::isxdigit(byte) != 0 : std::isdigit(byte) != 0);
  };
  while (end < html.size() && digit(html[end])) ++end;
  if (end < html.size() && html[end] == ';') ++end;
  return end;
}

// The sets of letters matched once one more character is read after those
// that ready holds, if it is a letter that fits.
template <class Fits>
unsigned advance(unsigned ready, Fits&& fits) {
  unsigned next = 0;
  for (int i = 0; i < static_cast<int>(markerWord.size()); ++i) {
    bool follows = i == 0 || (ready & (1u << i)) != 0;
    if (follows && fits(i)) next |= 1u << (i + 1);
  }
  return next;
}

constexpr unsigned wholeMarker = 1u << markerWord.size();
// Some letters matched, not yet all.
constexpr unsigned partMarker = wholeMarker - 2u;

}  // namespace

// The letters of the text come from the document's own characters in their
// order, or from character references; between two letters that stand side
// by side in the text the parser has dropped only markup (tags, comments,
// hidden elements: each from a "<" to a ">" or a NUL), a byte it drops, or a
// reference that stands for no character (no digits, a value out of range).
// So the marker's letters must follow each other here with nothing between
// them but such runs. The sets of letters matched so far are kept as bits:
// bit i of matched for the first i letters just read, of inMarkup for those
// letters and then a "<" with no ">" yet, of afterMarkup for those and a
// run of markup that may end at the byte just read.
bool htmlMayHoldMarker(std::string_view html) {
  unsigned matched = 0, inMarkup = 0, afterMarkup = 0;
  for (std::size_t at = 0; at < html.size(); ++at) {
    // With nothing matched, only the marker's first letter, a reference or, after markup that
    // followed letters, a ">" changes anything.
    if (matched == 0 && afterMarkup == 0) {
      while (at < html.size() && !startsMatch(static_cast<unsigned char>(html[at]), inMarkup)) ++at;
      if (at == html.size()) break;
    }
    auto c = static_cast<unsigned char>(html[at]);
    unsigned ready = matched | afterMarkup;
    std::size_t hash = at + 1;
    while (c == '&' && hash < html.size() && html[hash] == '\r') ++hash;
    if (c == '&' && hash < html.size() && html[hash] == '#') {
      // Any one letter, or nothing at all: what went before may go on.
      at = referenceEnd(html, hash - 1) - 1;
      matched |= advance(ready, [](int) { return true; });
      if ((matched & wholeMarker) != 0) return true;
      continue;
    }
    if (mayBeDropped(c)) {
      if (mayEndMarkup(c)) afterMarkup |= inMarkup;
      continue;
    }
    unsigned next = advance(ready, [c](int i) { return markerLetter(c, i); });
    if ((next & wholeMarker) != 0) return true;
    if (c == '<') inMarkup |= ready & partMarker;
    afterMarkup = c == '>' ? inMarkup : 0;
    matched = next;
  }
  return false;
}

}  // namespace dsig
