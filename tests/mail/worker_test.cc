// A job's mails get an outcome each, whatever becomes of the worker
// process: one that is killed on a mail names it, and the rest of the job
// goes to a worker started anew; one that answers what cannot be read, or
// ends before it reads the job, or cannot be started at all, leaves errors
// and no hang; a mail whose bytes cannot be read is an error of its own.
// Every outcome counts its mail and its bytes for the progress line.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "mail/run/channel.h"
#include "mail/run/jobs.h"
#include "mail/run/settings.h"
#include "mail/run/spawner.h"
#include "mail/run/worker_process.h"
#include "mail/run/worker_protocol.h"
#include "mail/run/worker_serve.h"

namespace {
// Allocations on this thread of at least this many bytes fail, as where
// memory has run out.
thread_local std::size_t failingFrom = SIZE_MAX;
}  // namespace

// ThreadSanitizer links an operator new of its own, which cannot be
// replaced beside it: there the test of memory running out is skipped.
#if defined(__SANITIZE_THREAD__)
#define DRIMBLESIG_OWN_NEW 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DRIMBLESIG_OWN_NEW 0
#endif
#endif
#ifndef DRIMBLESIG_OWN_NEW
#define DRIMBLESIG_OWN_NEW 1
#endif

#if DRIMBLESIG_OWN_NEW
void* operator new(std::size_t size) {
  if (size >= failingFrom) throw std::bad_alloc();
  if (void* got = std::malloc(size != 0 ? size : 1)) return got;
  throw std::bad_alloc();
}
// The library's temporary buffers come from the nothrow form and go back
// through the plain delete: both forms from malloc, or the two would not pair.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (size >= failingFrom) return nullptr;
  return std::malloc(size != 0 ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif

namespace {

using namespace dsig::mail;

// Mails of a job whose bytes are their names: "ok" or "kill".
Work job(const std::vector<std::string>& mails) {
  Work work;
  work.from = Work::From::data;
  auto data = std::make_shared<std::string>();
  for (std::size_t i = 0; i < mails.size(); ++i) {
    MailRef mail;
    mail.place = {"box", static_cast<int64_t>(i + 1), true, 3};
    mail.start = static_cast<int64_t>(data->size());
    mail.length = mail.fullLength = static_cast<int64_t>(mails[i].size());
    mail.inputBytes = 100 + static_cast<int64_t>(i);
    data->append(mails[i]);
    work.mails.push_back(mail);
  }
  work.data = data;
  return work;
}

// Answers "read N", and is killed by a mail "kill" once it is handed to the
// libraries, stopped by a mail "stop".
MailAnswer readOrDie(const MailPlace& place, std::string_view raw, int64_t,
                     const std::function<void()>& beforeParse) {
  beforeParse();
  if (raw == "kill") ::raise(SIGKILL);
  if (raw == "stop") ::raise(SIGSTOP);
  MailAnswer reply;
  reply.out = "read " + std::to_string(place.mail) + "\n";
  reply.found = true;
  reply.blocks = 1;
  return reply;
}

void expectCounted(const Outcomes& outcomes, const Work& work) {
  ASSERT_EQ(outcomes.size(), work.mails.size());
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_EQ(outcomes[i].mails, 1);
    EXPECT_EQ(outcomes[i].bytes, work.mails[i].inputBytes);
    EXPECT_EQ(outcomes[i].file, "box");
    EXPECT_EQ(outcomes[i].fileIndex, 3);
  }
}

// A request names where its mails' bytes are by one of the source kinds;
// any other number is a malformed request.
TEST(WorkerProtocol, ARequestNamesASourceKindOrIsRefused) {
  for (Work::From from : {Work::From::names, Work::From::file, Work::From::data}) {
    Work work;
    work.from = from;
    Frame frame;
    putRequest(frame, work, 0);
    RequestHead head;
    ASSERT_TRUE(takeRequestHead(frame, head));
    EXPECT_EQ(head.from, from);
  }
  for (int64_t number : {int64_t{-1}, int64_t{3}, int64_t{1} << 40}) {
    Frame frame;
    frame.put(number);
    frame.put("path");
    for (int64_t field = 0; field < 3; ++field) frame.put(field);
    RequestHead head;
    EXPECT_FALSE(takeRequestHead(frame, head)) << number;
  }
}

TEST(WorkerProcess, AKilledWorkerCostsTheMailItWasOnAlone) {
  const WorkerSettings settings = settingsFor(Options{}).workers;
  auto spawner = Spawner::start([&](int socket) { serveWorker(socket, settings.read, readOrDie); });
  ASSERT_TRUE(spawner);
  WorkerProcess process(settings, spawner.get());
  Work work = job({"ok", "ok", "kill", "ok", "kill", "ok"});
  Outcomes outcomes = process.scan(work);
  expectCounted(outcomes, work);
  for (std::size_t i : {0u, 1u, 3u, 5u}) {
    EXPECT_EQ(outcomes[i].out, "read " + std::to_string(i + 1) + "\n");
    EXPECT_FALSE(outcomes[i].failed);
  }
  for (std::size_t i : {2u, 4u}) {
    EXPECT_TRUE(outcomes[i].failed);
    EXPECT_EQ(outcomes[i].err, "drimblesig-mail: box: mail " + std::to_string(i + 1) +
                                   ": the process that read it ended by signal 9\n");
  }
  // The worker started last serves the next job.
  Outcomes next = process.scan(job({"ok"}));
  EXPECT_EQ(next[0].out, "read 1\n");
}

// Memory that runs out in the program while it takes a job's answers
// costs that job's mails, and its worker, whose answers were abandoned, is
// given up at once: it ends rather than wait on with what no one reads,
// and the next job goes to a worker started anew.
TEST(WorkerProcess, AJobThatRunsOutOfMemoryEndsItsWorker) {
  if (!DRIMBLESIG_OWN_NEW) GTEST_SKIP() << "the thread sanitizer's operator new cannot be replaced";
  const WorkerSettings settings = settingsFor(Options{}).workers;
  int pids[2];
  ASSERT_EQ(::pipe(pids), 0);
  auto readBig = [&](const MailPlace& place, std::string_view raw, int64_t,
                     const std::function<void()>& beforeParse) {
    beforeParse();
    MailAnswer reply;
    reply.out = "read " + std::to_string(place.mail) + "\n";
    if (raw == "big") {
      pid_t self = ::getpid();
      if (::write(pids[1], &self, sizeof self) != sizeof self) std::abort();
      reply.out = std::string(std::size_t{8} << 20, 'x');
    }
    reply.found = true;
    reply.blocks = 1;
    return reply;
  };
  auto spawner = Spawner::start([&](int socket) { serveWorker(socket, settings.read, readBig); });
  ASSERT_TRUE(spawner);
  WorkerState state(settings, spawner.get(), 0);
  Work work = job({"ok", "big", "ok", "ok"});
  failingFrom = std::size_t{4} << 20;  // the big answer cannot be had
  Outcomes outcomes = scanWork(state, work);
  failingFrom = SIZE_MAX;
  ASSERT_EQ(outcomes.size(), 4u);
  for (const Outcome& outcome : outcomes) EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcomes[1].err, "drimblesig-mail: box: mail 2: out of memory\n");
  pid_t worker = 0;
  ASSERT_EQ(::read(pids[0], &worker, sizeof worker), static_cast<ssize_t>(sizeof worker));
  int ended = static_cast<int>(::syscall(SYS_pidfd_open, worker, 0));
  if (ended < 0 && errno == ENOSYS) GTEST_SKIP() << "no pidfd_open here";
  ASSERT_TRUE(ended >= 0 || errno == ESRCH) << std::strerror(errno);
  if (ended >= 0) {  // else it has ended and been reaped already
    pollfd wait{ended, POLLIN, 0};
    EXPECT_EQ(::poll(&wait, 1, 60000), 1) << "the worker still waits with its answer";
    ::close(ended);
  }
  Outcomes next = scanWork(state, job({"ok", "ok"}));
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(next[0].out, "read 1\n");
  EXPECT_EQ(next[1].out, "read 2\n");
  ::close(pids[0]);
  ::close(pids[1]);
}

