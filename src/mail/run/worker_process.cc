#include "mail/run/worker_process.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "mail/run/channel.h"
#include "mail/run/spawner.h"
#include "mail/run/worker_protocol.h"

namespace dsig::mail {

namespace {

const char* const brokenAnswer = "gave an answer that could not be read";

// Why the program gave up a worker whose answer did not come: empty where
// the worker ended by itself.
std::string whyNoAnswer(int error, int seconds) {
  if (error == EAGAIN || error == EWOULDBLOCK) {
    return "gave no answer in " + std::to_string(seconds) + " s and was ended";
  }
  if (error == EMSGSIZE) return "gave an answer too large to take and was ended";
  return {};
}

}  // namespace

WorkerProcess::~WorkerProcess() { stop(); }

bool WorkerProcess::start(int& error) {
  if (spawner_ == nullptr) {
    error = spawnError_;
    return false;
  }
  Spawner::Started started = spawner_->spawn();
  if (started.pid < 0) {
    error = started.error;
    return false;
  }
  pid_ = started.pid;
  socket_ = started.socket;
  givenUp_.clear();
  // A worker that is stopped or hangs must not hang the run: a wait for
  // its answer, or for room to send it a job, ends after the time limit.
  timeval limit{mailTimeout_, 0};
  ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  return true;
}

void WorkerProcess::stop() {
  if (socket_ < 0) return;
  ::close(socket_);
  socket_ = -1;
  // It ends on the closed socket once its mail is done; the spawner reaps it.
  pid_ = -1;
}

std::string WorkerProcess::howItEnded() {
  ::close(socket_);
  socket_ = -1;
  int status = spawner_->end(pid_);
  pid_ = -1;
  // Where the program gave it up, its end is the program's doing.
  if (!givenUp_.empty()) return givenUp_;
  if (status >= 0 && WIFSIGNALED(status)) {
    return "ended by signal " + std::to_string(WTERMSIG(status));
  }
  if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    return "ended with status " + std::to_string(WEXITSTATUS(status));
  }
  return "ended";
}

std::size_t WorkerProcess::exchange(const Work& work, std::size_t first, Outcomes& outcomes) {
  Frame request;
  putRequest(request, work, first);
  Frame accepted;
  int64_t count = 0;
  if (!request.send(socket_, work.fd) || !accepted.receive(socket_, sizeof count + 8) ||
      !accepted.take(count)) {
    return SIZE_MAX;  // it read none of them
  }
  std::size_t most = largestFrame_;
  std::size_t i = first;
  while (i < work.mails.size()) {
    Frame reply;
    int64_t index = 0, answered = 0;
    if (!reply.receive(socket_, most)) {
      givenUp_ = whyNoAnswer(errno, mailTimeout_);
      return i;
    }
    if (!reply.take(index) || index != static_cast<int64_t>(i - first) || !reply.take(answered) ||
        answered < 1 || static_cast<uint64_t>(answered) > work.mails.size() - i) {
      givenUp_ = brokenAnswer;
      return i;
    }
    for (int64_t k = 0; k < answered; ++k, ++i) {
      if (!takeAnswer(reply, work.from, outcomes[i])) {
        givenUp_ = brokenAnswer;
        return i;
      }
    }
    if (!reply.done()) {
      givenUp_ = brokenAnswer;
      return i;
    }
  }
  return i;
}

Outcomes WorkerProcess::scan(const Work& work) {
  Outcomes outcomes(work.mails.size());
  for (std::size_t i = 0; i < work.mails.size(); ++i) outcomes[i] = mailOutcome(work.mails[i]);
  std::size_t next = 0;
  int unread = 0;
  while (next < work.mails.size()) {
    int error = 0;
    if (socket_ < 0 && !start(error)) {
      std::string reason =
          std::string("no process could be started to read it, nor the mails after it: ") +
          std::strerror(error);
      for (; next < work.mails.size(); ++next) {
        outcomes[next] = mailFailure(work.mails[next], reason);
        outcomes[next].noWorker = true;
      }
      break;
    }
    std::size_t done = exchange(work, next, outcomes);
    if (done == work.mails.size()) break;
    // A worker that had ended before this job read none of it: it goes to
    // the next one, but not for ever.
    bool readNone = done == SIZE_MAX;
    std::string how = howItEnded();
    if (readNone && ++unread <= 2) continue;
    if (readNone) done = next;
    outcomes[done] = mailFailure(work.mails[done], "the process that read it " + how);
    next = done + 1;
  }
  return outcomes;
}

}  // namespace dsig::mail
