#include "mail/text/html_text.h"

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "codec/scan.h"
#include "mail/text/mail_rules.h"

namespace dsig::mail {

namespace {

using rules::htmlBlockElements;
using rules::htmlCellElements;
using rules::htmlHiddenElements;

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, const xmlChar* name) {
  std::string_view n(reinterpret_cast<const char*>(name));
  return std::find(names.begin(), names.end(), n) != names.end();
}

bool named(const xmlChar* name, std::string_view element) {
  return std::string_view(reinterpret_cast<const char*>(name)) == element;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

struct Extract {
  std::string out;
  int hidden = 0;  // depth inside elements whose text is not shown
  int pre = 0;
  bool pendingBlank = false;

  bool atLineStart() const { return out.empty() || out.back() == '\n'; }
  void lineBreak() {
    out += '\n';
    pendingBlank = false;
  }
  void blockBoundary() {
    if (!atLineStart()) out += '\n';
    pendingBlank = false;
  }
  void text(std::string_view chars) {
    if (hidden > 0) return;
    if (pre > 0) {
      out.append(chars);
      return;
    }
    while (!chars.empty()) {
      std::size_t blanks = 0;
      while (blanks < chars.size() && isBlank(chars[blanks])) ++blanks;
      if (blanks != 0) {
        pendingBlank = true;
        chars.remove_prefix(blanks);
        if (chars.empty()) return;
      }
      std::size_t word = 0;
      while (word < chars.size() && !isBlank(chars[word])) ++word;
      if (pendingBlank && !atLineStart()) out += ' ';
      pendingBlank = false;
      appendWord(chars.substr(0, word));
      chars.remove_prefix(word);
    }
  }
  // A no-break space shows as a blank and is never collapsed.
  void appendWord(std::string_view word) {
    for (std::size_t at; (at = word.find('\xc2')) != std::string_view::npos;) {
      if (at + 1 == word.size() || word[at + 1] != '\xa0') {
        out.append(word.substr(0, at + 1));
        word.remove_prefix(at + 1);
        continue;
      }
      out.append(word.substr(0, at)).push_back(' ');
      word.remove_prefix(at + 2);
    }
    out.append(word);
  }
};

Extract& of(void* context) { return *static_cast<Extract*>(context); }

void onStart(void* context, const xmlChar* name, const xmlChar**) {
  Extract& e = of(context);
  if (among(htmlHiddenElements, name)) ++e.hidden;
  if (named(name, rules::htmlLineBreakElement)) {
    if (e.hidden == 0) e.lineBreak();
    return;
  }
  if (named(name, rules::htmlPreformattedElement)) ++e.pre;
  if (among(htmlCellElements, name)) e.pendingBlank = true;
  if (e.hidden == 0 && among(htmlBlockElements, name)) e.blockBoundary();
}

void onEnd(void* context, const xmlChar* name) {
  Extract& e = of(context);
  if (among(htmlHiddenElements, name)) e.hidden = std::max(0, e.hidden - 1);
  if (named(name, rules::htmlPreformattedElement)) e.pre = std::max(0, e.pre - 1);
  if (e.hidden == 0 && among(htmlBlockElements, name)) e.blockBoundary();
}

void onCharacters(void* context, const xmlChar* chars, int length) {
  of(context).text({reinterpret_cast<const char*>(chars), static_cast<std::size_t>(length)});
}

void silently(void*, const char*, ...) {}

}  // namespace

std::string htmlText(std::string_view html) {
  htmlSAXHandler sax{};
  sax.startElement = onStart;
  sax.endElement = onEnd;
  sax.characters = onCharacters;
  sax.cdataBlock = onCharacters;
  sax.ignorableWhitespace = onCharacters;
  sax.warning = silently;
  sax.error = silently;
  Extract extract;
  htmlParserCtxtPtr parser =
      htmlCreatePushParserCtxt(&sax, &extract, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
  if (parser == nullptr) return {};
  htmlCtxtUseOptions(
      parser, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC);
  // Fed in pieces that an int can count.
  constexpr std::size_t piece = 1 << 20;
  while (!html.empty()) {
    std::size_t n = std::min(html.size(), piece);
    htmlParseChunk(parser, html.data(), static_cast<int>(n), 0);
    html.remove_prefix(n);
  }
  htmlParseChunk(parser, nullptr, 0, 1);
  htmlFreeParserCtxt(parser);
  return std::move(extract.out);
}

namespace {

// Is c the letter of the marker at index i, in either case?
bool markerLetter(unsigned char c, int i) {
  return (c | 0x20) == markerWord[static_cast<std::size_t>(i)];
}

// Bytes the parser may drop from between two letters of the text: libxml2
// drops a form feed as it drops the other controls.
bool mayBeDropped(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c >= 0x7f;
}

// Whether a tag may end at c: libxml2 ends one at a NUL as at a ">".
bool mayEndMarkup(unsigned char c) { return c == '>' || c == '\0'; }

bool startsMatch(unsigned char c, unsigned inMarkup) {
  return (c | 0x20) == markerWord[0] || c == '&' || (mayEndMarkup(c) && inMarkup != 0);
}

// The end of the character reference at html[at], as libxml2's HTML parser
// reads it: "&#" and decimal digits, or "&#x" and hex digits, up to the
// first character that is not one (a ";" there is part of the reference).
std::size_t referenceEnd(std::string_view html, std::size_t at) {
  std::size_t end = at + 2;
  bool hex = end < html.size() && (html[end] | 0x20) == 'x';
  if (hex) ++end;
  auto digit = [hex](char c) {
    auto byte = static_cast<unsigned char>(c);
    return hex ? std::isxdigit(byte) != 0 : std::isdigit(byte) != 0;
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
    if (c == '&' && at + 1 < html.size() && html[at + 1] == '#') {
      // Any one letter, or nothing at all: what went before may go on.
      at = referenceEnd(html, at) - 1;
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

}  // namespace dsig::mail
