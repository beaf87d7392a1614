#include "mail/mime/parser_bounds.h"

#include <algorithm>
#include <cstring>

namespace dsig::mail {

namespace {

bool isNameCharacter(unsigned char c) { return c > ' ' && c < 0x7f && c != ':'; }

// The name of the header that the line starts, or empty: a name, blanks and
// a colon; at colon the colon's place.
std::string_view headerName(std::string_view line, std::size_t& colon) {
  std::size_t end = 0;
  while (end < line.size() && isNameCharacter(static_cast<unsigned char>(line[end]))) ++end;
  if (end == 0) return {};
  std::size_t at = end;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (at == line.size() || line[at] != ':') return {};
  colon = at;
  return line.substr(0, end);
}

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string lowered(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
  return out;
}

// The headers whose values GMime reads as addresses, and a few more.
bool isAddressHeader(const std::string& name) {
  for (std::string_view word : {"from", "to", "cc", "bcc", "sender"}) {
    if (name == word || endsWith(name, std::string("-").append(word))) return true;
  }
  return false;
}

bool isParameterHeader(const std::string& name) {
  return name == "content-type" || name == "content-disposition";
}

bool isWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

bool isBlankLine(std::string_view line) { return line == "\n" || line == "\r\n" || line.empty(); }

// Whether a line is a header as mail software writes one: its colon is
// followed by a blank, or ends the line after a name of letters, digits,
// "-", "_" and ".". A line of a block holds no blank, so it is none.
bool writtenHeader(std::string_view line, std::string_view& name) {
  std::size_t colon = 0;
  name = headerName(line, colon);
  if (name.empty()) return false;
  std::size_t next = colon + 1;
  if (next < line.size() && (line[next] == ' ' || line[next] == '\t')) return true;
  bool ends = next == line.size() || line[next] == '\n' || line[next] == '\r';
  return ends && std::all_of(name.begin(), name.end(), isWordCharacter);
}

// How the mail's header lines read up to its first blank line. GMime takes
// every such line for a header and drops those that are none, so a text
// that begins with a line that looks like a header ("http://tulk.sig ..."
// is a header named "http"), or headers with the text straight after them,
// lose their lines.
struct HeaderSection {
  bool broken = false;                             // a line that is no header nor a continuation
  bool headerAfter = false;                        // and a header after that line
  bool mime = false;                               // a Content- header or MIME-Version
  std::size_t blankLine = std::string_view::npos;  // where the blank line starts
};

HeaderSection readHeaderSection(std::string_view mail) {
  HeaderSection section;
  bool first = true;
  std::size_t at = 0;
  while (at < mail.size()) {
    std::size_t end = mail.find('\n', at);
    end = end == std::string_view::npos ? mail.size() : end + 1;
    std::string_view line = mail.substr(at, end - at);
    if (isBlankLine(line)) {
      section.blankLine = at;
      return section;
    }
    at = end;
    std::string_view name;
    if (first) {
      std::size_t colon = 0;
      if (headerName(line, colon).empty()) return section;  // no header at all: GMime finds none
      first = false;
      writtenHeader(line, name);
    } else if (writtenHeader(line, name)) {
      section.headerAfter = section.headerAfter || section.broken;
    } else if (line[0] != ' ' && line[0] != '\t') {
      section.broken = true;
    }
    std::string lower = lowered(name);
    section.mime = section.mime || lower.rfind("content-", 0) == 0 || lower == "mime-version";
  }
  return section;
}

// A mail whose header lines end at one that is none, with no header after
// it, is plain text unless MIME headers and a blank line make its body a
// part of its own.
bool headersEndEarly(const HeaderSection& section) {
  if (!section.broken || section.headerAfter) return false;
  return section.blankLine == std::string_view::npos || !section.mime;
}

class Bounding {
 public:
  Bounding(std::string_view mail, std::string& edited, const ParserBounds& bounds)
      : mail_(mail), edited_(edited), bounds_(bounds) {}

