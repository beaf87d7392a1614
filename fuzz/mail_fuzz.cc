// The mail path over arbitrary input, as the program reads it: through a
// pipe, as standard input is read (gunzipped where it is gzip, cut into
// mails as they come), and as a regular file, whose mbox is cut at its
// "From " lines. Each mail is read as a worker reads it, with the raw
// pre-scan and without it. The first byte chooses --quoted, a small cap and
// a small nesting depth, and whether the rest is the file or the choices
// that make a file of mails (mail_maker.h: blocks hidden in every encoding
// and charset spelling, behind headers of random syntax). The checks: both
// ways give the same mails; where the pre-scan passes over a mail the full
// read finds no block in it, and elsewhere the same output; every
// text searched gives exactly the blocks of the reference decoder; what is
// written is valid UTF-8 for JSON and holds no control character for a
// terminal; and read as HTML, the file holds the marker only where the test
// that spares the HTML parse says it may.

#include <fcntl.h>
#include <libxml/parser.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "codec/prescan.h"
#include "codec/scan.h"
#include "mail/mime/blocks.h"
#include "mail/run/mail_read.h"
#include "mail/run/mbox_split.h"
#include "mail/run/options.h"
#include "mail/run/settings.h"
#include "mail/run/source.h"
#include "mail/text/html_text.h"
#include "mail_maker.h"
#include "reference_decoder.h"

namespace {

using namespace dsig::mail;
using dsig::htmlMayHoldMarker;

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
    if (block.refusedSize > 0) failCheck("a block refused without a limit");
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

void checkForTerminal(std::string_view lines) {
  for (char c : lines) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n') || byte == 0x7f) failCheck("a control character for a terminal");
  }
}

struct Mail {
  std::string bytes;
  int64_t length = 0;
  int64_t number = 0;
  bool inMbox = false;
};

std::vector<Mail> splitStream(int fd, int64_t cap) {
  std::vector<Mail> mails;
  MailSplitter splitter(cap, [&](const MailSplitter::Mail& m) {
    mails.push_back({std::string(m.kept), m.length, m.number, m.inMbox});
  });
  StreamInput input(fd);
  std::string_view piece;
  while (input.next(piece) && !piece.empty()) splitter.take(piece);
  splitter.finish();
  return mails;
}

// Through a pipe, which is read once as it comes.
std::vector<Mail> throughPipe(std::string_view file, int64_t cap) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
  fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
  if (write(ends[1], file.data(), file.size()) != static_cast<ssize_t>(file.size())) std::abort();
  close(ends[1]);
  std::vector<Mail> mails = splitStream(ends[0], cap);
  close(ends[0]);
  return mails;
}

// As a regular file: an mbox by its byte ranges, gzip as a stream.
std::vector<Mail> asFile(std::string_view file, int64_t cap) {
  switch (contentOf(file.substr(0, fromLine.size()))) {
    case Content::gzip: {
      int fd = memfd_create("mail", MFD_CLOEXEC);
      if (fd < 0 || write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) {
        std::abort();
      }
      lseek(fd, 0, SEEK_SET);
      std::vector<Mail> mails = splitStream(fd, cap);
      close(fd);
      return mails;
    }
    case Content::message:
      return {{std::string(file.substr(0, static_cast<std::size_t>(cap))),
               static_cast<int64_t>(file.size()), 1, false}};
    case Content::mbox:
      break;
  }
  FromLines lines;
  std::vector<int64_t> starts;
  lines.scan(file, 0, starts);
  starts.push_back(static_cast<int64_t>(file.size()));
  std::vector<Mail> mails;
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    int64_t length = starts[i + 1] - starts[i];
    mails.push_back({std::string(file.substr(static_cast<std::size_t>(starts[i]),
                                             static_cast<std::size_t>(std::min(length, cap)))),
                     length, static_cast<int64_t>(i + 1), true});
  }
  return mails;
}

void checkSameMails(const std::vector<Mail>& piped, const std::vector<Mail>& file, int64_t cap) {
  if (piped.size() != file.size()) failCheck("a pipe and a file give other mails");
  for (std::size_t i = 0; i < piped.size(); ++i) {
    const Mail& a = piped[i];
    const Mail& b = file[i];
    bool sameLength = a.length == b.length || (!a.inMbox && a.length > cap && b.length > cap);
    if (a.bytes != b.bytes || !sameLength || a.number != b.number || a.inMbox != b.inMbox) {
      failCheck("a pipe and a file give other mails", a.bytes);
    }
  }
}

void checkHtmlTest(std::string_view file) {
  if (htmlMayHoldMarker(file)) return;
  std::string text = htmlText(file);
  for (char& c : text) c = static_cast<char>(c | 0x20);
  if (text.find("tulk") != std::string::npos) failCheck("the HTML test missed the marker");
}

// A file of mails made by the choices that the bytes give, an mbox where
// there are more than one.
std::string madeFile(std::string_view choices) {
  std::size_t at = 0;
  auto next = [&]() -> uint32_t {
    return at < choices.size() ? static_cast<unsigned char>(choices[at++]) : 0;
  };
  // Headers of random syntax, and one time in four every part in base64.
  uint32_t kind = next();
  support::MailMaker maker(next, (kind & 1) != 0, (kind & 6) == 6);
  std::string file;
  for (int mails = 0; mails < 4 && at < choices.size(); ++mails) {
    file += "From a@example.org Mon Jan  1 00:00:00 2024\n" + maker.mail() + "\n";
  }
  return file;
}

Options optionsFor(uint8_t choice, OutputMode mode) {
  Options options;
  options.comment = comment;
  options.mode = mode;
  options.quoted = (choice & 1) != 0;
  options.maxPartSize = (choice & 2) != 0 ? 256 : 1 << 20;
  options.maxDepth = (choice & 4) != 0 ? 3 : 32;
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const bool started = (g_mime_init(), xmlInitParser(), warnOfLibraryMessages(), true);
  (void)started;
  if (size == 0) return 0;
  std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string made;
  if ((data[0] & 0x18) == 0x18) {
    made = madeFile(file);
    file = made;
  }
  checkHtmlTest(file);
  const WorkerSettings forLines = settingsFor(optionsFor(data[0], OutputMode::lines)).workers;
  int64_t cap = forLines.read.mailCap;
  std::vector<Mail> mails = asFile(file, cap);
  checkSameMails(throughPipe(file, cap), mails, cap);
  MailReader forTerminal(forLines);
  MailReader whole(settingsFor(optionsFor(data[0], OutputMode::json)).workers);
  whole.searched = checkText;
  for (const Mail& mail : mails) {
    MailPlace place{"fuzz", mail.number, mail.inMbox};
    MailAnswer shown = forTerminal.read(place, mail.bytes, mail.length);
    MailAnswer json = whole.readWhole(place, mail.bytes, mail.length);
    checkForTerminal(shown.out + shown.err);
    if (!validUtf8(json.out)) failCheck("JSON that is not UTF-8");
    if (shown.blocks != json.blocks || shown.found != json.found) {
      failCheck("the pre-scan passed over a mail that holds a block", mail.bytes);
    }
  }
  return 0;
}
