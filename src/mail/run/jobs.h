#pragma once

// The jobs of the pool: each thread hands its work to a worker process of
// its own, and what cannot be had here makes an error of every mail.

#include <memory>

#include "mail/run/ordered_pool.h"
#include "mail/run/outcome.h"
#include "mail/run/settings.h"
#include "mail/run/work.h"

namespace dsig::mail {

class WorkerProcess;
class Spawner;

// What a thread of the pool keeps: the worker process it hands its work
// to, started when first needed and again after one has ended.
struct WorkerState {
  WorkerState(const WorkerSettings& settings, Spawner* spawner, int spawnError);
  ~WorkerState();
  WorkerState(const WorkerState&) = delete;
  WorkerState& operator=(const WorkerState&) = delete;

  std::unique_ptr<WorkerProcess> process;
};

using Pool = OrderedPool<WorkerState, Outcomes>;

// The outcome of every mail of the work: in a worker process, and an error
// for those that none could read.
Outcomes scanWork(WorkerState& state, const Work& work);

}  // namespace dsig::mail
