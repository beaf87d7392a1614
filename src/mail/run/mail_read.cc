/*
 * Turns a mail's raw bytes into the text to write and the counts to report. The pre-scan in read
 * lets a mail go without parsing; otherwise readWhole notes whether it was cut and passes the body
 * to scan, which parses it or falls back to one plain part, then searches and formats. The buffers
 * scratch_ and edited_ are shared by successive calls, so a reader handles one mail at a time.
 */
#include "mail/run/mail_read.h"

#include <algorithm>
#include <memory>

#include "mail/mime/mail_parse.h"
#include "mail/mime/parser_bounds.h"
#include "mail/mime/prescan.h"
#include "mail/run/diagnostics.h"
#include "mail/run/report.h"

namespace dsig::mail {

namespace {

std::string cutWarning(int64_t cap) {
  return "larger than " + sizeText(cap) + ", only its start read";
}

// A "From " line without a line feed leaves nothing, which scan then reports as an empty mail:
// "From a\nHi" gives "Hi", "From a" gives "".
std::string_view withoutFromLine(std::string_view raw) {
  std::size_t end = raw.find('\n');
  return end == std::string_view::npos ? std::string_view() : raw.substr(end + 1);
}

}  // namespace

MailReader::MailReader(const WorkerSettings& settings)
    : mode_(settings.scan.mode),
      limits_(settings.scan.limits),
      finder_(settings.scan.comment,
              settings.scan.allBlocks ? BlockRule::all : BlockRule::digitsOnly),
      cap_(settings.read.mailCap) {}

MailAnswer MailReader::read(const MailPlace& place, std::string_view raw, int64_t fullLength) {
  std::string_view body = place.inMbox ? withoutFromLine(raw) : raw;
  // Passing over a mail is right only when no block can lack the marker. An empty body goes on to
  // scan, which has a warning to give for it.
  if (finder_.everyBlockHoldsMarker() && !body.empty() && !mayHoldBlock(body, scratch_)) {
    MailAnswer reply;
    if (fullLength > static_cast<int64_t>(raw.size())) {
      reply.err = formatWarnings(place, {cutWarning(cap_)});
    }
    return reply;
  }
  return readWhole(place, raw, fullLength);
}

MailAnswer MailReader::readWhole(const MailPlace& place, std::string_view raw, int64_t fullLength) {
  std::vector<std::string> warnings;
  bool cut = fullLength > static_cast<int64_t>(raw.size());
  if (cut) warnings.push_back(cutWarning(cap_));
  return scan(place, place.inMbox ? withoutFromLine(raw) : raw, cut, std::move(warnings));
}

MailAnswer MailReader::scan(const MailPlace& place, std::string_view body, bool cut,
                            std::vector<std::string> warnings) {
  MailAnswer reply;
  CollectingLibraryMessages collecting(warnings);
  if (body.empty()) {
    warnings.emplace_back("no mail could be read");
    reply.err = formatWarnings(place, warnings);
    reply.emptyMail = place.inMbox;
    return reply;
  }
  if (beforeParse) beforeParse();
  ParserInput input = boundForParser(body, edited_);
  warnings.insert(warnings.end(), input.warnings.begin(), input.warnings.end());
  Held<GMimeMessage> message = input.plainOnly ? nullptr : parser_.parse(input.text, warnings);
  std::string_view headerLines = input.headerLines;
  if (message == nullptr) {
    // With plainOnly no parse was tried, so missing headers are not reported.
    if (!input.plainOnly) warnings.emplace_back("no mail headers, searched as plain text");
    message = plainMessage(body, cut, limits_.maxPartSize);
    headerLines = {};
  } else if (cut) {
    markCutAtEnd(message.get(), input.text, limits_.maxPartSize);
  }
  MailScan scan = scanMessage(message.get(), limits_, finder_, searched, headerLines);
  // Warnings gathered before the search go ahead of those it raised.
  scan.warnings.insert(scan.warnings.begin(), warnings.begin(), warnings.end());
  reply.out = formatBlocks(place, scan, mode_);
  reply.err = formatWarnings(place, scan.warnings);
  for (const MailBlock& block : scan.blocks) {
    // A refused block still reaches formatBlocks, but does not count as found.
    if (block.refused) continue;
    reply.found = true;
    ++reply.blocks;
  }
  return reply;
}

}  // namespace dsig::mail
