#pragma once

// How many worker processes to run when the user does not say: one for
// each processor this process may run on (its affinity, as taskset and
// cgroups' cpusets set it), less the share of them that other work keeps
// busy, so that a run on a busy machine is not slowed by workers that
// would only wait for the processors, and never fewer than one.

namespace dsig::mail {

// The processors this process may run on, at least 1.
int processorsToRunOn();

// What the default is made of, as the kernel tells it.
// Not the load average: that counts this program's own last runs too, and
// a run after a run would get fewer workers on a machine that is idle.
struct MachineLoad {
  int online = 1;   // processors of the machine
  int running = 0;  // tasks that run or wait to now, this process not counted
};
MachineLoad machineLoad();

// mine processors, on a machine of that load: the workers to run.
int workersFor(int mine, const MachineLoad& load);

}  // namespace dsig::mail
