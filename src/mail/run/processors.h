#pragma once

// How many worker processes to run when the user does not say: one for
// each processor this process may run on, its affinity as taskset or a
// cpuset sets it, not every processor of the machine. Not fewer when other
// work keeps them busy: each worker then gets its share of a processor, and
// fewer workers only get a smaller share of the machine.

namespace dsig::mail {

// The processors this process may run on, at least 1.
int processorsToRunOn();

}  // namespace dsig::mail
