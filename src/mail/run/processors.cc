#include "mail/run/processors.h"

#include <sched.h>

#include <algorithm>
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

}  // namespace dsig::mail
