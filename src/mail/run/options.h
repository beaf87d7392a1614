#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mail/mime/mail_scan_types.h"
#include "mail/run/output_mode.h"

namespace dsig::mail {

struct Options {
  std::string comment;
  OutputMode mode = OutputMode::lines;
  bool quoted = false;
  bool progress = true;
  int64_t jobs = 0;  // 0: one per core; more than can be run is taken as that
  int64_t maxPartSize = ScanLimits{}.maxPartSize;
  int maxDepth = ScanLimits{}.maxDepth;
  int mailTimeout = 600;            // seconds a worker may go without an answer: hung, or stopped
  std::vector<std::string> inputs;  // none: standard input, unless names come from a list
  bool allBlocks = false;           // report blocks that hold other characters than digits too
  bool quiet = false;               // write nothing, and stop at the first block
  bool noMessages = false;          // no diagnostics about the inputs
  bool nullAfterName = false;       // a NUL after each file name written, and NUL-separated lists
  std::string filesFrom;            // a list of input names, "-" for standard input; empty: none
  bool followLinks = false;         // follow symbolic links met inside directories
  bool folders = true;              // a Maildir's Maildir++ folders too
};

// What the command line asks for: a run, or help or the version to print,
// or a usage error (its text in message).
struct Parsed {
  enum class Action { run, help, version, usage } action = Action::run;
  Options options;
  std::string message;
};

Parsed parseOptions(int argc, char** argv);

// The help text.
std::string helpText();

}  // namespace dsig::mail
