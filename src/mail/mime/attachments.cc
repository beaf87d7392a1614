#include "mail/mime/attachments.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace dsig::mail {

namespace {

constexpr std::size_t deepest = 32;  // nested multiparts followed

// One line of the text: where it starts, its bytes without the line end,
// and where the next one starts.
struct Line {
  std::size_t start = 0;
  std::string_view text;
  std::size_t next = 0;
};

Line lineAt(std::string_view mail, std::size_t at) {
  std::size_t end = mail.find('\n', at);
  std::size_t next = end == std::string_view::npos ? mail.size() : end + 1;
  if (end == std::string_view::npos) end = mail.size();
  std::string_view text = mail.substr(at, end - at);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return {at, text, next};
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A token's byte: no blank, control, 8-bit byte or one of ()<>@,;:\"/[]?=
bool tokenByte(char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte <= 32 || byte >= 127) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

struct Headers {
  std::size_t end = 0;  // after the blank line
  std::optional<std::string> contentType;
};

// The header block at at, when every line of it is plainly a header or a
// continuation, it ends with a blank line, and Content-Type is there at
// most once; its value unfolded.
std::optional<Headers> headersAt(std::string_view mail, std::size_t at) {
  Headers headers;
  bool inContentType = false, any = false;
  int contentTypes = 0;
  while (at < mail.size()) {
    Line line = lineAt(mail, at);
    at = line.next;
    if (line.text.empty()) {
      headers.end = at;
      if (contentTypes > 1) return std::nullopt;
      return headers;
    }
    if (line.text[0] == ' ' || line.text[0] == '\t') {
      if (!any) return std::nullopt;
      if (inContentType) headers.contentType->append(line.text);
      continue;
    }
    std::size_t colon = line.text.find(':');
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    std::string_view name = line.text.substr(0, colon);
    for (char c : name) {
      if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127) {
        return std::nullopt;
      }
    }
    any = true;
    inContentType = sameName(name, "content-type");
    if (inContentType) {
      ++contentTypes;
      headers.contentType = std::string(line.text.substr(colon + 1));
    }
  }
  return std::nullopt;  // the text ends inside the headers
}

struct MediaType {
  std::string type;  // lower case
  std::optional<std::string> boundary;
};

void skipBlanks(std::string_view& text) {
  while (!text.empty() && (text[0] == ' ' || text[0] == '\t')) text.remove_prefix(1);
}

std::optional<std::string_view> token(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && tokenByte(text[n])) ++n;
  if (n == 0) return std::nullopt;
  std::string_view taken = text.substr(0, n);
  text.remove_prefix(n);
  return taken;
}