// A worker that is stopped (or hangs) on a mail costs that mail, named as
// the program's own doing, once the time limit has passed; the run goes
// on. The other mails take microseconds, far below the limit even on a
// machine whose every core is busy.
TEST(WorkerProcess, AStoppedWorkerIsEndedAfterTheTimeLimit) {
  Options options;
  options.mailTimeout = 10;
  const WorkerSettings settings = settingsFor(options).workers;
  auto spawner = Spawner::start([&](int socket) { serveWorker(socket, settings.read, readOrDie); });
  ASSERT_TRUE(spawner);
  WorkerProcess process(settings, spawner.get());
  Work work = job({"ok", "stop", "ok"});
  Outcomes outcomes = process.scan(work);
  expectCounted(outcomes, work);
  EXPECT_EQ(outcomes[0].out, "read 1\n");
  EXPECT_EQ(outcomes[2].out, "read 3\n");
  EXPECT_TRUE(outcomes[1].failed);
  EXPECT_EQ(outcomes[1].err,
            "drimblesig-mail: box: mail 2: the process that read it gave no answer in 10 s and "
            "was ended\n");
}

struct BrokenWorker {
  const char* name;
  std::function<void(int socket)> work;
  const char* reason;
};

TEST(WorkerProcess, AWorkerThatBreaksOffLeavesErrorsAndNoHang) {
  const WorkerSettings settings = settingsFor(Options{}).workers;
  const BrokenWorker cases[] = {
      {"an answer of the wrong mail",
       [](int socket) {
         Frame request, accepted, answer;
         if (!request.receive(socket, 1 << 20)) return;
         accepted.put(int64_t{1});
         answer.put(int64_t{7});  // not the first mail's index
         answer.put(int64_t{1});
         accepted.send(socket);
         answer.send(socket);
         ::pause();
       },
       "the process that read it gave an answer that could not be read"},
      {"an answer cut short",
       [](int socket) {
         Frame request, accepted;
         if (!request.receive(socket, 1 << 20)) return;
         accepted.put(int64_t{1});
         accepted.send(socket);
         int64_t size = 1000;
         sendAll(socket, &size, sizeof size);
         sendAll(socket, "short", 5);
       },
       "the process that read it ended"},
      {"an answer larger than any the program takes",
       [](int socket) {
         Frame request, accepted;
         if (!request.receive(socket, 1 << 20)) return;
         accepted.put(int64_t{1});
         accepted.send(socket);
         int64_t size = int64_t{1} << 40;
         sendAll(socket, &size, sizeof size);
         ::pause();
       },
       "the process that read it gave an answer too large to take and was ended"},
      {"no job read", [](int) {}, "the process that read it ended"},
  };
  for (const BrokenWorker& c : cases) {
    SCOPED_TRACE(c.name);
    auto spawner = Spawner::start(c.work);
    ASSERT_TRUE(spawner);
    WorkerProcess process(settings, spawner.get());
    Work work = job({"ok", "ok", "ok"});
    Outcomes outcomes = process.scan(work);
    expectCounted(outcomes, work);
    for (const Outcome& outcome : outcomes) {
      EXPECT_TRUE(outcome.failed);
      EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
    }
  }
}

