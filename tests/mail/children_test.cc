// Only a worker that the spawner forked and has not yet waited for can be
// signalled: not 0, nor a negative pid (a process group, or every process
// there is), nor this process, nor a process it did not fork, nor one
// already waited for, whose pid the system may have handed on.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>
#include <vector>

#include "mail/run/children.h"
#include "mail/run/spawner.h"

namespace {

using dsig::mail::Children;
using dsig::mail::Spawner;

std::vector<std::pair<pid_t, int>> sent;

int recordKill(pid_t pid, int number) {
  sent.emplace_back(pid, number);
  return 0;
}

TEST(Children, OnlyAChildForkedAndNotWaitedForIsSignalled) {
  sent.clear();
  Children children(recordKill);
  children.forked(4000);
  children.forked(4001);
  children.waited(4001, 0);
  // Not even where a slip has taken one of these for a child.
  children.forked(0);
  children.forked(-1);
  const pid_t refused[] = {0, -1, -4000, INT_MIN, ::getpid(), 4002, 4001};
  for (pid_t pid : refused) {
    SCOPED_TRACE(pid);
    EXPECT_FALSE(children.signal(pid, SIGKILL));
  }
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(children.signal(4000, SIGKILL));
  EXPECT_EQ(sent, (std::vector<std::pair<pid_t, int>>{{4000, SIGKILL}}));
  // Its status is taken once, and then it is no child at all.
  int status = -1;
  children.waited(4000, 9);
  EXPECT_TRUE(children.takeStatus(4000, status));
  EXPECT_EQ(status, 9);
  EXPECT_FALSE(children.takeStatus(4000, status));
  EXPECT_FALSE(children.signal(4000, SIGKILL));
  EXPECT_EQ(sent.size(), 1u);
  // All of them: those still running alone.
  sent.clear();
  children.forked(4003);
  children.signalAll(SIGTERM);
  EXPECT_EQ(sent, (std::vector<std::pair<pid_t, int>>{{4003, SIGTERM}}));
}

// A worker that hangs, or is stopped, whatever becomes of its socket,
// ends with the program: the spawner ends it once the program has gone.
TEST(Children, NoWorkerOutlivesTheSpawner) {
  pid_t pid = -1;
  {
    auto spawner = Spawner::start([](int) {
      for (;;) ::pause();
    });
    ASSERT_TRUE(spawner);
    Spawner::Started worker = spawner->spawn();
    ASSERT_GT(worker.pid, 0);
    pid = worker.pid;
    ::close(worker.socket);
  }
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// Through the spawner: a process of the test's own, and pids of no worker,
// are left alone, and the spawner still serves.
TEST(Children, TheSpawnerEndsNoProcessButItsWorkers) {
  pid_t own = ::fork();
  ASSERT_GE(own, 0);
  if (own == 0) {
    ::pause();
    ::_exit(0);
  }
  {
    auto spawner = Spawner::start([](int socket) {
      char byte;
      while (::read(socket, &byte, 1) > 0) {
      }
    });
    ASSERT_TRUE(spawner);
    // With a worker running, which a wait for any child would take.
    Spawner::Started worker = spawner->spawn();
    ASSERT_GT(worker.pid, 0);
    for (pid_t pid : {own, pid_t{0}, pid_t{-1}, -own, ::getpid()}) {
      SCOPED_TRACE(pid);
      EXPECT_EQ(spawner->end(pid), -1);
    }
    int status = spawner->end(worker.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // Once waited for, it is no worker to end again.
    EXPECT_EQ(spawner->end(worker.pid), -1);
    ::close(worker.socket);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(own, &status, WNOHANG), 0) << "the test's own process was ended";
  ::kill(own, SIGKILL);
  ::waitpid(own, &status, 0);
}

}  // namespace
