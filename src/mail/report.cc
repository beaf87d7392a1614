/*
 * Builds the strings that are written for a mail, and writes none itself. formatBlocks goes
 * through the scan's blocks and, by the output mode, adds a line for people, a JSON object or the
 * bare bytes for each, or gives the mail's name once. Lines for people and diagnostics pass
 * through forTerminal and JSON strings through jsonString, while raw data is left as it is.
 */
#include "mail/report.h"

#include <glib.h>

#include "mail/escape.h"

namespace dsig::mail {

namespace {

std::string placeName(const MailPlace& place) {
  if (!place.inMbox) return place.source;
  return place.source + ":" + std::to_string(place.mail);
}

std::string jsonOrNull(const std::optional<std::string>& value) {
  // A missing header gives null and an empty one a string, so a program can tell the two apart.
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
  // The block's bytes need not be valid text, so they go in base64, whose alphabet needs no JSON
  // escapes; "text" carries just the first line.
  line += ",\"data\":\"" + base64(block.data) + "\"";
  line += ",\"text\":" + jsonString(firstLine(block.data));
  return line + "}\n";
}

// Missing and empty alike give "-", so that no column between the bars is blank.
std::string field(const std::optional<std::string>& value) {
  return value && !value->empty() ? forTerminal(*value) : "-";
}

std::string personLine(const MailPlace& place, const MailHeaders& headers, const MailBlock& block) {
  std::string line = forTerminal(place.source);
  if (place.inMbox) line += " #" + std::to_string(place.mail);
  line += ": " + field(headers.from) + " | " + field(headers.date) + " | " +
          field(headers.subject) + " | ";
  if (block.quoted) line += "(quoted) ";
  return line + forTerminal(firstLine(block.data)) + "\n";
}

}  // namespace

std::string formatBlocks(const MailPlace& place, const MailScan& scan, OutputMode mode) {
  std::string out;
  bool any = false;
  for (const MailBlock& block : scan.blocks) {
    // A refused block adds nothing in any mode and does not count for names either: a mail with
    // none but refused blocks gives an empty string.
    if (block.refused) continue;
    any = true;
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
        break;
    }
  }
  if (mode == OutputMode::names && any) out = forTerminal(placeName(place)) + "\n";
  return out;
}

std::string diagnosticLine(const std::string& text) {
  // File name and warning are escaped together, since a name can hold control characters too.
  return "drimblesig-mail: " + forTerminal(text) + "\n";
}

std::string formatWarnings(const MailPlace& place, const std::vector<std::string>& warnings) {
  std::string out;
  // The third mail of an mbox "in" gives "in: mail 3: ", a single message just "in: ".
  std::string where = place.inMbox ? place.source + ": mail " + std::to_string(place.mail) + ": "
                                   : place.source + ": ";
  for (const std::string& warning : warnings) out += diagnosticLine(where + warning);
  return out;
}

}  // namespace dsig::mail