// A file of /sys whose every read fails: the worker's reads of a file by
// its name and of a range of it each end in that mail's error, and the
// worker goes on.
TEST(WorkerProcess, AReadErrorIsAnErrorOfThatMailAlone) {
  const std::string path = "/sys/class/net/lo/speed";
  int fd = ::open(path.c_str(), O_RDONLY);
  char byte;
  bool fails = fd >= 0 && ::read(fd, &byte, 1) < 0 && errno == EINVAL;
  if (fd >= 0) ::close(fd);
  if (!fails) GTEST_SKIP() << path << " does not fail with EINVAL here";
  const WorkerSettings settings = settingsFor(Options{}).workers;
  auto spawner = Spawner::start([&](int socket) { serveWorker(socket, settings.read, readOrDie); });
  ASSERT_TRUE(spawner);
  WorkerProcess process(settings, spawner.get());
  Work named, range;
  named.mails.push_back({{path, 1, false, 1}});
  range.from = Work::From::file;
  range.owner = std::make_shared<OpenFile>(::open(path.c_str(), O_RDONLY));
  range.fd = range.owner->fd();
  range.mails.push_back({{path, 1, true, 1}, 10, 0, 10, 10});
  for (const Work* work : {&named, &range}) {
    Outcomes outcomes = process.scan(*work);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].failed);
    EXPECT_NE(outcomes[0].err.find(": Invalid argument\n"), std::string::npos) << outcomes[0].err;
    EXPECT_EQ(process.scan(job({"ok"}))[0].out, "read 1\n");
  }
}

TEST(WorkerProcess, NoWorkerToBeHadMakesEveryMailAnError) {
  const WorkerSettings settings = settingsFor(Options{}).workers;
  WorkerProcess process(settings, nullptr);
  Work work = job({"ok", "ok"});
  Outcomes outcomes = process.scan(work);
  expectCounted(outcomes, work);
  for (const Outcome& outcome : outcomes) {
    EXPECT_TRUE(outcome.failed);
    EXPECT_NE(outcome.err.find("no process could be started to read it"), std::string::npos);
  }
}

}  // namespace
