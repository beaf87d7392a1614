#pragma once

// Random mails that hide a block, or only pieces of its first line, in every
// way the mail program's scan undoes: transfer encodings, charsets by many
// spellings, format=flowed with DelSp, HTML markup and references, carriage
// returns; and, where asked, headers of random syntax as GMime reads them:
// names and parameters in any case, folds (LF or CR LF, blank or tab) where
// blanks may stand, comments, quoted and unquoted values. For the pre-scan's
// differential in the test suite, the fuzz target and the fault checks.
// Needs GLib (GMime's); free of GoogleTest.

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace support {

// A block of two lines that holds "\" and "~", the bytes Shift_JIS reads
// as other characters.
inline const std::string& hiddenBlock() {
  static const std::string block =
      "http://tulk.sig 9!y~31q9+l\"\\G(2821CM,P^7]rI/!gw|gz*Akk#Cjh(a\n"
      ">p1DMz[)J/|*FMtPznfqy%PPZ({!Ook)ASZ+Q!-`od;T5s}Gom<ja}wI22Y}\n";
  return block;
}

// The charsets by the spellings that real mail and the registry give them.
inline const std::vector<std::string>& charsetSpellings() {
  static const std::vector<std::string> names = {
      "us-ascii",     "utf-8",
      "UTF-8",        "utf8",
      "utf-16",       "UTF-16LE",
      "utf-16be",     "utf-32",
      "ucs-2",        "iso-10646-ucs-2",
      "10646-1:1993", "utf-7",
      "UTF-7",        "unicode-1-1-utf-7",
      "ibm037",       "cp037",
      "ebcdic-cp-us", "ebcdic-cp-be",
      "IBM500",       "cp1047",
      "latin-1",      "iso-8859-1",
      "ISO-8859-15",  "windows-1252",
      "koi8-r",       "shift_jis",
      "Shift-JIS",    "sjis",
      "windows-31j",  "cp932",
      "euc-jp",       "iso-2022-jp",
      "gb18030",      "big5",
      "hz-gb-2312",   "x-unknown",
      "x-klingon",
  };
  return names;
}

class MailMaker {
 public:
  // next: a random number; randomSyntax: headers of random syntax;
  // base64Only: every part plain text or HTML in base64, in ASCII, padded
  // at its end or after every line.
  MailMaker(std::function<uint32_t()> next, bool randomSyntax, bool base64Only = false)
      : next_(std::move(next)), randomSyntax_(randomSyntax), base64Only_(base64Only) {}

  std::string mail() {
    crLf_ = randomSyntax_ && roll(3) == 0;
    std::string text = pick({"", "", "X-Mailer: test\n"}) + "From: a@example.org\n";
    std::string out;
    switch (roll(5)) {
      case 0:
        out = text + leafPart();
        break;
      case 1: {
        std::string b = boundary();
        out = text + header("Content-Type", "multipart/alternative", {{"boundary", b}}) + "\n--" +
              b + "\n" + leafPart() + "\n--" + b + "\n" + leafPart("html") + "\n--" + b + "--\n";
        break;
      }
      case 2: {
        std::string b = boundary();
        out = text + header("Content-Type", "multipart/mixed", {{"boundary", b}}) + "\n--" + b +
              "\n" + leafPart() + "\n--" + b + "\n" + header("Content-Type", "message/rfc822") +
              "\nSubject: inner\n" + leafPart() + "\n--" + b + "--\n";
        break;
      }
      case 3:
        return std::string("\n").append(content());  // no header at all
      default:
        out = text + leafPart("html");
    }
    return crLf_ ? withCrLf(out) : out;
  }

 private:
  uint32_t roll(uint32_t n) { return next_() % n; }

  std::string pick(std::initializer_list<const char*> choices) {
    auto it = choices.begin();
    std::advance(it, roll(static_cast<uint32_t>(choices.size())));
    return *it;
  }

  std::string boundary() { return pick({"b", "=_b", "next=part"}); }

  // The block's text, or pieces of its first line, among prose.
  std::string content() {
    const std::string& block = hiddenBlock();
    std::string text = "Hello,\nsee you at noon.\n";
    switch (roll(4)) {
      case 0:
        return text + block;
      case 1:
        return text + "http://tu lk.sig and tulk\n";
      case 2:
        return text + block.substr(0, block.find('\n') + 1);
      default:
        return text + "-- \nBob\n";
    }
  }

  // A name in the case real mail gives it, or in any case.
  std::string anyCase(std::string name) {
    if (!randomSyntax_) return name;
    switch (roll(4)) {
      case 0:
        for (char& c : name) c = g_ascii_tolower(c);
        break;
      case 1:
        for (char& c : name) c = g_ascii_toupper(c);
        break;
      case 2:
        for (char& c : name) c = roll(2) == 0 ? g_ascii_tolower(c) : g_ascii_toupper(c);
        break;
      default:
        break;
    }
    return name;
  }

  // Where blanks may stand: nothing or a blank, or at random a fold, a
  // comment, both.
  std::string gap(bool needed = false) {
    if (!randomSyntax_) return needed ? " " : "";
    switch (roll(6)) {
      case 0:
        return needed ? " " : "";
      case 1:
        return std::string(roll(2) == 0 ? "\n" : "\r\n") + (roll(2) == 0 ? " " : "\t");
      case 2:
        return " (a comment) ";
      case 3:
        return "\n\t(a (nested) comment)\n ";
      default:
        return " ";
    }
  }

  std::string value(const std::string& v) {
    bool token = v.find_first_of(":=/?()<>@,;\\\"[] ") == std::string::npos;
    if (!token || (randomSyntax_ && roll(2) == 0)) return "\"" + v + "\"";
    return v;
  }

  // A header line with its parameters, of random syntax where asked.
  std::string header(const std::string& name, const std::string& type,
                     const std::vector<std::pair<std::string, std::string>>& parameters = {}) {
    std::string line = anyCase(name) + ":" + gap(true) + anyCase(type);
    for (const auto& [parameter, v] : parameters) {
      line += gap() + ";" + gap(true) + anyCase(parameter) + gap() + "=" + gap() + value(v);
    }
    return line + gap() + "\n";
  }

  std::string leafPart(const std::string& subtype = "plain") {
    if (base64Only_) return plainBase64Part();
    std::string text = content();
    bool html = subtype == "html";
    if (html) text = htmlOf(text);
    std::vector<std::pair<std::string, std::string>> parameters;
    const std::vector<std::string>& names = charsetSpellings();
    std::string charset = roll(5) == 0 ? "" : names[roll(static_cast<uint32_t>(names.size()))];
    if (!charset.empty()) {
      parameters.emplace_back("charset", charset);
      text = converted(text, charset);
    }
    if (!html && roll(4) == 0) {
      parameters.emplace_back("format", "flowed");
      parameters.emplace_back("DelSp", "yes");
      text = flowedWithDelSp(text);
    }
    std::string encoding = pick({"7bit", "8bit", "quoted-printable", "base64", "binary"});
    if (encoding == "quoted-printable") text = quotedPrintable(text);
    if (encoding == "base64") text = base64(text);
    if (roll(5) == 0) text = withCarriageReturns(text);
    return header("Content-Type", "text/" + subtype, parameters) +
           header("Content-Transfer-Encoding", encoding) + "\n" + text;
  }

  std::string plainBase64Part() {
    std::vector<std::pair<std::string, std::string>> parameters;
    std::string charset = pick({"", "us-ascii", "utf-8"});
    if (!charset.empty()) parameters.emplace_back("charset", charset);
    bool html = roll(2) == 0;
    std::string text = html ? htmlOf(content()) : content(), encoded;
    if (roll(2) == 0) {
      encoded = base64(text);
    } else {
      for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
        encoded += base64(text.substr(at, end - at));
        at = end;
      }
    }
    if (roll(5) == 0) encoded = withCarriageReturns(encoded);
    return header("Content-Type", html ? "text/html" : "text/plain", parameters) +
           header("Content-Transfer-Encoding", "base64") + "\n" + encoded;
  }

  static std::string converted(const std::string& text, const std::string& charset) {
    gsize written = 0;
    gchar* out = g_convert(text.data(), static_cast<gssize>(text.size()), charset.c_str(), "UTF-8",
                           nullptr, &written, nullptr);
    if (out == nullptr) return text;
    std::string result(out, written);
    g_free(out);
    return result;
  }

  // Each letter of the marker word a reference or behind markup, at random.
  std::string htmlOf(const std::string& text) {
    std::string out = "<html><body><p>";
    for (char c : text) {
      bool marker = std::string("tulkTULK").find(c) != std::string::npos;
      uint32_t r = roll(8);
      if (c == '<') {
        out += "&lt;";
      } else if (c == '&') {
        out += "&amp;";
      } else if (c == '\n') {
        out += "<br>\n";
      } else if (marker && r == 0) {
        out += "&#" + std::to_string(static_cast<int>(c)) + ";";
      } else if (marker && r == 1) {
        out += "<span></span>" + std::string(1, c);
      } else if (marker && r == 2) {
        out += std::string(1, c) + "<!-- x -->";
      } else if (marker && r == 3) {
        out += "&#" + std::to_string(static_cast<int>(c));  // no ";": the next letter ends it
      } else {
        out += c;
      }
    }
    return out + "</p></body></html>\n";
  }

  // Soft breaks at random, and every letter of the marker escaped at random.
  std::string quotedPrintable(const std::string& text) {
    std::string out;
    int column = 0;
    for (unsigned char c : text) {
      bool escape =
          c == '=' || c >= 0x7f || (c < ' ' && c != '\n') ||
          (std::string("tulk").find(static_cast<char>(c)) != std::string::npos && roll(3) == 0);
      if (roll(7) == 0 || column > 70) {
        out += roll(2) == 0 ? "=\n" : "=\r\n";
        column = 0;
      }
      if (c == '\n') {
        out += '\n';
        column = 0;
      } else if (escape) {
        char hex[4];
        std::snprintf(hex, sizeof hex, roll(2) == 0 ? "=%02X" : "=%02x", c);
        out += hex;
        column += 3;
      } else {
        out += static_cast<char>(c);
        ++column;
      }
    }
    return out;
  }

  static std::string base64(const std::string& text) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size());
    std::string out;
    for (std::size_t i = 0; encoded[i] != '\0'; ++i) {
      out += encoded[i];
      if (i % 76 == 75) out += '\n';
    }
    g_free(encoded);
    return out + "\n";
  }

  // Lines broken after a blank, which DelSp joins without it.
  std::string flowedWithDelSp(const std::string& text) {
    std::string out;
    for (char c : text) {
      out += c;
      if (c != '\n' && roll(6) == 0) out += " \n";
    }
    return out;
  }

  std::string withCarriageReturns(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (roll(5) == 0) out += '\r';
      out += c;
    }
    return out;
  }

  // Every line end a CR LF, as a mail stored with them.
  static std::string withCrLf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
      out += text[i];
    }
    return out;
  }

  std::function<uint32_t()> next_;
  bool randomSyntax_;
  bool base64Only_;
  bool crLf_ = false;
};

}  // namespace support
