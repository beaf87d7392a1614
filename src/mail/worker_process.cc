#include "mail/worker_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mail/channel.h"
#include "mail/mail_read.h"
#include "mail/spawner.h"

namespace dsig::mail {

namespace {

// The largest frame either end takes: the mails of a job, or the output
// of one mail, which may be some times the mail's size.
std::size_t largestFrame(const Options& options) {
  int64_t most = 4 * mailCap(options) + (int64_t{64} << 20);
  return static_cast<std::size_t>(std::min<uint64_t>(static_cast<uint64_t>(most), SIZE_MAX / 2));
}

void putMail(Frame& frame, const MailRef& mail) {
  frame.put(mail.place.source);
  frame.put(mail.place.mail);
  frame.put(int64_t{mail.place.inMbox});
  frame.put(mail.start);
  frame.put(mail.length);
  frame.put(mail.fullLength);
}

bool takeMail(Frame& frame, MailRef& mail) {
  int64_t inMbox = 0;
  if (!frame.take(mail.place.source) || !frame.take(mail.place.mail) || !frame.take(inMbox) ||
      !frame.take(mail.start) || !frame.take(mail.length) || !frame.take(mail.fullLength)) {
    return false;
  }
  mail.place.inMbox = inMbox != 0;
  return mail.start >= 0 && mail.length >= 0;
}

constexpr int64_t foundFlag = 1, failedFlag = 2;

// The bytes of the mails of one job, as the worker reads them.
class JobInput {
 public:
  JobInput(const Options& options, Work::From from, int fd, const std::string& path, int64_t device,
           int64_t inode)
      : cap_(mailCap(options)), from_(from), fd_(fd), path_(path), device_(device), inode_(inode) {}
  ~JobInput() {
    if (fd_ >= 0) ::close(fd_);
  }
  JobInput(const JobInput&) = delete;
  JobInput& operator=(const JobInput&) = delete;

  // The mail's bytes into bytes; an error's text where they cannot be read.
  std::string read(const MailRef& mail, std::string_view data, std::string& bytes,
                   int64_t& fullLength) {
    fullLength = mail.fullLength;
    switch (from_) {
      case Work::From::names:
        return readNamed(mail.place.source, bytes, fullLength);
      case Work::From::file:
        return readRange(mail, bytes, fullLength);
      case Work::From::data:
        bytes.assign(data);
        return {};
    }
    return "no such job";
  }

 private:
  // A file of one message: a regular file, read up to the cap. A FIFO put
  // in its place would block the open, so it is opened without waiting.
  std::string readNamed(const std::string& path, std::string& bytes, int64_t& fullLength) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::strerror(errno);
    struct stat status;
    std::string error;
    if (::fstat(fd, &status) != 0) {
      error = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
      error = "not a regular file";
    } else {
      error = readUpToCap(fd, status.st_size, bytes, fullLength);
      fullLength = std::max<int64_t>(fullLength, status.st_size);
    }
    if (::close(fd) != 0 && error.empty()) error = std::strerror(errno);
    return error;
  }

  // Reads a regular file until its end or one byte past the cap, first as
  // much as it says it holds and one more: a file of /proc or /sys may say
  // another size. A read of a regular file that gives less than asked has
  // reached its end.
  std::string readUpToCap(int fd, int64_t size, std::string& bytes, int64_t& fullLength) {
    bytes.clear();
    std::size_t most = static_cast<std::size_t>(cap_);
    std::size_t step = static_cast<std::size_t>(std::clamp<int64_t>(size + 1, 4096, cap_ + 1));
    for (;;) {
      std::size_t want = std::min(step, most + 1 - bytes.size());
      std::size_t have = bytes.size();
      bytes.resize(have + want);
      ssize_t n = ::pread(fd, bytes.data() + have, want, static_cast<off_t>(have));
      if (n < 0 && errno == EINTR) {
        bytes.resize(have);
        continue;
      }
      if (n < 0) return std::strerror(errno);
      bytes.resize(have + static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < want || bytes.size() > most) break;
      step = std::min<std::size_t>(step * 2, std::size_t{1} << 24);
    }
    fullLength = static_cast<int64_t>(bytes.size());
    if (bytes.size() > most) bytes.resize(most);
    return {};
  }

