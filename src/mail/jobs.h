#pragma once

// The work of one mail, as a job of the pool: parse it (unless the reader
// did), scan it, and format what it gives.

#include <gmime/gmime.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mail/blocks.h"
#include "mail/mail_scan.h"
#include "mail/options.h"
#include "mail/ordered_pool.h"
#include "mail/report.h"

namespace dsig::mail {

struct Outcome {
  std::string out;
  std::string err;
  bool found = false;
  bool failed = false;
  int64_t bytes = 0;  // of input, for the progress line
  int64_t mails = 0;
  // The input file it belongs to, as the user or the walk named it ("-" for
  // standard input); 1, 2, ... for each file visited in order, so that one
  // file named twice is two files; the blocks reported for it.
  std::string file;
  int64_t fileIndex = 0;
  int64_t blocks = 0;
};

class WorkerProcess;

// What a thread keeps from one mail to the next.
struct WorkerState {
  WorkerState(const Options& options);
  ~WorkerState();
  WorkerState(const WorkerState&) = delete;
  WorkerState& operator=(const WorkerState&) = delete;

  const Options& options;
  ScanLimits limits;
  BlockFinder finder;
  GMimeParserOptions* parserOptions;
  // Where the thread has one, the process that scans its files.
  std::unique_ptr<WorkerProcess> process;
};

// What a job of the pool gives: the outcomes of its mails in order.
using Outcomes = std::vector<Outcome>;
using Pool = OrderedPool<WorkerState, Outcomes>;

using MessageHandle = std::shared_ptr<GMimeMessage>;
MessageHandle holdMessage(GMimeMessage* message);

// A mail that the reader parsed.
Outcome scanParsed(WorkerState& state, const MailPlace& place, GMimeMessage* message,
                   const std::vector<std::string>& parseWarnings, int64_t bytes);

struct OpenedSource;

// A file that holds one message: by its name, in the thread's process if it
// has one; or opened by the reader.
Outcome scanMessageFile(WorkerState& state, const MailPlace& place);
// Files of one message each, a batch at a time: in the thread's process if
// it has one, so that the process is asked once for many mails.
Outcomes scanFiles(WorkerState& state, const std::vector<MailPlace>& places);
Outcome scanOpened(WorkerState& state, const MailPlace& place, OpenedSource& source);

// An input that could not be read.
Outcome failure(const std::string& name, int error, int64_t fileIndex = 0);

}  // namespace dsig::mail
