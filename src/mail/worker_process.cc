/*
 * Scans mail files in a forked child process and brings the results back over two pipes. The child
 * stays in serve, where it reads a frame of places, scans them in order and answers with one frame
 * of outcomes. scanFiles is the parent's side: it sends one job and blocks until the reply, so one
 * job is under way at a time. Both sides must put and take the same fields in the same order, as
 * nothing in a frame names them. A failed exchange goes to lost, which ends the child and makes up
 * failed outcomes.
 */
#include "mail/worker_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dsig::mail {

namespace {

// The ends that this process holds of the pipes of the workers started so
// far: a worker started later closes them.
std::vector<int> heldEnds;

// A pipe may accept only part of the data, so this goes on until all is written; a signal merely
// repeats the call.
bool writeAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// False also when the pipe ends before size bytes have come, which is how either side learns that
// the other is gone.
bool readAll(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Both ends are this program on this machine: numbers go as they are held.
class Frame {
 public:
  // A number takes 8 bytes and a string its length first: "ab" becomes 8 bytes holding 2, then the
  // 2 characters. send puts the total, here 10, before them.
  void put(int64_t value) { bytes_.append(reinterpret_cast<const char*>(&value), sizeof value); }
  void put(const std::string& value) {
    put(static_cast<int64_t>(value.size()));
    bytes_.append(value);
  }
  bool send(int fd) const {
    int64_t size = static_cast<int64_t>(bytes_.size());
    return writeAll(fd, &size, sizeof size) && writeAll(fd, bytes_.data(), bytes_.size());
  }
  bool receive(int fd) {
    int64_t size = 0;
    if (!readAll(fd, &size, sizeof size) || size < 0) return false;
    bytes_.resize(static_cast<std::size_t>(size));
    // Taking starts over with each frame received, so no position is left from the one before.
    read_ = 0;
    return readAll(fd, bytes_.data(), bytes_.size());
  }
  bool take(int64_t& value) {
    // read_ never passes the end of bytes_, so the difference does not wrap; a short frame gives
    // false.
    if (bytes_.size() - read_ < sizeof value) return false;
    std::memcpy(&value, bytes_.data() + read_, sizeof value);
    read_ += sizeof value;
    return true;
  }
  bool take(std::string& value) {
    int64_t size = 0;
    if (!take(size) || size < 0 || static_cast<uint64_t>(size) > bytes_.size() - read_) {
      return false;
    }
    value.assign(bytes_, read_, static_cast<std::size_t>(size));
    read_ += static_cast<std::size_t>(size);
    return true;
  }

 private:
  std::string bytes_;
  std::size_t read_ = 0;
};

void putOutcome(Frame& frame, const Outcome& outcome) {
  frame.put(outcome.out);
  frame.put(outcome.err);
  // Flags travel as 0 or 1, since a frame knows only numbers and strings; takeOutcome turns them
  // back.
  frame.put(int64_t{outcome.found});
  frame.put(int64_t{outcome.failed});
  frame.put(outcome.bytes);
  frame.put(outcome.mails);
  frame.put(outcome.file);
  frame.put(outcome.fileIndex);
  frame.put(outcome.blocks);
}

bool takeOutcome(Frame& frame, Outcome& outcome) {
  int64_t found = 0, failed = 0;
  if (!frame.take(outcome.out) || !frame.take(outcome.err) || !frame.take(found) ||
      !frame.take(failed) || !frame.take(outcome.bytes) || !frame.take(outcome.mails) ||
      !frame.take(outcome.file) || !frame.take(outcome.fileIndex) || !frame.take(outcome.blocks)) {
    return false;
  }
  outcome.found = found != 0;
  outcome.failed = failed != 0;
  return true;
}

void putPlace(Frame& frame, const MailPlace& place) {
  frame.put(place.source);
  frame.put(place.mail);
  frame.put(int64_t{place.inMbox});
  frame.put(place.fileIndex);
}

bool takePlace(Frame& frame, MailPlace& place) {
  int64_t inMbox = 0;
  if (!frame.take(place.source) || !frame.take(place.mail) || !frame.take(inMbox) ||
      !frame.take(place.fileIndex)) {
    return false;
  }
  place.inMbox = inMbox != 0;
  return true;
}

// Runs only in the child. It leaves by _exit, so that the exit handlers and unwritten stdio
// buffers copied from the parent are not run or flushed a second time.
[[noreturn]] void serve(int in, int out, const Options& options) {
  WorkerState state(options);
  for (;;) {
    Frame job;
    int64_t count = 0;
    // The parent closing its end is the normal way to stop: receive then fails and the child ends
    // with status 0.
    if (!job.receive(in) || !job.take(count)) ::_exit(0);
    Frame reply;
    reply.put(count);
    for (int64_t i = 0; i < count; ++i) {
      MailPlace place;
      if (!takePlace(job, place)) ::_exit(0);
      // Outcomes go back in the order of the places; scanFiles matches them by position alone.
      putOutcome(reply, scanMessageFile(state, place));
    }
    if (!reply.send(out)) ::_exit(0);
  }
}

}  // namespace

std::unique_ptr<WorkerProcess> WorkerProcess::start(const Options& options) {
  int toChild[2], fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) return nullptr;
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    return nullptr;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    // Without this, a later worker would keep an earlier one's job pipe open for writing, and that
    // worker would never see its end when the parent closes it.
    for (int fd : heldEnds) ::close(fd);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    serve(toChild[0], fromChild[1], options);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  // The child's ends are closed by now in either case; for the parent this matters because a dead
  // child must leave no writer on the reply pipe, or reading from it would never end.
  if (pid < 0) {
    ::close(toChild[1]);
    ::close(fromChild[0]);
    return nullptr;
  }
  // Listed only after the fork: the new child closes its own pair by name, and only later children
  // find it here.
  heldEnds.push_back(toChild[1]);
  heldEnds.push_back(fromChild[0]);
  return std::unique_ptr<WorkerProcess>(new WorkerProcess(pid, toChild[1], fromChild[0]));
}

