/*
 * Turns the blocks of one scanned mail into text for standard output. formatBlocks() picks one
 * function by the output mode and calls it for each block that was not refused, and each call
 * appends to the same string. A check at compile time ties these functions to the table of modes,
 * so that a new mode cannot be added with the two in disagreement.
 */
#include "mail/run/report.h"

#include <glib.h>

#include "mail/text/escape.h"

namespace dsig::mail {

namespace {

std::string jsonOrNull(const std::optional<std::string>& value) {
  // A missing header becomes a bare null, which keeps it apart from an empty one, written as "".
  return value ? jsonString(*value) : "null";
}

std::string base64(const std::string& bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text = encoded;
  // GLib allocated the text, so it is copied and then released with g_free.
  g_free(encoded);
  return text;
}

void jsonLine(std::string& out, const MailPlace& place, const MailHeaders& headers,
              const MailBlock& block) {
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
  // Base64 uses no character that JSON must escape, so plain quotes are enough; the block's bytes
  // survive whole here, while "text" shows only the first line.
  line += ",\"data\":\"" + base64(block.data) + "\"";
  line += ",\"text\":" + jsonString(firstLine(block.data));
  out += line + "}\n";
}

// Made safe for a terminal, and with no "|" of its own, which separates the
// fields of a line: the first three "|" of a line are its separators.
std::string fieldText(std::string_view text) {
  // Escaped for the terminal first, so that the backslash put in below is not passed through that
  // escaping as well.
  std::string escaped = forTerminal(text), out;
  out.reserve(escaped.size());
  for (char c : escaped) {
    if (c == '|') {
      // "a|b" comes out as a\x7cb.
      out += "\\x7c";
    } else {
      out += c;
    }
  }
  return out;
}

std::string field(const std::optional<std::string>& value) {
  // A header that is missing and one that is empty look the same here, so a field is never blank.
  return value && !value->empty() ? fieldText(*value) : "-";
}

void personLine(std::string& out, const MailPlace& place, const MailHeaders& headers,
                const MailBlock& block) {
  std::string line = fieldText(placeText(place)) + ": " + field(headers.from) + " | " +
                     field(headers.date) + " | " + field(headers.subject) + " | ";
  if (block.quoted) line += "(quoted) ";
  // The block's text comes last, after the three separators, so a "|" within it can stay as it is.
  out += line + forTerminal(firstLine(block.data)) + "\n";
}

void rawBytes(std::string& out, const MailPlace&, const MailHeaders&, const MailBlock& block) {
  // Nothing is put between blocks, not even a newline, so the output is exactly their bytes one
  // after another.
  out += block.data;
}

// Each mode of a line a block has its format, one function behind one
// interface, which appends a block's text to out; those of a line a file
// have none.
using BlockFormat = void (*)(std::string& out, const MailPlace& place, const MailHeaders& headers,
                             const MailBlock& block);

constexpr BlockFormat formatOf(OutputMode mode) {
  switch (mode) {
    case OutputMode::lines:
      return personLine;
    case OutputMode::json:
      return jsonLine;
    case OutputMode::raw:
      return rawBytes;
    case OutputMode::names:
    case OutputMode::namesWithout:
    case OutputMode::count:
      break;
  }
  return nullptr;
}

constexpr bool aFormatForEachModeOfALineABlock() {
  for (const ModeTraits& traits : modeTraits) {
    // Fails for a mode of a line a block without a function, and equally for a mode of a line a
    // file that has one.
    if ((formatOf(traits.mode) == nullptr) != traits.perFile) return false;
  }
  return true;
}
static_assert(aFormatForEachModeOfALineABlock());

}  // namespace

std::string formatBlocks(const MailPlace& place, const MailScan& scan, OutputMode mode) {
  std::string out;
  BlockFormat format = formatOf(mode);
  // In a mode of a line a file the result is empty, as it is for a mail whose blocks were all
  // refused.
  if (format == nullptr) return out;
  for (const MailBlock& block : scan.blocks) {
    if (!block.refused) format(out, place, scan.headers, block);
  }
  return out;
}

}  // namespace dsig::mail
