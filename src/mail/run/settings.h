#pragma once

// What each part of a run goes by, worked out once from the options at the
// top and handed down, so that no part holds the options: which inputs and
// how they are walked, how much of a mail is read, how a worker reads each
// mail and how long the run waits for its answer, and what the run writes
// of the outcomes. The worker processes have theirs from the spawner, which
// is started with them in hand and forks each worker.

#include <cstddef>
#include <cstdint>
#include <string>

#include "mail/mime/mail_scan_types.h"
#include "mail/run/inputs.h"
#include "mail/run/options.h"

namespace dsig::mail {

// How much of one mail is read at most: the reader cuts each mail there, a
// worker takes no more of it, and no frame between them is larger than
// largestFrame, which a mail's answer fits in.
struct ReadLimits {
  int64_t mailCap = 0;
  std::size_t largestFrame = 0;
};

// How a worker reads each mail: the blocks it looks for, the parts it
// searches, and the form of what it writes of them.
struct ScanSettings {
  std::string comment;
  bool allBlocks = false;  // blocks that hold other characters than digits too
  ScanLimits limits;
  OutputMode mode = OutputMode::lines;
};

// What the worker processes go by, on both ends of their sockets.
struct WorkerSettings {
  ReadLimits read;
  ScanSettings scan;
  int mailTimeout = 0;  // seconds the run waits for a worker's answer
};

// What the run writes of the outcomes that reach it.
struct SummarySettings {
  OutputMode mode = OutputMode::lines;
  bool quiet = false;          // nothing on standard output; done at the first block
  bool noMessages = false;     // no diagnostics about the inputs
  bool nullAfterName = false;  // a NUL after each file name written
};

struct Settings {
  InputList inputs;
  WalkRules walk;
  WorkerSettings workers;
  SummarySettings summary;
};

Settings settingsFor(const Options& options);

}  // namespace dsig::mail
