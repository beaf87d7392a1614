#include "mail/mime/mail_scan.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "base/text_lines.h"
#include "codec/flowed.h"
#include "codec/mail_rules.h"
#include "codec/prescan.h"
#include "codec/quoted.h"
#include "mail/text/held.h"
#include "mail/text/html_text.h"
#include "mail/text/part_text.h"

namespace dsig::mail {

namespace {

constexpr const char* mailCutKey = "drimblesig-mail-cut";

bool mailCut(GMimePart* part) { return g_object_get_data(G_OBJECT(part), mailCutKey) != nullptr; }

std::optional<std::string> optionalText(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

std::string takeString(char* text) {
  std::string copy = text != nullptr ? text : "";
  g_free(text);
  return copy;
}

// Whether text is only blanks and comments.
bool onlyBlanksAndComments(std::string_view text) {
  int depth = 0;
  for (char c : text) {
    if (c == '(') {
      ++depth;
    } else if (c == ')' && depth > 0) {
      --depth;
    } else if (depth == 0 && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      return false;
    }
  }
  return true;
}

// The identifier that GMime reads from the field where the field is that
// identifier between "<" and ">", blanks and comments around; else the
// field's value as it stands (trimmed), of which GMime would give a piece.
std::optional<std::string> messageIdOf(GMimeMessage* message) {
  const char* id = g_mime_message_get_message_id(message);
  const char* field = g_mime_object_get_header(GMIME_OBJECT(message), "Message-ID");
  if (id == nullptr || field == nullptr) return optionalText(id);
  std::string_view value = field;
  std::string bracketed = std::string("<").append(id).append(">");
  std::size_t at = value.find(bracketed);
  if (at != std::string_view::npos && onlyBlanksAndComments(value.substr(0, at)) &&
      onlyBlanksAndComments(value.substr(at + bracketed.size()))) {
    return std::string(id);
  }
  std::size_t start = value.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return std::string(id);
  std::size_t end = value.find_last_not_of(" \t\r\n");
  return std::string(value.substr(start, end - start + 1));
}

// Whether the content type is the "type/subtype" given, in any case.
bool isType(GMimeContentType* type, std::string_view name) {
  std::size_t slash = name.find('/');
  std::string media(name.substr(0, slash));
  std::string subtype(name.substr(slash + 1));
  return g_mime_content_type_is_type(type, media.c_str(), subtype.c_str()) != FALSE;
}

MailHeaders headersOf(GMimeMessage* message) {
  MailHeaders headers;
  GMimeObject* object = GMIME_OBJECT(message);
  headers.messageId = messageIdOf(message);
  headers.subject = optionalText(g_mime_message_get_subject(message));
  headers.date = optionalText(g_mime_object_get_header(object, "Date"));
  // The first author and how many more: every line of a block repeats
  // the field, and a mail may have thousands of From lines.
  if (const char* from = g_mime_object_get_header(object, "From")) {
    InternetAddressList* list = g_mime_message_get_from(message);
    int count = list != nullptr ? internet_address_list_length(list) : 0;
    std::string first = count > 0 ? takeString(internet_address_to_string(
                                        internet_address_list_get_address(list, 0), nullptr, FALSE))
                                  : "";
    if (first.empty()) first = from;
    if (count > 1) first += " and " + std::to_string(count - 1) + " more";
    headers.from = first;
  }
  return headers;
}

class PartWalk {
 public:
  PartWalk(const ScanLimits& limits, BlockFinder& finder, const TextSearched& searched,
           MailScan& scan)
      : limits_(limits), finder_(finder), searched_(searched), scan_(scan) {}

  void body(GMimeObject* object, const std::string& prefix, int depth) {
    if (object == nullptr) return;
    if (GMIME_IS_MULTIPART(object)) return multipart(GMIME_MULTIPART(object), prefix, depth);
    part(object, join(prefix, 1), depth);
  }

  // Lines among the headers that GMime dropped, as plain text of part 0.
  void headerLines(std::string_view text) {
    if (!text.empty()) search("0", "text/plain", false, 0, text);
  }

 private:
  static std::string join(const std::string& prefix, int index) {
    return prefix.empty() ? std::to_string(index) : prefix + "." + std::to_string(index);
  }

  bool tooDeep(int depth) {
    if (depth <= limits_.maxDepth) return false;
    if (!deepWarned_) {
      scan_.warnings.push_back("parts nested deeper than " + std::to_string(limits_.maxDepth) +
                               (limits_.maxDepth == 1 ? " level" : " levels") + " not searched");
      deepWarned_ = true;
    }
    return true;
  }

  void multipart(GMimeMultipart* multipart, const std::string& prefix, int depth) {
    if (tooDeep(depth)) return;
    std::size_t first = scan_.blocks.size();
    int count = g_mime_multipart_get_count(multipart);
    if (count == 0) return recover(multipart, prefix, depth);
    for (int i = 0; i < count; ++i) {
      part(g_mime_multipart_get_part(multipart, i), join(prefix, i + 1), depth + 1);
    }
    GMimeContentType* type = g_mime_object_get_content_type(GMIME_OBJECT(multipart));
    if (type != nullptr && isType(type, rules::alternativeType)) {
      dropHtmlRepeats(first);
    }
  }

  // In an alternative, a block of an HTML part that a plain part holds too
  // is the same block shown twice.
  void dropHtmlRepeats(std::size_t first) {
    auto& blocks = scan_.blocks;
    auto isHtml = [](const MailBlock& b) { return b.contentType == rules::htmlType; };
    std::vector<std::string> plain;
    for (std::size_t i = first; i < blocks.size(); ++i) {
      if (!isHtml(blocks[i])) plain.push_back(blocks[i].data);
    }
    auto repeated = [&](const MailBlock& b) {
      return isHtml(b) && !b.refused &&
             std::find(plain.begin(), plain.end(), b.data) != plain.end();
    };
    blocks.erase(
        std::remove_if(blocks.begin() + static_cast<std::ptrdiff_t>(first), blocks.end(), repeated),
        blocks.end());
  }

  // A multipart whose boundary never comes leaves its whole text in the
  // prologue. Where a boundary line stands in it, the parts are read again
  // with that boundary; else the prologue is searched as plain text.
  void recover(GMimeMultipart* multipart, const std::string& prefix, int depth) {
    const char* prologue = g_mime_multipart_get_prologue(multipart);
    if (prologue == nullptr || *prologue == '\0') return;
    std::string path = prefix.empty() ? "1" : prefix;
    std::string boundary = boundaryIn(prologue);
    if (!boundary.empty()) {
      std::string entity =
          "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\n\n" + prologue;
      Held<GMimeObject> object(g_mime_parser_construct_part(parserOver(entity).get(), nullptr));
      if (object != nullptr && GMIME_IS_MULTIPART(object.get()) &&
          g_mime_multipart_get_count(GMIME_MULTIPART(object.get())) > 0) {
        warn(path, "read again with the boundary \"" + boundary + "\" that its text holds");
        this->multipart(GMIME_MULTIPART(object.get()), prefix, depth + 1);
        return;
      }
    }
    warn(path, "a multipart without parts, its text searched as plain text");
    search(path, "text/plain", false, 0, prologue);
  }

  // The first line of the text that looks like a boundary: "--" and a
  // token without blanks, and after it a part's first header or the blank
  // line that ends none, so that a line of a block that starts with "--" is
  // not taken for one.
  static std::string boundaryIn(std::string_view text) {
    std::string_view candidate;
    while (!text.empty()) {
      std::string_view line = takeLine(text);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
      if (!candidate.empty() &&
          (line.empty() ||
           (line.size() >= 8 && g_ascii_strncasecmp(line.data(), "content-", 8) == 0))) {
        return std::string(candidate.substr(2));
      }
      bool looks = line.size() > 2 && line.substr(0, 2) == "--" &&
                   line.find_first_of(" \t\"") == std::string_view::npos;
      candidate = looks ? line : std::string_view();
    }
    return {};
  }

  // GMime reads a Content-Type it cannot parse as application/octet-stream;
  // mail readers read it as text/plain, which is the default.
  static bool invalidType(GMimeObject* object) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    const char* header = g_mime_object_get_header(object, "Content-Type");
    if (type == nullptr || header == nullptr ||
        !g_mime_content_type_is_type(type, "application", "octet-stream")) {
      return false;
    }
    while (*header == ' ' || *header == '\t') ++header;
    return g_ascii_strncasecmp(header, "application/octet-stream", 24) != 0;
  }

  void part(GMimeObject* object, const std::string& path, int depth) {
    if (object == nullptr || tooDeep(depth)) return;
    if (GMIME_IS_MULTIPART(object)) return multipart(GMIME_MULTIPART(object), path, depth);
    if (GMIME_IS_MESSAGE_PART(object)) {
      GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
      if (inner != nullptr) body(g_mime_message_get_mime_part(inner), path, depth + 1);
      return;
    }
    if (GMIME_IS_PART(object)) leaf(GMIME_PART(object), path, invalidType(object));
  }

  void warn(const std::string& path, const std::string& text) {
    scan_.warnings.push_back("part " + path + ": " + text);
  }

  void leaf(GMimePart* part, const std::string& path, bool invalidType) {
    GMimeContentType* type = g_mime_object_get_content_type(GMIME_OBJECT(part));
    const std::string searched(rules::searchedMediaType);
    const char* media =
        type != nullptr ? g_mime_content_type_get_media_type(type) : searched.c_str();
    if (invalidType) {
      warn(path, "its Content-Type is invalid, searched as text/plain");
    } else if (media == nullptr || g_ascii_strcasecmp(media, searched.c_str()) != 0) {
      return;
    }
    const char* subtype = invalidType ? nullptr : g_mime_content_type_get_media_subtype(type);
    std::string contentType = searched + "/" + std::string(subtype != nullptr ? subtype : "plain");
    for (char& c : contentType) c = g_ascii_tolower(c);
    bool html = contentType == rules::htmlType;

    PartText read = readPartText(part, limits_.maxPartSize, html);
    for (const std::string& w : read.warnings) warn(path, w);
    std::string& text = read.text;
    int64_t nextLine = 0;
    if (read.cut) {
      std::size_t lastEnd = text.rfind('\n');
      std::size_t kept = lastEnd == std::string::npos ? 0 : lastEnd + 1;
      nextLine = knownLength(std::string_view(text).substr(kept), mailCut(part));
      text.resize(kept);
      warn(path, "larger than " + sizeText(limits_.maxPartSize) +
                     " after decoding, only its start searched");
    }
    if (html) {
      // The parse is most of the work of an HTML part, and leaves nothing
      // to find where no text it could make holds the marker.
      bool parse = !finder_.everyBlockHoldsMarker() || htmlMayHoldMarker(text);
      text = parse ? htmlText(text) : std::string();
    } else if (!invalidType && flowed(type)) {
      const char* delSp = g_mime_content_type_get_parameter(type, "delsp");
      text = unflowed(text, delSp != nullptr && g_ascii_strcasecmp(delSp, "yes") == 0);
    }
    search(path, contentType, read.cut, nextLine, text);
  }

  static bool flowed(GMimeContentType* type) {
    const char* format = g_mime_content_type_get_parameter(type, "format");
    return isType(type, rules::flowedType) && format != nullptr &&
           g_ascii_strcasecmp(format, "flowed") == 0;
  }

  // The length, as the lines are read, that the line cut at the cap has at
  // least. Where the mail itself was cut, its part goes on with a filler of
  // "x" (after up to three bytes of base64 that the filler's first digits
  // end): none of that is the line's.
  static int64_t knownLength(std::string_view tail, bool mailCut) {
    auto length = static_cast<int64_t>(
        tail.size() - static_cast<std::size_t>(std::count(tail.begin(), tail.end(), '\r')));
    if (!mailCut) return length;
    std::size_t filler = tail.size() - std::min(tail.size(), tail.find_last_not_of('x') + 1);
    return std::max<int64_t>(0, length - static_cast<int64_t>(filler) - 3);
  }

  // A block whose last line ends the text kept is whole where the line
  // after it, cut at the cap, is longer than a line of the block: it ends
  // the block.
  static bool endsBeforeTheCut(const FoundBlock& found, int64_t nextLine) {
    auto width = static_cast<int64_t>(found.firstLine.size());
    return width < static_cast<int64_t>(boundedCapacity) && nextLine > width;
  }

  // Searches the text of a part, and its quoted runs where asked; cut: the
  // text is the start of the part alone, so that a block at its end may
  // have been cut short, and nextLine the least length of the line after
  // the text kept.
  void search(const std::string& path, const std::string& contentType, bool cut, int64_t nextLine,
              std::string_view text) {
    auto decode = [&](std::string_view searched,
                      const std::function<void(const FoundBlock&)>& found) {
      if (searched_) searched_(searched);
      finder_.find(searched, found);
    };
    // The part in one reference, so that std::function keeps the taker
    // without taking memory for it.
    struct Part {
      const std::string& path;
      bool cut;
      int64_t nextLine;
    } part{path, cut, nextLine};
    auto take = [this, &part](const FoundBlock& found, const BlockPlace& place) {
      if (part.cut && place.endsWithText &&
          (place.quoted || !endsBeforeTheCut(found, part.nextLine))) {
        warn(part.path, "the block at line " + std::to_string(place.line) +
                            " may run past the size searched and is left out");
        return false;
      }
      if (found.refusedSize > 0) {
        warn(part.path,
             "the block at line " + std::to_string(place.line) + " is too large for memory");
      }
      return true;
    };
    int quoteDepth = limits_.quoted ? limits_.maxDepth : 0;
    bool deeper = false;
    for (TextBlock& block :
         findBlocksQuotedToo(text, finder_.comment(), quoteDepth, decode, take, &deeper)) {
      scan_.blocks.push_back(
          {path, contentType, block.line, block.quoted, block.refused, std::move(block.bytes)});
    }
    if (deeper) {
      warn(path, "lines quoted deeper than " + std::to_string(limits_.maxDepth) +
                     (limits_.maxDepth == 1 ? " level" : " levels") + " not searched");
    }
  }

  const ScanLimits& limits_;
  BlockFinder& finder_;
  const TextSearched& searched_;
  MailScan& scan_;
  bool deepWarned_ = false;
};

}  // namespace

std::string sizeText(int64_t bytes) {
  if (bytes % (int64_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes % (int64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

void markMailCut(GMimePart* part) {
  g_object_set_data(G_OBJECT(part), mailCutKey, GINT_TO_POINTER(1));
}

MailScan scanMessage(GMimeMessage* message, const ScanLimits& limits, BlockFinder& finder,
                     const TextSearched& searched, std::string_view headerLines) {
  MailScan scan;
  PartWalk walk(limits, finder, searched, scan);
  walk.headerLines(headerLines);
  walk.body(g_mime_message_get_mime_part(message), "", 1);
  // Only a mail with a block is shown with its headers; formatting an
  // address list is no small part of a mail's work.
  if (!scan.blocks.empty()) scan.headers = headersOf(message);
  return scan;
}

}  // namespace dsig::mail
