#include "mail/run/processors.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace dsig::mail {

int processorsToRunOn() {
  // A set large enough for any machine Linux runs on.
  constexpr int most = 8192;
  cpu_set_t* set = CPU_ALLOC(most);
  int count = 0;
  if (set != nullptr) {
    std::size_t size = CPU_ALLOC_SIZE(most);
    if (::sched_getaffinity(0, size, set) == 0) count = CPU_COUNT_S(size, set);
    CPU_FREE(set);
  }
  if (count < 1) count = static_cast<int>(std::thread::hardware_concurrency());
  return std::max(1, count);
}

MachineLoad machineLoad() {
  MachineLoad load;
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  load.online = online > 0 ? static_cast<int>(online) : 1;
  // "0.52 0.58 0.59 3/1234 5678": the averages, then the tasks that run now.
  FILE* file = std::fopen("/proc/loadavg", "re");
  if (file == nullptr) return load;
  long running = 0, tasks = 0;
  if (std::fscanf(file, "%*f %*f %*f %ld/%ld", &running, &tasks) == 2) {
    load.running = static_cast<int>(std::clamp(running - 1, 0L, 1L << 20));
  }
  std::fclose(file);
  return load;
}

int workersFor(int mine, const MachineLoad& load) {
  double busy = static_cast<double>(load.running) / std::max(1, load.online);
  double free = 1 - std::min(1.0, busy);
  return std::clamp(static_cast<int>(std::lround(mine * free)), 1, std::max(1, mine));
}

}  // namespace dsig::mail
