#include "mail/run/report.h"

#include <glib.h>

#include "mail/text/escape.h"

namespace dsig::mail {

namespace {

std::string jsonOrNull(const std::optional<std::string>& value) {
  return value ? jsonString(*value) : "null";
}

std::string base64(const std::string& bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text = encoded;
  g_free(encoded);
  return text;
}

std::string jsonLine(const MailPlace& place, const MailHeaders& headers, const MailBlock& block) {
  std::string line = "{\"source\":" + jsonString(place.source);
  line += ",\"mail\":" + std::to_string(place.mail);
  line += ",\"message_id\":" + jsonOrNull(headers.messageId);
  line += ",\"from\":" + jsonOrNull(headers.from);
  line += ",\"date\":" + jsonOrNull(headers.date);
  line += ",\"subject\":" + jsonOrNull(headers.subject);
  line += ",\"part\":" + jsonString(block.part);
  line += ",\"content_type\":" + jsonString(block.contentType);
  line += ",\"line\":" + std::to_string(block.line);
  line += block.quoted ? ",\"quoted\":true" : ",\"quoted\":false";
  line += ",\"data\":\"" + base64(block.data) + "\"";
  line += ",\"text\":" + jsonString(firstLine(block.data));
  return line + "}\n";
}

// Made safe for a terminal, and with no "|" of its own, which separates the
// fields of a line: the first three "|" of a line are its separators.
std::string fieldText(std::string_view text) {
  std::string escaped = forTerminal(text), out;
  out.reserve(escaped.size());
  for (char c : escaped) {
    if (c == '|') {
      out += "\\x7c";
    } else {
      out += c;
    }
  }
  return out;
}

std::string field(const std::optional<std::string>& value) {
  return value && !value->empty() ? fieldText(*value) : "-";
}

std::string personLine(const MailPlace& place, const MailHeaders& headers, const MailBlock& block) {
  std::string line = fieldText(placeText(place)) + ": " + field(headers.from) + " | " +
                     field(headers.date) + " | " + field(headers.subject) + " | ";
  if (block.quoted) line += "(quoted) ";
  return line + forTerminal(firstLine(block.data)) + "\n";
}

}  // namespace

std::string formatBlocks(const MailPlace& place, const MailScan& scan, OutputMode mode) {
  std::string out;
  for (const MailBlock& block : scan.blocks) {
    if (block.refused) continue;
    switch (mode) {
      case OutputMode::lines:
        out += personLine(place, scan.headers, block);
        break;
      case OutputMode::json:
        out += jsonLine(place, scan.headers, block);
        break;
      case OutputMode::raw:
        out += block.data;
        break;
      case OutputMode::names:
      case OutputMode::namesWithout:
      case OutputMode::count:
        break;
    }
  }
  return out;
}

}  // namespace dsig::mail