  // A mail of an mbox: the file opened once a job, by its name where it
  // did not come open, and checked to be the one that was split.
  std::string readRange(const MailRef& mail, std::string& bytes, int64_t& fullLength) {
    if (fd_ < 0) {
      fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      if (fd_ < 0) return std::strerror(errno);
      struct stat status;
      if (::fstat(fd_, &status) != 0) return std::strerror(errno);
      if (static_cast<int64_t>(status.st_dev) != device_ ||
          static_cast<int64_t>(status.st_ino) != inode_) {
        return "the file was replaced while it was read";
      }
    }
    std::size_t want = static_cast<std::size_t>(std::min(mail.length, cap_));
    bytes.resize(want);
    std::size_t got = 0;
    while (got < want) {
      ssize_t n = ::pread(fd_, bytes.data() + got, want - got,
                          static_cast<off_t>(mail.start) + static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::strerror(errno);
      if (n == 0) break;  // the file was cut short meanwhile
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    fullLength = std::max(fullLength, mail.length);
    return {};
  }

  int64_t cap_;
  Work::From from_;
  int fd_;
  const std::string& path_;
  int64_t device_, inode_;
};

// The answers of a job's mails, sent a few at a time: those of the mails
// passed over without a parse wait for the next that is parsed, so that
// the worker wakes the program less often. Every answer is sent before a
// parse starts and once it is done, so that a worker that ends in the
// libraries is known to have ended on that mail; one that ends elsewhere
// (killed, say) is taken to have ended on the first mail it had not
// answered.
class Answers {
 public:
  explicit Answers(int socket) : socket_(socket) {}
  void add(int64_t index, const MailReply& reply, int64_t bytes) {
    if (count_ == 0) first_ = index;
    ++count_;
    pending_.put(bytes);
    pending_.put(reply.out);
    pending_.put(reply.err);
    pending_.put((reply.found ? foundFlag : 0) | (reply.failed ? failedFlag : 0));
    pending_.put(reply.blocks);
  }
  void send() {
    if (count_ == 0) return;
    Frame frame;
    frame.put(first_);
    frame.put(count_);
    frame.append(pending_);
    if (!frame.send(socket_)) ::_exit(0);
    pending_ = Frame();
    count_ = 0;
  }

 private:
  int socket_;
  Frame pending_;
  int64_t first_ = 0, count_ = 0;
};

// One job: its request read whole and accepted, then the mails' answers.
bool serveJob(int socket, const ReadMail& read, const Options& options) {
  Frame request;
  int fd = -1;
  if (!request.receive(socket, largestFrame(options), fd)) return false;
  int64_t from = 0, count = 0, device = 0, inode = 0;
  std::string path;
  if (!request.take(from) || !request.take(path) || !request.take(device) || !request.take(inode) ||
      !request.take(count) || from < 0 || from > 2 || count < 0) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  JobInput input(options, static_cast<Work::From>(from), fd, path, device, inode);
  Frame accepted;
  accepted.put(count);
  if (!accepted.send(socket)) return false;
  Answers answers(socket);
  bool parsed = false;
  std::function<void()> beforeParse = [&answers, &parsed] {
    answers.send();
    parsed = true;
  };
  std::string bytes;
  for (int64_t i = 0; i < count; ++i) {
    MailRef mail;
    std::string_view data;
    if (!takeMail(request, mail) || (from == 2 && !request.take(data))) return false;
    int64_t fullLength = 0;
    std::string error;
    MailReply reply;
    try {
      error = input.read(mail, data, bytes, fullLength);
      if (error.empty()) reply = read(mail.place, bytes, fullLength, beforeParse);
    } catch (const std::bad_alloc&) {
      reply = MailReply{};
      bytes = std::string();
      error = "out of memory";
    }
    if (!error.empty()) {
      reply.err += formatWarnings(mail.place, {error});
      reply.failed = true;
    }
    answers.add(i, reply, fullLength);
    // Nor may a mail that was parsed be taken for the next one's.
    if (parsed) answers.send();
    parsed = false;
  }
  answers.send();
  return true;
}

bool takeAnswer(Frame& frame, Work::From from, Outcome& outcome) {
  int64_t bytes = 0, flags = 0;
  Outcome taken = outcome;
  if (!frame.take(bytes) || !frame.take(taken.out) || !frame.take(taken.err) ||
      !frame.take(flags) || !frame.take(taken.blocks)) {
    return false;
  }
  // A file by its name stands for as many bytes as the worker found in it.
  if (from == Work::From::names) taken.bytes = std::max<int64_t>(bytes, 0);
  taken.found = (flags & foundFlag) != 0;
  taken.failed = (flags & failedFlag) != 0;
  outcome = std::move(taken);
  return true;
}

}  // namespace

void serveWorker(int socket, const Options& options, const ReadMail& read) {
  // Nothing of a worker goes to standard output.
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, 1);
    ::close(null);
  }
  while (serveJob(socket, read, options)) {
  }
}