// The pipes are closed before the wait, since the end of its job pipe is what makes the child
// leave serve.
WorkerProcess::~WorkerProcess() {
  ::close(toChild_);
  ::close(fromChild_);
  // After lost the child has already been waited for and pid_ is -1.
  if (pid_ > 0) {
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

// Gives up the whole batch: each place gets a failed outcome, even if some replies had been read.
Outcomes WorkerProcess::lost(const std::vector<MailPlace>& places) {
  ::kill(pid_, SIGKILL);  // in case it lives on with its pipes broken
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // A child that had already crashed keeps its own status, as the signal sent above no longer
  // affects it; signal 11 gives "ended by signal 11".
  std::string how =
      WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) : "ended";
  Outcomes outcomes;
  for (const MailPlace& place : places) {
    Outcome outcome;
    outcome.err = diagnosticLine(place.source + ": the process that read it " + how);
    outcome.failed = true;
    outcome.mails = 1;
    outcome.file = place.source;
    outcome.fileIndex = place.fileIndex;
    outcomes.push_back(std::move(outcome));
  }
  return outcomes;
}

Outcomes WorkerProcess::scanFiles(const std::vector<MailPlace>& places) {
  Frame job;
  job.put(static_cast<int64_t>(places.size()));
  for (const MailPlace& place : places) putPlace(job, place);
  Frame reply;
  int64_t count = 0;
  // The child reads the whole job before it replies, so the two never block writing to each other.
  // The echoed count must match before outcomes are taken.
  if (!job.send(toChild_) || !reply.receive(fromChild_) || !reply.take(count) ||
      count != static_cast<int64_t>(places.size())) {
    return lost(places);
  }
  Outcomes outcomes(places.size());
  for (Outcome& outcome : outcomes) {
    if (!takeOutcome(reply, outcome)) return lost(places);
  }
  return outcomes;
}

}  // namespace dsig::mail
