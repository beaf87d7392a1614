#include "mail/reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "mail/source.h"

namespace dsig::mail {

namespace {

// How far the input is read: in the file where it can tell, else in what
// the parser has read.
int64_t position(const OpenedSource& source, GMimeParser* parser) {
  int64_t inFile = source.file != nullptr ? g_mime_stream_tell(source.file) : -1;
  return std::max<int64_t>(inFile >= 0 ? inFile : g_mime_parser_tell(parser), 0);
}

}  // namespace

Reader::Reader(Pool& pool, bool scansHere)
    : pool_(pool), parserOptions_(newParserOptions()), scansHere_(scansHere) {}

Reader::~Reader() { g_mime_parser_options_free(parserOptions_); }

void Reader::addFile(const MailPlace& place) {
  files_.push_back(place);
  if (files_.size() == filesPerJob) finish();
}

void Reader::finish() {
  if (files_.empty()) return;
  pool_.submit(
      [places = std::move(files_)](WorkerState& state) { return scanFiles(state, places); });
  files_.clear();
}

// The files gathered so far go first, so that the jobs keep the input's
// order.
void Reader::submit(Pool::Job job) {
  finish();
  pool_.submit(std::move(job));
}

void Reader::failed(const std::string& path, int error) {
  int64_t index = ++visited_;
  submit([path, error, index](WorkerState&) { return Outcomes{failure(path, error, index)}; });
}

void Reader::warned(const std::string& path, const std::string& text) {
  submit([line = diagnosticLine(path + ": " + text)](WorkerState&) {
    Outcome outcome;
    outcome.err = line;
    return Outcomes{outcome};
  });
}

void Reader::standardInput() {
  int error = 0;
  OpenedSource source = openSource(0, error);
  if (source.stream == nullptr) return failed("-", error);
  ++visited_;
  read("-", source, true);
}

void Reader::file(const std::string& path, FileKind kind) {
  if (kind == FileKind::message) {
    addFile({path, 1, false, ++visited_});
    return;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failed(path, errno);
  int error = 0;
  OpenedSource source = openSource(fd, error);
  if (source.stream == nullptr) return failed(path, error);
  ++visited_;
  read(path, source, source.compressed);
}

// A single message goes to the pool to be parsed there, unless it comes
// through a filter or a pipe, which is cheaper to parse here.
void Reader::read(const std::string& name, OpenedSource& source, bool ownParse) {
  if (source.mbox) {
    readMbox(name, source);
    g_object_unref(source.stream);
    return;
  }
  if (!ownParse) {
    // Opened again where it is scanned.
    g_object_unref(source.stream);
    addFile({name, 1, false, visited_});
    return;
  }
  GMimeParser* parser = g_mime_parser_new_with_stream(source.stream);
  if (!scansHere_ || source.compressed) g_mime_parser_set_persist_stream(parser, FALSE);
  auto warnings = std::make_shared<std::vector<std::string>>();
  MessageHandle message = holdMessage(parseMessage(parser, parserOptions_, *warnings));
  int64_t bytes = position(source, parser);
  g_object_unref(parser);
  g_object_unref(source.stream);
  submit(
      [place = MailPlace{name, 1, false, visited_}, message, warnings, bytes](WorkerState& state) {
        if (message) return Outcomes{scanParsed(state, place, message.get(), *warnings, bytes)};
        warnings->emplace_back("no mail could be read");
        Outcome outcome;
        outcome.err = formatWarnings(place, *warnings);
        outcome.file = place.source;
        outcome.fileIndex = place.fileIndex;
        return Outcomes{outcome};
      });
}

// Where the mails go to other threads, the parser keeps nothing of the file,
// so that each mail can be scanned while the next one is read; where they
// are scanned here, their parts stay in the file until then (unless it is
// gunzipped, which cannot seek).
void Reader::readMbox(const std::string& name, OpenedSource& source) {
  GMimeParser* parser = g_mime_parser_new_with_stream(source.stream);
  g_mime_parser_set_format(parser, GMIME_FORMAT_MBOX);
  if (!scansHere_ || source.compressed) g_mime_parser_set_persist_stream(parser, FALSE);
  int64_t mail = 0;
  int64_t consumed = 0;
  while (!g_mime_parser_eos(parser) && !pool_.stopped()) {
    auto warnings = std::make_shared<std::vector<std::string>>();
    MessageHandle message = holdMessage(parseMessage(parser, parserOptions_, *warnings));
    int64_t now = position(source, parser);
    int64_t bytes = std::max<int64_t>(now - consumed, 0);
    consumed = now;
    if (!message) {
      if (g_mime_parser_eos(parser) && warnings->empty()) break;
      warnings->emplace_back("the rest of the file could not be read as mail");
      MailPlace place{name, mail + 1, true, visited_};
      submit([place, warnings](WorkerState&) {
        Outcome outcome;
        outcome.err = formatWarnings(place, *warnings);
        outcome.file = place.source;
        outcome.fileIndex = place.fileIndex;
        return Outcomes{outcome};
      });
      break;
    }
    MailPlace place{name, ++mail, true, visited_};
    submit([place, message, warnings, bytes](WorkerState& state) {
      return Outcomes{scanParsed(state, place, message.get(), *warnings, bytes)};
    });
  }
  g_object_unref(parser);
}

}  // namespace dsig::mail
