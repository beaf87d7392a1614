/*
 * Makes an Outcome of each mail: formatted blocks, warnings and counts. scanFiles gives a batch to
 * the thread's process while that is alive, and otherwise calls scanMessageFile for each place,
 * which opens the file and goes through scanOpened to scanParsed. A mail parsed beforehand enters
 * at scanParsed.
 */
#include "mail/jobs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mail/source.h"
#include "mail/worker_process.h"

namespace dsig::mail {

// Options are kept by reference, so given must outlive the state. The parser options are owned and
// freed by the destructor.
WorkerState::WorkerState(const Options& given)
    : options(given),
      limits{given.maxPartSize, given.maxDepth, given.quoted},
      finder(given.comment, given.allBlocks ? BlockRule::all : BlockRule::digitsOnly),
      parserOptions(newParserOptions()) {}

WorkerState::~WorkerState() { g_mime_parser_options_free(parserOptions); }

// Takes over the caller's reference and drops it with the last copy of the handle. The deleter
// also runs for a null message, hence its test.
MessageHandle holdMessage(GMimeMessage* message) {
  return MessageHandle(message, [](GMimeMessage* m) {
    if (m != nullptr) g_object_unref(m);
  });
}

Outcome scanParsed(WorkerState& state, const MailPlace& place, GMimeMessage* message,
                   const std::vector<std::string>& parseWarnings, int64_t bytes) {
  Outcome outcome;
  outcome.bytes = bytes;
  outcome.mails = 1;
  outcome.file = place.source;
  outcome.fileIndex = place.fileIndex;
  MailScan scan = scanMessage(message, state.limits, state.finder);
  // Parsing came before the scan, so its warnings go in front.
  scan.warnings.insert(scan.warnings.begin(), parseWarnings.begin(), parseWarnings.end());
  outcome.out = formatBlocks(place, scan, state.options.mode);
  outcome.err = formatWarnings(place, scan.warnings);
  // Refused blocks are not counted: a mail with nothing but refused ones has found false, though
  // formatBlocks is still given them.
  for (const MailBlock& block : scan.blocks) outcome.blocks += block.refused ? 0 : 1;
  outcome.found = outcome.blocks > 0;
  return outcome;
}

Outcome failure(const std::string& name, int error, int64_t fileIndex) {
  Outcome outcome;
  outcome.err = diagnosticLine(name + ": " + std::strerror(error));
  outcome.failed = true;
  outcome.file = name;
  outcome.fileIndex = fileIndex;
  return outcome;
}

Outcome scanMessageFile(WorkerState& state, const MailPlace& place) {
  // O_NOCTTY keeps a terminal opened by name from becoming the controlling one, and O_CLOEXEC
  // keeps the descriptor out of executed programs.
  int fd = ::open(place.source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failure(place.source, errno, place.fileIndex);
  int error = 0;
  OpenedSource source = openSource(fd, error);
  if (source.stream == nullptr) return failure(place.source, error, place.fileIndex);
  Outcome outcome = scanOpened(state, place, source);
  g_object_unref(source.stream);
  return outcome;
}

Outcomes scanFiles(WorkerState& state, const std::vector<MailPlace>& places) {
  if (state.process && state.process->alive()) return state.process->scanFiles(places);
  Outcomes outcomes;
  for (const MailPlace& place : places) outcomes.push_back(scanMessageFile(state, place));
  return outcomes;
}

// The stream stays the caller's to release; the parser and the message made here are released
// here.
Outcome scanOpened(WorkerState& state, const MailPlace& place, OpenedSource& source) {
  GMimeParser* parser = g_mime_parser_new_with_stream(source.stream);
  std::vector<std::string> warnings;
  GMimeMessage* message = parseMessage(parser, state.parserOptions, warnings);
  // A negative size adds nothing to the byte count.
  int64_t bytes = std::max<int64_t>(source.size, 0);
  Outcome outcome;
  if (message != nullptr) {
    outcome = scanParsed(state, place, message, warnings, bytes);
    g_object_unref(message);
  } else {
    // A file without a message still counts as one mail and leaves failed false; only the warning
    // tells of it.
    warnings.emplace_back("no mail could be read");
    outcome.err = formatWarnings(place, warnings);
    outcome.bytes = bytes;
    outcome.mails = 1;
    outcome.file = place.source;
    outcome.fileIndex = place.fileIndex;
  }
  g_object_unref(parser);
  return outcome;
}

}  // namespace dsig::mail