  ParserInput run() {
    HeaderSection section = readHeaderSection(mail_);
    if (headersEndEarly(section)) {
      input_.text = mail_;
      input_.plainOnly = true;
      input_.warnings.emplace_back(
          "its headers end without a blank line: searched as plain text from its first line");
      return std::move(input_);
    }
    if (section.broken) input_.headerLines = mail_.substr(0, section.blankLine);
    std::size_t at = 0;
    while (at < mail_.size() && !input_.plainOnly) at = line(at);
    if (input_.plainOnly) {
      input_.text = mail_;
      return std::move(input_);
    }
    if (editing_) {
      edited_.append(mail_.substr(copied_));
      input_.text = edited_;
    } else {
      input_.text = mail_;
    }
    return std::move(input_);
  }

 private:
  std::size_t lineEnd(std::size_t at) const {
    const void* end = std::memchr(mail_.data() + at, '\n', mail_.size() - at);
    return end == nullptr
               ? mail_.size()
               : static_cast<std::size_t>(static_cast<const char*>(end) - mail_.data()) + 1;
  }

  // Takes the line at "at" and, for a header that is bounded, its
  // continuation lines; gives where the next line starts.
  std::size_t line(std::size_t at) {
    std::size_t end = lineEnd(at);
    std::string_view text = mail_.substr(at, end - at);
    if (text.size() >= 2 && text[0] == '-' && text[1] == '-' &&
        ++boundaries_ > bounds_.boundaryLines) {
      return tooMany("parts");
    }
    std::size_t colon = 0;
    std::string_view name = headerName(text, colon);
    if (name.empty()) return end;
    if (++headers_ > bounds_.headerLines) return tooMany("header lines");
    std::string lower = lowered(name);
    bool address = isAddressHeader(lower);
    if (!address && !isParameterHeader(lower)) return end;
    // The whole header: its continuation lines start with a blank.
    while (end < mail_.size() && (mail_[end] == ' ' || mail_[end] == '\t')) end = lineEnd(end);
    std::string_view value = mail_.substr(at + colon + 1, end - at - colon - 1);
    char mark = address ? ':' : ';';
    std::size_t most = address ? bounds_.groups : bounds_.parameters;
    std::size_t marks = static_cast<std::size_t>(std::count(value.begin(), value.end(), mark));
    if (marks <= most && end - at <= bounds_.headerLength) return end;
    if (address) {
      rename(at, std::string(name));
    } else {
      cut(at, colon, value, mark, most, end, std::string(name));
    }
    return end;
  }

  std::size_t tooMany(const char* what) {
    input_.plainOnly = true;
    input_.warnings.push_back(std::string("too many ") + what +
                              " to be read as mail: searched as plain text");
    return mail_.size();
  }

  void copyTo(std::size_t at) {
    if (!editing_) edited_.clear();
    editing_ = true;
    edited_.append(mail_.substr(copied_, at - copied_));
    copied_ = at;
  }

  // An address header that GMime would read with a recursion per group is
  // kept as a header of another name.
  void rename(std::size_t at, const std::string& name) {
    copyTo(at);
    edited_ += "X-Bounded-";
    input_.warnings.push_back("the " + name +
                              " header holds too many address groups or is too long: left out");
  }

  // A header of parameters keeps its first ones, up to the length bound.
  void cut(std::size_t at, std::size_t colon, std::string_view value, char mark, std::size_t most,
           std::size_t end, const std::string& name) {
    std::size_t keep = 0, seen = 0;
    while (keep < value.size() && keep + colon + 1 < bounds_.headerLength) {
      if (value[keep] == mark && ++seen > most) break;
      ++keep;
    }
    copyTo(at + colon + 1 + keep);
    edited_ += '\n';
    copied_ = end;
    input_.warnings.push_back("the " + name +
                              " header holds too many parameters or is too long: cut");
  }

  std::string_view mail_;
  std::string& edited_;
  const ParserBounds& bounds_;
  ParserInput input_;
  bool editing_ = false;
  std::size_t copied_ = 0;  // of mail_, into edited_
  std::size_t boundaries_ = 0, headers_ = 0;
};

}  // namespace

ParserInput boundForParser(std::string_view mail, std::string& edited, const ParserBounds& bounds) {
  return Bounding(mail, edited, bounds).run();
}

}  // namespace dsig::mail