void serveWorker(int socket, const Options& options) {
  warnOfLibraryMessages();
  MailReader reader(options);
  serveWorker(socket, options,
              [&reader](const MailPlace& place, std::string_view raw, int64_t fullLength,
                        const std::function<void()>& beforeParse) {
                reader.beforeParse = beforeParse;
                return reader.read(place, raw, fullLength);
              });
}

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
  answerBroken_ = false;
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
  ::kill(pid_, SIGKILL);  // in case it lives on with its socket broken
  ::close(socket_);
  socket_ = -1;
  int status = spawner_->waitFor(pid_);
  pid_ = -1;
  if (answerBroken_) return "gave an answer that could not be read";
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
  request.put(static_cast<int64_t>(work.from));
  request.put(work.path);
  request.put(work.device);
  request.put(work.inode);
  request.put(static_cast<int64_t>(work.mails.size() - first));
  for (std::size_t i = first; i < work.mails.size(); ++i) {
    const MailRef& mail = work.mails[i];
    putMail(request, mail);
    if (work.from == Work::From::data) {
      request.put(
          std::string_view(*work.data)
              .substr(static_cast<std::size_t>(mail.start), static_cast<std::size_t>(mail.length)));
    }
  }
  int fd = work.file ? work.file->fd() : -1;
  Frame accepted;
  int64_t count = 0;
  if (!request.send(socket_, fd) || !accepted.receive(socket_, sizeof count + 8) ||
      !accepted.take(count)) {
    return SIZE_MAX;  // it read none of them
  }
  std::size_t most = largestFrame(options_);
  std::size_t i = first;
  while (i < work.mails.size()) {
    Frame reply;
    int64_t index = 0, answered = 0;
    if (!reply.receive(socket_, most)) return i;
    if (!reply.take(index) || index != static_cast<int64_t>(i - first) || !reply.take(answered) ||
        answered < 1 || static_cast<uint64_t>(answered) > work.mails.size() - i) {
      answerBroken_ = true;
      return i;
    }
    for (int64_t k = 0; k < answered; ++k, ++i) {
      if (!takeAnswer(reply, work.from, outcomes[i])) {
        answerBroken_ = true;
        return i;
      }
    }
    if (!reply.done()) {
      answerBroken_ = true;
      return i;
    }
  }
  return i;
}

Outcomes WorkerProcess::scan(const Work& work) {
  Outcomes outcomes(work.mails.size());
  for (std::size_t i = 0; i < work.mails.size(); ++i) {
    const MailRef& mail = work.mails[i];
    outcomes[i].file = mail.place.source;
    outcomes[i].fileIndex = mail.fileIndex;
    outcomes[i].bytes = mail.inputBytes;
    outcomes[i].mails = 1;
  }
  std::size_t next = 0;
  int unread = 0;
  while (next < work.mails.size()) {
    int error = 0;
    if (socket_ < 0 && !start(error)) {
      std::string reason =
          std::string("no process could be started to read it: ") + std::strerror(error);
      for (; next < work.mails.size(); ++next) {
        outcomes[next] = mailFailure(work.mails[next], reason);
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
