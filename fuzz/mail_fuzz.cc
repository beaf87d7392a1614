// The mail path over arbitrary input: opened as a file is (gzip, mbox or
// one message), parsed by GMime, each text part decoded and searched. The
// first byte chooses --quoted, a small part cap and a small nesting depth;
// the rest is the file. Every text searched must give exactly the blocks of
// the reference decoder, and what is written of them must be valid UTF-8
// for JSON and hold no control character for a terminal. Read as HTML, the
// file must hold the marker only where the test that spares the parse says
// it may.

#include <libxml/parser.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "codec/scan.h"
#include "mail/blocks.h"
#include "mail/html_text.h"
#include "mail/mail_scan.h"
#include "mail/report.h"
#include "mail/source.h"
#include "reference_decoder.h"

namespace {

using namespace dsig::mail;

[[noreturn]] void failCheck(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz check failed: %s\n%.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

const std::string comment(dsig::defaultComment);

void checkText(std::string_view text) {
  BlockFinder finder(comment, BlockRule::all);
  std::string bytes;
  finder.find(text, [&](const FoundBlock& block) {
    if (block.refused) failCheck("a block refused without a limit");
    bytes.append(block.bytes.begin(), block.bytes.end());
  });
  if (bytes != fuzzsupport::referenceDecode(text, comment).bytes) {
    failCheck("the blocks of a text differ from the reference decoder");
  }
}

bool validUtf8(std::string_view text) {
  gchar* converted = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  bool same = std::string_view(converted) == text && text.find('\0') == std::string_view::npos;
  g_free(converted);
  return same;
}

void checkOutput(const MailScan& scan) {
  MailPlace place{"fuzz", 1, false};
  std::string lines =
      formatBlocks(place, scan, OutputMode::lines) + formatWarnings(place, scan.warnings);
  for (char c : lines) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n') || byte == 0x7f) failCheck("a control character for a terminal");
  }
  if (!validUtf8(formatBlocks(place, scan, OutputMode::json))) failCheck("JSON that is not UTF-8");
}

void scanAll(GMimeParser* parser, GMimeParserOptions* options, const ScanLimits& limits) {
  BlockFinder finder(comment);
  for (int mail = 0; mail < 64 && !g_mime_parser_eos(parser); ++mail) {
    std::vector<std::string> warnings;
    GMimeMessage* message = parseMessage(parser, options, warnings);
    if (message == nullptr) break;
    MailScan scan = scanMessage(message, limits, finder, checkText);
    checkOutput(scan);
    g_object_unref(message);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const bool started = (g_mime_init(), xmlInitParser(), true);
  (void)started;
  if (size == 0) return 0;
  // Where the HTML's parse is left out, no text it gives may hold the marker.
  std::string_view whole(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!htmlMayHoldMarker(whole)) {
    std::string text = htmlText(whole);
    for (char& c : text) c = static_cast<char>(c | 0x20);
    if (text.find("tulk") != std::string::npos) failCheck("the HTML test missed the marker");
  }
  ScanLimits limits;
  limits.quoted = (data[0] & 1) != 0;
  if ((data[0] & 2) != 0) limits.maxPartSize = 256;
  if ((data[0] & 4) != 0) limits.maxDepth = 3;
  int fd = memfd_create("mail", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) {
    close(fd);
    return 0;
  }
  lseek(fd, 0, SEEK_SET);
  int error = 0;
  OpenedSource source = openSource(fd, error);
  if (source.stream == nullptr) return 0;
  GMimeParser* parser = g_mime_parser_new_with_stream(source.stream);
  if (source.mbox) g_mime_parser_set_format(parser, GMIME_FORMAT_MBOX);
  GMimeParserOptions* options = newParserOptions();
  scanAll(parser, options, limits);
  g_mime_parser_options_free(options);
  g_object_unref(parser);
  g_object_unref(source.stream);
  return 0;
}
