#include "mail/mime/mail_parse.h"

#include <algorithm>

#include "mail/mime/mail_scan.h"
#include "mail/mime/parser_bounds.h"
#include "mail/mime/parser_warnings.h"

namespace dsig::mail {

namespace {

// Where GLib's messages go while a mail is read: its warnings.
std::vector<std::string>* libraryMessages = nullptr;

void onLibraryMessage(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) == 0) return;
  if (libraryMessages == nullptr) return;
  std::string text =
      std::string(domain != nullptr ? domain : "GLib") + ": " + (message != nullptr ? message : "");
  if (std::find(libraryMessages->begin(), libraryMessages->end(), text) == libraryMessages->end()) {
    libraryMessages->push_back(std::move(text));
  }
}

const char* warningText(GMimeParserWarning code) {
  switch (code) {
    case GMIME_WARN_MALFORMED_MULTIPART:
      return "a multipart without parts (a broken boundary?)";
    case GMIME_WARN_TRUNCATED_MESSAGE:
      return "the mail ends early";
    case GMIME_WARN_MALFORMED_MESSAGE:
      return "malformed mail";
    case GMIME_CRIT_INVALID_HEADER_NAME:
      return "invalid header name";
    case GMIME_CRIT_CONFLICTING_HEADER:
      return "conflicting headers";
    case GMIME_CRIT_CONFLICTING_PARAMETER:
      return "conflicting header parameters";
    case GMIME_CRIT_MULTIPART_WITHOUT_BOUNDARY:
      return "a multipart without a boundary";
    case GMIME_CRIT_NESTING_OVERFLOW:
      return "parts nested too deep for the parser";
    case GMIME_WARN_PART_WITHOUT_CONTENT:
      return "a part whose headers end at a boundary";
    case GMIME_CRIT_PART_WITHOUT_HEADERS_OR_CONTENT:
      return "a part without headers or content";
    default:
      return nullptr;  // common and harmless: duplicated headers, 8-bit headers, ...
  }
}

// Each warning once: a mail may repeat one many times.
void onParserWarning(gint64, GMimeParserWarning code, const gchar* item, gpointer data) {
  const char* text = warningText(code);
  if (text == nullptr) return;
  std::string warning = text;
  if (item != nullptr && *item != '\0') warning.append(": ").append(item);
  auto& warnings = *static_cast<std::vector<std::string>*>(data);
  if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end()) {
    warnings.push_back(std::move(warning));
  }
}

// The leaf part whose content runs to the end of the text, if any.
GMimePart* partAtEnd(GMimeObject* object, gint64 end) {
  if (object == nullptr) return nullptr;
  if (GMIME_IS_MULTIPART(object)) {
    int count = g_mime_multipart_get_count(GMIME_MULTIPART(object));
    return count > 0 ? partAtEnd(g_mime_multipart_get_part(GMIME_MULTIPART(object), count - 1), end)
                     : nullptr;
  }
  if (GMIME_IS_MESSAGE_PART(object)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    return inner != nullptr ? partAtEnd(g_mime_message_get_mime_part(inner), end) : nullptr;
  }
  if (!GMIME_IS_PART(object)) return nullptr;
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
  GMimeStream* stream = content != nullptr ? g_mime_data_wrapper_get_stream(content) : nullptr;
  return stream != nullptr && stream->bound_end == end ? GMIME_PART(object) : nullptr;
}

// A mail read only up to the cap ends in the middle of a part, whose text
// then looks whole. The scan reads a part larger than the cap only up to
// it, and leaves out a block that may run on past its end: so the part
// gets more content after the cut, which decodes to more than the cap of
// text without a line end.
// cutContent: the part's content up to the cut, whose base64 the filler
// goes on without a break.
void setContent(GMimePart* part, GMimeStream* stream, GMimeContentEncoding encoding, bool cut,
                int64_t cap, std::string_view cutContent = {}) {
  Held<GMimeStream> joined;
  if (cut) {
    std::string filler;
    auto size = static_cast<std::size_t>(cap) + 1;
    if (encoding == GMIME_CONTENT_ENCODING_BASE64) {
      auto digits = std::count_if(cutContent.begin(), cutContent.end(), [](char c) {
        return g_ascii_isalnum(c) || c == '+' || c == '/';
      });
      filler.assign(static_cast<std::size_t>((4 - digits % 4) % 4), 'A');
      for (std::size_t i = 0; i < size; i += 3) filler += "eHh4";  // "xxx"
    } else {
      filler.assign(size, 'x');
    }
    joined.reset(g_mime_stream_cat_new());
    g_mime_stream_cat_add_source(GMIME_STREAM_CAT(joined.get()), stream);
    Held<GMimeStream> more(g_mime_stream_mem_new_with_buffer(filler.data(), filler.size()));
    g_mime_stream_cat_add_source(GMIME_STREAM_CAT(joined.get()), more.get());
    stream = joined.get();
  }
  Held<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream, encoding));
  g_mime_part_set_content(part, content.get());
  if (cut) markMailCut(part);
}

// A message's Content- headers are its body part's, not its own.
bool hasHeaders(GMimeMessage* message) {
  auto count = [](GMimeObject* object) {
    return object != nullptr ? g_mime_header_list_get_count(g_mime_object_get_header_list(object))
                             : 0;
  };
  return count(GMIME_OBJECT(message)) + count(g_mime_message_get_mime_part(message)) > 0;
}

}  // namespace

void warnOfLibraryMessages() { g_log_set_default_handler(onLibraryMessage, nullptr); }

CollectingLibraryMessages::CollectingLibraryMessages(std::vector<std::string>& warnings) {
  libraryMessages = &warnings;
}

CollectingLibraryMessages::~CollectingLibraryMessages() { libraryMessages = nullptr; }

MailParser::MailParser() : options_(g_mime_parser_options_new()) {}

MailParser::~MailParser() { g_mime_parser_options_free(options_); }

Held<GMimeMessage> MailParser::parse(std::string_view text, std::vector<std::string>& warnings) {
  setParserWarnings(options_, onParserWarning, &warnings);
  Held<GMimeMessage> message(g_mime_parser_construct_message(parserOver(text).get(), options_));
  setParserWarnings(options_, nullptr, nullptr);
  // A mail that begins with a blank line has no headers (RFC 5322): its
  // text is from the next line on.
  bool emptyHeaders = text.substr(0, 1) == "\n" || text.substr(0, 2) == "\r\n";
  if (message != nullptr && !hasHeaders(message.get()) && !emptyHeaders) message.reset();
  return message;
}

void markCutAtEnd(GMimeMessage* message, std::string_view text, int64_t cap) {
  auto end = static_cast<gint64>(text.size());
  GMimePart* part = partAtEnd(g_mime_message_get_mime_part(message), end);
  if (part == nullptr) return;
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  GMimeStream* stream = g_mime_data_wrapper_get_stream(content);
  auto start = static_cast<std::size_t>(std::clamp<gint64>(stream->bound_start, 0, end));
  setContent(part, stream, g_mime_data_wrapper_get_encoding(content), true, cap,
             text.substr(start));
}

Held<GMimeMessage> plainMessage(std::string_view text, bool cut, int64_t cap) {
  Held<GMimeMessage> message(g_mime_message_new(FALSE));
  Held<GMimePart> part(g_mime_part_new_with_type("text", "plain"));
  Held<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
  setContent(part.get(), stream.get(), GMIME_CONTENT_ENCODING_DEFAULT, cut, cap);
  g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(part.get()));
  return message;
}

}  // namespace dsig::mail