// type/subtype and token or quoted parameters, nothing else: no comment,
// no escape, no encoded word, no continued or encoded parameter.
std::optional<MediaType> mediaType(std::string_view value) {
  if (value.find('(') != std::string_view::npos || value.find("=?") != std::string_view::npos ||
      value.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  MediaType media;
  skipBlanks(value);
  auto type = token(value);
  if (!type || value.empty() || value[0] != '/') return std::nullopt;
  value.remove_prefix(1);
  if (!token(value)) return std::nullopt;
  for (char c : *type) media.type += lower(c);
  for (;;) {
    skipBlanks(value);
    if (value.empty()) return media;
    if (value[0] != ';') return std::nullopt;
    value.remove_prefix(1);
    skipBlanks(value);
    if (value.empty()) return media;
    auto name = token(value);
    if (!name || name->find('*') != std::string_view::npos) return std::nullopt;
    skipBlanks(value);
    if (value.empty() || value[0] != '=') return std::nullopt;
    value.remove_prefix(1);
    skipBlanks(value);
    std::string_view parameter;
    if (!value.empty() && value[0] == '"') {
      std::size_t close = value.find('"', 1);
      if (close == std::string_view::npos) return std::nullopt;
      parameter = value.substr(1, close - 1);
      value.remove_prefix(close + 1);
    } else {
      auto bare = token(value);
      if (!bare) return std::nullopt;
      parameter = *bare;
    }
    if (sameName(*name, "boundary")) {
      if (media.boundary || parameter.empty()) return std::nullopt;
      media.boundary = std::string(parameter);
    }
  }
}

// What a part's headers make of its body.
enum class Body { kept, left, multipart, doubtful };

Body bodyOf(const Headers& headers, std::optional<std::string>& boundary) {
  if (!headers.contentType) return Body::kept;
  std::optional<MediaType> media = mediaType(*headers.contentType);
  // GMime reads what does not parse as application/octet-stream, and the
  // walk searches it as text.
  if (!media) return Body::kept;
  if (media->type == "multipart") {
    if (!media->boundary) return Body::doubtful;
    boundary = media->boundary;
    return Body::multipart;
  }
  if (media->type == "text" || media->type == "message") return Body::kept;
  return Body::left;
}

class Editor {
 public:
  explicit Editor(std::string_view mail) : mail_(mail) {}

  // False where the mail might be read another way than this one reads it.
  bool run() {
    auto top = headersAt(mail_, 0);
    if (!top) return false;
    std::optional<std::string> boundary;
    if (bodyOf(*top, boundary) != Body::multipart) return true;
    boundaries_.push_back(*boundary);
    for (std::size_t at = top->end; at < mail_.size() && !boundaries_.empty();) {
      Line line = lineAt(mail_, at);
      at = line.next;
      auto found = boundaryOf(line.text);
      if (!found) return false;
      if (found->first < 0) continue;
      if (leftFrom_) {
        cuts_.emplace_back(*leftFrom_, line.start);
        leftFrom_.reset();
      }
      boundaries_.resize(static_cast<std::size_t>(found->first) + 1);
      if (found->second) {
        boundaries_.pop_back();
        continue;
      }
      if (!partAt(at)) return false;
    }
    if (leftFrom_ && *leftFrom_ < mail_.size()) cuts_.emplace_back(*leftFrom_, mail_.size());
    return true;
  }

  std::string_view result(std::string& edited) const {
    if (cuts_.empty()) return mail_;
    edited.clear();
    std::size_t from = 0;
    for (auto [start, end] : cuts_) {
      edited.append(mail_.substr(from, start - from));
      from = end;
    }
    edited.append(mail_.substr(from));
    return edited;
  }

 private:
  // The boundary a line is, innermost first: its place on the stack (-1
  // for none) and whether it closes its multipart; nothing where the line
  // begins like one and goes on otherwise.
  std::optional<std::pair<int, bool>> boundaryOf(std::string_view line) const {
    if (line.size() < 2 || line[0] != '-' || line[1] != '-') return std::pair{-1, false};
    for (std::size_t i = boundaries_.size(); i-- > 0;) {
      const std::string& boundary = boundaries_[i];
      if (line.substr(2, boundary.size()) != boundary) continue;
      std::string_view rest = line.substr(2 + boundary.size());
      if (rest.empty()) return std::pair{static_cast<int>(i), false};
      if (rest == "--") return std::pair{static_cast<int>(i), true};
      return std::nullopt;
    }
    return std::pair{-1, false};
  }

  // A part that starts at at, after its boundary.
  bool partAt(std::size_t& at) {
    auto headers = headersAt(mail_, at);
    if (!headers) return false;
    at = headers->end;
    std::optional<std::string> boundary;
    switch (bodyOf(*headers, boundary)) {
      case Body::kept:
        return true;
      case Body::left:
        leftFrom_ = headers->end;
        return true;
      case Body::multipart:
        boundaries_.push_back(*boundary);
        return boundaries_.size() <= deepest;
      case Body::doubtful:
        return false;
    }
    return false;
  }

  std::string_view mail_;
  std::vector<std::string> boundaries_;
  std::vector<std::pair<std::size_t, std::size_t>> cuts_;
  std::optional<std::size_t> leftFrom_;
};

}  // namespace

std::string_view withoutAttachmentBodies(std::string_view mail, std::string& edited) {
  Editor editor(mail);
  if (!editor.run()) return mail;
  return editor.result(edited);
}

}  // namespace dsig::mail
