#include "mail/run/file_summary.h"

#include "mail/run/diagnostics.h"
#include "mail/text/escape.h"

namespace dsig::mail {

FileSummary::FileSummary(const SummarySettings& settings, bool outputIsTerminal)
    : settings_(settings), outputIsTerminal_(outputIsTerminal) {}

std::string FileSummary::name(const std::string& file) const {
  return outputIsTerminal_ ? forTerminal(file) : file;
}

// A file that could not be read at all has no count, and one that could
// not be read whole is not said to hold no block.
std::string FileSummary::endFile() {
  std::string line;
  if (index_ == 0) return line;
  char end = settings_.nullAfterName ? '\0' : '\n';
  FilesNamed files = traitsOf(settings_.mode).files;
  if (files == FilesNamed::withoutBlocks && blocks_ == 0 && read_ && !failed_) {
    line = name(file_) + end;
  } else if (files == FilesNamed::everyRead && read_) {
    line = name(file_) + (settings_.nullAfterName ? '\0' : ':') + std::to_string(blocks_) + '\n';
  }
  index_ = 0;
  return line;
}

// The count of a file's mails of nothing but a "From " line past those
// told one by one.
std::string FileSummary::endEmpties() {
  std::string line;
  if (empties_ > emptiesTold && !settings_.noMessages) {
    line = diagnosticLine(emptyName_ + ": " + std::to_string(empties_ - emptiesTold) +
                          " more mails could not be read, each nothing but its From line");
  }
  emptyFile_ = empties_ = 0;
  return line;
}

FileSummary::Written FileSummary::take(const Outcome& outcome) {
  Written written;
  if (emptyFile_ != 0 && outcome.fileIndex != emptyFile_) written.err = endEmpties();
  bool untold = false;
  if (outcome.emptyMail) {
    emptyFile_ = outcome.fileIndex;
    emptyName_ = outcome.file;
    untold = ++empties_ > emptiesTold;
  }
  // A file cut short while it was read is said to be once, at the first
  // mail that ran past its new end: every later one did too.
  bool toldEnded = outcome.endedEarly && outcome.fileIndex == endedEarly_;
  if (outcome.endedEarly) endedEarly_ = outcome.fileIndex;
  if (!settings_.noMessages && !toldEnded && !untold) written.err += outcome.err;
  done_ = done_ || (settings_.quiet && outcome.found);
  if (settings_.quiet) return written;
  if (!traitsOf(settings_.mode).perFile) {
    written.out = outcome.out;
    return written;
  }
  // A diagnostic that belongs to no file, such as a link left out.
  if (outcome.fileIndex == 0) return written;
  if (outcome.fileIndex != index_) {
    written.out = endFile();
    index_ = outcome.fileIndex;
    file_ = outcome.file;
    blocks_ = 0;
    read_ = failed_ = false;
  }
  bool named = blocks_ > 0;
  blocks_ += outcome.blocks;
  read_ = read_ || !outcome.failed;
  failed_ = failed_ || outcome.failed;
  if (traitsOf(settings_.mode).files == FilesNamed::withBlocks && !named && blocks_ > 0) {
    written.out += name(file_) + (settings_.nullAfterName ? '\0' : '\n');
  }
  return written;
}

FileSummary::Written FileSummary::finish() {
  Written written;
  written.err = endEmpties();
  if (!settings_.quiet) written.out = endFile();
  return written;
}

}  // namespace dsig::mail
