/*
 * Turns HTML into plain text without building a tree: libxml2's push parser calls the handlers
 * below as it meets tags and characters. They share one Extract, handed to them as the context,
 * which holds the text so far and how deep the parser is in hidden and preformatted elements.
 * Outside preformatted elements a run of blanks becomes at most one space, and block elements
 * start and end on lines of their own.
 */
#include "mail/text/html_text.h"

#include <glib.h>
#include <libxml/HTMLparser.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <tuple>
#include <utility>

#include "codec/mail_rules.h"
#include "codec/scan.h"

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
  // A blank is remembered, not written, until a word follows on the same line, so none is left at
  // a line's start or end. It outlasts a call: "a " and then "b" give "a b".
  bool pendingBlank = false;

  bool atLineStart() const { return out.empty() || out.back() == '\n'; }
  void lineBreak() {
    out += '\n';
    pendingBlank = false;
  }
  // Adds no second newline at a line's start, so nested or adjacent blocks leave no empty lines,
  // whereas each lineBreak adds one.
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
      // U+00A0 is the bytes C2 A0. Another character led by C2, such as C2 A9, is copied and the
      // search goes on behind its first byte.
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
  // Cells that hold a and b come out as "a b", not "ab"; a block boundary after this drops the
  // blank again.
  if (among(htmlCellElements, name)) e.pendingBlank = true;
  if (e.hidden == 0 && among(htmlBlockElements, name)) e.blockBoundary();
}

void onEnd(void* context, const xmlChar* name) {
  Extract& e = of(context);
  // Kept from going below 0: at -1, the next hidden element would only bring the depth to 0 and
  // its text would show.
  if (among(htmlHiddenElements, name)) e.hidden = std::max(0, e.hidden - 1);
  if (named(name, rules::htmlPreformattedElement)) e.pre = std::max(0, e.pre - 1);
  // Tested after the depth drops, so the end of an outermost hidden block still breaks the line.
  if (e.hidden == 0 && among(htmlBlockElements, name)) e.blockBoundary();
}

void onCharacters(void* context, const xmlChar* chars, int length) {
  of(context).text({reinterpret_cast<const char*>(chars), static_cast<std::size_t>(length)});
}

void silently(void*, const char*, ...) {}

// The document without its "</html>" tags. libxml2 ends the document there
// and drops what follows; a browser reads on and shows it, and mailing
// lists put their footers there.
std::string_view withoutEndOfDocument(std::string_view html, std::string& copy) {
  auto endTag = [&](std::size_t from) {
    for (std::size_t at = html.find("</", from); at != std::string_view::npos;
         at = html.find("</", at + 2)) {
      // 7 is the length of "</html>", the shortest match, so the bytes compared are within the
      // text.
      if (html.size() - at >= 7 && g_ascii_strncasecmp(html.data() + at + 2, "html", 4) == 0) {
        std::size_t end = at + 6;
        while (end < html.size() && isBlank(html[end])) ++end;
        // Gives the tag's start and the position past its '>': for "a</html>b" that is 1 and 8,
        // and the copy becomes "ab".
        if (end < html.size() && html[end] == '>') return std::pair{at, end + 1};
      }
    }
    return std::pair{std::string_view::npos, std::string_view::npos};
  };
  auto [at, end] = endTag(0);
  if (at == std::string_view::npos) return html;
  copy.clear();
  std::size_t copied = 0;
  for (; at != std::string_view::npos; std::tie(at, end) = endTag(end)) {
    copy.append(html.substr(copied, at - copied));
    copied = end;
  }
  copy.append(html.substr(copied));
  // The view points into copy, which the caller must keep as long as it uses the result.
  return copy;
}

}  // namespace

std::string htmlText(std::string_view html) {
  std::string copy;
  html = withoutEndOfDocument(html, copy);
  htmlSAXHandler sax{};
  sax.startElement = onStart;
  sax.endElement = onEnd;
  sax.characters = onCharacters;
  // CDATA and whitespace the parser deems ignorable take the same path as other text, so the
  // hidden depth applies to them and blanks between words are not lost.
  sax.cdataBlock = onCharacters;
  sax.ignorableWhitespace = onCharacters;
  sax.warning = silently;
  sax.error = silently;
  Extract extract;
  htmlParserCtxtPtr parser =
      htmlCreatePushParserCtxt(&sax, &extract, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8);
  if (parser == nullptr) return {};
  // The input must already be UTF-8: a charset that the document declares is ignored. Nothing is
  // fetched from the network.
  htmlCtxtUseOptions(
      parser, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC);
  // Fed in pieces that an int can count.
  constexpr std::size_t piece = 1 << 20;
  while (!html.empty()) {
    std::size_t n = std::min(html.size(), piece);
    htmlParseChunk(parser, html.data(), static_cast<int>(n), 0);
    html.remove_prefix(n);
  }
  // Ends the document, which makes the parser hand over what it still held back, so it comes
  // before the text is taken.
  htmlParseChunk(parser, nullptr, 0, 1);
  htmlFreeParserCtxt(parser);
  return std::move(extract.out);
}

}  // namespace dsig::mail
