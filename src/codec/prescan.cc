#include "codec/prescan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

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

constexpr char lower(unsigned char c) {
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
// part's text other than its raw bytes, base64 aside: uuencode ("uue",
// "x-uue"), DelSp, a converted charset.
bool headersMayChangeText(std::string_view raw, ConvertsCharset converts) {
  return contains(raw, "uue") || contains(raw, "delsp") || anyCharsetMayConvert(raw, converts);
}

void lowerCopy(std::string_view raw, std::string& into) {
  into.resize(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) into[i] = lower(static_cast<unsigned char>(raw[i]));
}

// Carriage returns dropped and quoted-printable undone, in place: the text
// only shrinks. Between a "=" or a carriage return and the next, bytes stay
// as they are; a byte that an escape gives is lowered unless keepCase. True
// if a soft line break or an escape was undone.
bool decodeInPlace(std::string& text, bool keepCase = false) {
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
      auto byte = static_cast<unsigned char>(hexValues[high] * 16 + hexValues[low]);
      bytes[out++] = keepCase ? static_cast<char>(byte) : lower(byte);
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

// The values of base64's letters; -1 for any other byte, -2 for "=".
constexpr std::array<signed char, 256> base64Values = [] {
  std::array<signed char, 256> values{};
  values.fill(-1);
  constexpr std::string_view letters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < letters.size(); ++i) {
    values[static_cast<unsigned char>(letters[i])] = static_cast<signed char>(i);
  }
  values['='] = -2;
  return values;
}();

constexpr std::array<char, 256> lowered = [] {
  std::array<char, 256> bytes{};
  for (int i = 0; i < 256; ++i) bytes[i] = lower(static_cast<unsigned char>(i));
  return bytes;
}();

// Writes from out the bytes that base64 values give, read in groups of
// four from the first, lowered and with carriage returns dropped, and gives
// their end: at most count / 4 * 3 + 2 bytes. A last group of two or three
// values gives the one or two bytes its bits fill, as both readers do
// before a "=" or at the end.
char* decodeValues(const unsigned char* values, std::size_t count, char* out) {
  auto put = [&out](std::uint32_t bits) {
    char c = lowered[bits & 0xff];
    *out = c;
    out += c != '\r' ? 1 : 0;
  };
  auto value = [values](std::size_t i, int shift) {
    return static_cast<std::uint32_t>(values[i]) << shift;
  };
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    std::uint32_t group = value(i, 18) | value(i + 1, 12) | value(i + 2, 6) | value(i + 3, 0);
    put(group >> 16);
    put(group >> 8);
    put(group);
  }
  std::size_t left = count - i;
  if (left >= 2) {
    std::uint32_t group = value(i, 18) | value(i + 1, 12) | (left == 3 ? value(i + 2, 6) : 0);
    put(group >> 16);
    if (left == 3) put(group >> 8);
  }
  return out;
}

// Whether text that base64 gives (lowered) may hold a block's first line,
// or be read further: it holds the marker word, or names what a reader
// that parses a forwarded message in it would decode, convert or read as
// HTML.
constexpr std::string_view wordsReadFurther[] = {"base64", "quoted-printable", "uue",
                                                 "delsp",  "charset",          "html"};
constexpr std::size_t longestWord = 16;

bool decodedMayHoldBlock(std::string_view text) {
  if (holdsMarker(text)) return true;
  return std::any_of(std::begin(wordsReadFurther), std::end(wordsReadFurther),
                     [text](std::string_view word) { return contains(text, word); });
}

