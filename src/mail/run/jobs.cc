#include "mail/run/jobs.h"

#include <algorithm>
#include <cstring>

#include "mail/run/worker_process.h"

namespace dsig::mail {

int64_t mailCap(const Options& options) {
  return std::min<int64_t>(options.maxPartSize, int64_t{1} << 30);
}

WorkerState::WorkerState(const Options& options, Spawner* spawner, int spawnError)
    : process(std::make_unique<WorkerProcess>(options, spawner, spawnError)) {}

WorkerState::~WorkerState() = default;

Outcome failure(const std::string& name, int64_t fileIndex, int error) {
  Outcome outcome;
  outcome.err = diagnosticLine(name + ": " + std::strerror(error));
  outcome.failed = true;
  outcome.file = name;
  outcome.fileIndex = fileIndex;
  return outcome;
}

Outcome mailFailure(const MailRef& mail, const std::string& reason) {
  Outcome outcome;
  outcome.err = formatWarnings(mail.place, {reason});
  outcome.failed = true;
  outcome.bytes = mail.inputBytes;
  outcome.mails = 1;
  outcome.file = mail.place.source;
  outcome.fileIndex = mail.place.fileIndex;
  return outcome;
}

// Memory that cannot be had here makes every mail of the job an error; the
// worker, whose answers may have been cut off, is started anew.
Outcomes scanWork(WorkerState& state, const Work& work) {
  try {
    return state.process->scan(work);
  } catch (const std::bad_alloc&) {
    state.process->stop();
    Outcomes outcomes;
    for (const MailRef& mail : work.mails) outcomes.push_back(mailFailure(mail, "out of memory"));
    return outcomes;
  }
}

}  // namespace dsig::mail
