// The default number of workers: the processors this process may run on,
// less the share that other work keeps busy now, never fewer than one.

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "mail/run/processors.h"

namespace {

using namespace dsig::mail;

TEST(Workers, AreTheProcessorsLessTheShareOthersKeepBusy) {
  struct Row {
    int mine, online, running, workers;
  } rows[] = {
      {8, 8, 0, 8},     // an idle machine: one for each
      {8, 8, 4, 4},     // half of it busy
      {8, 8, 8, 1},     // all of it busy
      {8, 8, 60, 1},    // more than all of it
      {4, 16, 0, 4},    // a cpuset of 4 on an idle machine of 16
      {4, 16, 8, 2},    // ... half of which is busy
      {4, 16, 15, 1},   // ... nearly all
      {1, 1, 0, 1},     // one processor
      {16, 16, 1, 15},  // one task of other work
  };
  for (const Row& row : rows) {
    MachineLoad load;
    load.online = row.online;
    load.running = row.running;
    EXPECT_EQ(workersFor(row.mine, load), row.workers)
        << row.mine << " of " << row.online << ", " << row.running << " running";
  }
}

TEST(Workers, FollowTheAffinityOfTheProcess) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  int all = CPU_COUNT(&before);
  EXPECT_EQ(processorsToRunOn(), all);
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(processorsToRunOn(), 1);
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(processorsToRunOn(), all);
}

// Two threads that spin are two tasks running besides this one, whatever
// else the machine does.
TEST(Workers, TasksRunningNowAreCounted) {
  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  auto spin = [&] {
    started.fetch_add(1);
    while (!stop.load()) {
    }
  };
  std::thread a(spin), b(spin);
  while (started.load() < 2) std::this_thread::yield();
  MachineLoad load = machineLoad();
  stop = true;
  a.join();
  b.join();
  EXPECT_EQ(load.online, static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_GE(load.running, 2);
}

}  // namespace