// Whether a base64 part that text holds may decode to a block's first
// line. Both readers read a part's base64 as its run of base64 letters,
// other bytes passed over, in groups of four from the part's first letter:
// GMime ends the part's text at the first "=", the web page's parser begins
// a new group there and goes on. Where each part begins and ends is not
// known here, so the letters are cut into runs at every "=", and read
//   - each run from its first letter, one after another, as one text (a
//     part that starts at a run's first letter, and every run a part goes
//     on to after a "="); and
//   - each run from the first letter of a line in it whose place from the
//     run's first letter is not a whole number of groups, the first such
//     line for each of the three phases, followed by the first bytes of
//     the text above from the next run on, as many as the longest word
//     needs (a part that starts inside a run: a part's text starts on a
//     line of its own, after its headers or a boundary, in both readers;
//     a carriage return is taken for a line end too).
// A part's text lies within one of these, so if none holds the marker
// word or a word that is read further, no part's text does. The runs read
// from a later letter are put one after another, each with what follows it
// and a line end, so that each phase is searched once; a word that a seam
// makes is one more reason to parse.
bool base64MayHoldBlock(std::string_view text) {
  std::string values(text.size(), '\0');
  std::vector<std::size_t> ends;
  // For each run, the first letter of a line at each phase from its start.
  constexpr std::size_t none = std::string_view::npos;
  using Phases = std::array<std::size_t, 4>;
  std::vector<Phases> lines(1, Phases{none, none, none, none});
  std::size_t count = 0, runStart = 0;
  bool lineStart = true;
  for (char c : text) {
    signed char value = base64Values[static_cast<unsigned char>(c)];
    if (value >= 0) {
      if (lineStart) {
        std::size_t& first = lines.back()[(count - runStart) % 4];
        if (first == none) first = count;
        lineStart = false;
      }
      values[count++] = static_cast<char>(value);
    } else if (value == -2) {
      ends.push_back(count);
      runStart = count;
      lines.push_back(Phases{none, none, none, none});
    } else if (c == '\n' || c == '\r') {
      lineStart = true;
    }
  }
  ends.push_back(count);
  const auto* letters = reinterpret_cast<const unsigned char*>(values.data());
  std::string whole(count / 4 * 3 + 2 * ends.size(), '\0');
  std::vector<std::size_t> starts;  // where each run's bytes begin in whole
  starts.reserve(ends.size() + 1);
  char* out = whole.data();
  std::size_t begin = 0;
  for (std::size_t end : ends) {
    starts.push_back(static_cast<std::size_t>(out - whole.data()));
    out = decodeValues(letters + begin, end - begin, out);
    begin = end;
  }
  starts.push_back(static_cast<std::size_t>(out - whole.data()));
  whole.resize(starts.back());
  if (decodedMayHoldBlock(whole)) return true;
  // Each run gives at most its share of whole's bound, and a seam of its own.
  std::string shifted(count / 4 * 3 + (2 + longestWord) * ends.size(), '\0');
  for (std::size_t skip = 1; skip < 4; ++skip) {
    out = shifted.data();
    for (std::size_t run = 0; run < ends.size(); ++run) {
      std::size_t end = ends[run], first = lines[run][skip];
      if (first != none) {
        out = decodeValues(letters + first, end - first, out);
        std::string_view after = std::string_view(whole).substr(starts[run + 1], longestWord - 1);
        out = std::copy(after.begin(), after.end(), out);
        *out++ = '\n';
      }
    }
    if (decodedMayHoldBlock(
            std::string_view(shifted.data(), static_cast<std::size_t>(out - shifted.data()))))
      return true;
  }
  return false;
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
//     carriage return a blank, or a carriage return deleted, as GMime
//     unfolds a value), name "uue" (uuencode, x-uue) or "delsp",
//     or hold a "charset" parameter whose value is not a plain token or
//     names a charset that is converted; or
//   - they name "base64" and "html", or name "base64" and their base64
//     read as base64MayHoldBlock reads it may hold the marker word or a
//     word that is read further; or
//   - read with carriage returns dropped and quoted-printable undone
//     everywhere, once or more (which drops nothing that a part not so
//     encoded would keep), it holds the marker word, in any case, or names
//     "html" and, read as HTML from there on, may hold the marker word, or
//     its headers read so (as above, base64 too) may change the text.
// Any other mail is passed over.
bool mayHoldBlock(std::string_view raw, std::string& scratch, ConvertsCharset converts) {
  lowerCopy(raw, scratch);
  bool base64 = contains(scratch, "base64"), html = contains(scratch, "html");
  // HTML in base64 is left to the parse: its text need not name "html".
  if ((base64 && html) || headersMayChangeText(scratch, converts)) return true;
  // GMime unfolds a header's value by deleting its carriage returns and
  // line feeds, so "base\r64" names base64: read so too.
  if (scratch.find('\r') != std::string::npos) {
    std::string joined;
    std::copy_if(scratch.begin(), scratch.end(), std::back_inserter(joined),
                 [](char c) { return c != '\r'; });
    base64 = base64 || contains(joined, "base64");
    html = html || contains(joined, "html");
    if ((base64 && html) || headersMayChangeText(joined, converts)) return true;
  }
  // Forwarded messages nested deeper than a reader reads are left to it.
  constexpr int mostUndone = 40;
  bool undone = decodeInPlace(scratch);
  if (base64 && (contains(scratch, "html") || base64MayHoldBlock(raw))) return true;
  std::string exact;  // the text as scratch reads it, its letters in their case
  int exactTimes = 0;
  for (int times = 0;; ++times) {
    std::string_view text = scratch;
    if (holdsMarker(text)) return true;
    // An HTML part's text comes after its header, which names "html".
    std::size_t at = text.find("html");
    if (at != std::string_view::npos && htmlMayHoldMarker(text.substr(at))) return true;
    if (!undone) return false;
    if (headersMayChangeText(text, converts) || times == mostUndone) return true;
    // Only a forwarded message in quoted-printable is read so, and only
    // one that the raw bytes or such a message name so.
    if (contains(text, "base64") && contains(text, "quoted-printable")) {
      if (at != std::string_view::npos) return true;
      if (exactTimes == 0) exact = raw;
      for (; exactTimes <= times; ++exactTimes) decodeInPlace(exact, true);
      if (base64MayHoldBlock(exact)) return true;
    }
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

// The length of the well-formed UTF-8 character at text[at], or 0: no
// overlong form, surrogate, value past U+10FFFF, U+FFFE or U+FFFF.
std::size_t utf8Length(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
  };
  unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                       : lead >= 0xe0 && lead <= 0xef ? 3
                       : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                      : 0;
  if (length == 0) return 0;
  std::uint32_t value = lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    value = value << 6 | (byte(i) & 0x3f);
  }
  static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  bool bad = value < least[length] || (value >= 0xd800 && value <= 0xdfff) || value > 0x10ffff ||
             value == 0xfffe || value == 0xffff;
  return bad ? 0 : length;
}

// Where the first byte that is no well-formed UTF-8 stands after the first
// "<", or npos. libxml2 then reads on in another encoding, and where that
// byte stands in a tag its push parser drops the document's own characters
// from there on and keeps what references give.
std::size_t firstBadByteAfterMarkup(std::string_view html) {
  std::size_t at = html.find('<');
  if (at == std::string_view::npos) return at;
  while (at < html.size()) {
    // ASCII eight bytes at a time: most of a mail is.
    std::uint64_t word = 0;
    while (at + sizeof word <= html.size()) {
      std::memcpy(&word, html.data() + at, sizeof word);
      if ((word & 0x8080808080808080u) != 0) break;
      at += sizeof word;
    }
    if (at == html.size()) break;
    std::size_t length = utf8Length(html, at);
    if (length == 0) return at;
    at += length;
  }
  return std::string_view::npos;
}

// Whether the rest of the text may hold the rest of the marker, after the
// letters that ready holds, where any of its bytes may be dropped and any
// reference may stand for any letter or for none.
bool mayHoldMarkerWithAnyDropped(std::string_view html, unsigned ready) {
  for (std::size_t at = 0; at < html.size() && (ready & wholeMarker) == 0; ++at) {
    auto c = static_cast<unsigned char>(html[at]);
    if (c == '&') {
      ready |= advance(ready, [](int) { return true; });
    } else {
      ready |= advance(ready, [c](int i) { return markerLetter(c, i); });
    }
  }
  return (ready & wholeMarker) != 0;
}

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
// run of markup that may end at the byte just read. From the first byte
// after a "<" that is no UTF-8 on, any byte may be dropped.
bool htmlMayHoldMarker(std::string_view html) {
  unsigned matched = 0, inMarkup = 0, afterMarkup = 0;
  std::size_t bad = firstBadByteAfterMarkup(html);
  for (std::size_t at = 0; at < html.size(); ++at) {
    // With nothing matched, only the marker's first letter, a reference or, after markup that
    // followed letters, a ">" changes anything.
    if (matched == 0 && afterMarkup == 0) {
      while (at < html.size() && at < bad &&
             !startsMatch(static_cast<unsigned char>(html[at]), inMarkup))
        ++at;
      if (at == html.size()) break;
    }
    if (at >= bad) {
      return mayHoldMarkerWithAnyDropped(html.substr(at), matched | inMarkup | afterMarkup);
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
