#include "mail/run/jobs.h"

#include "mail/run/worker_process.h"

namespace dsig::mail {

WorkerState::WorkerState(const WorkerSettings& settings, Spawner* spawner, int spawnError)
    : process(std::make_unique<WorkerProcess>(settings, spawner, spawnError)) {}

WorkerState::~WorkerState() = default;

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
