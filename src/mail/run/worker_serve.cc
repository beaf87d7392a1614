#include "mail/run/worker_serve.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "mail/run/channel.h"
#include "mail/run/diagnostics.h"
#include "mail/run/mail_read.h"
#include "mail/run/worker_protocol.h"

namespace dsig::mail {

namespace {

// The bytes of the mails of one job, as the worker reads them.
class MailBytes {
 public:
  MailBytes(int64_t cap, const RequestHead& head, int fd) : cap_(cap), head_(head), fd_(fd) {}
  ~MailBytes() {
    if (fd_ >= 0) ::close(fd_);
  }
  MailBytes(const MailBytes&) = delete;
  MailBytes& operator=(const MailBytes&) = delete;

  // The mail's bytes, valid until the next mail's; an error's text where
  // they cannot be read.
  std::string read(const MailRef& mail, std::string_view data, std::string_view& bytes,
                   int64_t& fullLength) {
    fullLength = mail.fullLength;
    std::string error;
    switch (head_.from) {
      case Work::From::names:
        error = readNamed(mail.place.source, fullLength);
        break;
      case Work::From::file:
        error = readRange(mail, fullLength);
        break;
      case Work::From::data:
        bytes = data;
        return {};
    }
    bytes = buffer_;
    return error;
  }
  void release() { buffer_ = std::string(); }
  // Whether the last mail read ended early, its file cut short meanwhile.
  bool endedEarly() const { return endedEarly_; }

 private:
  // A file of one message: a regular file, read up to the cap. A FIFO put
  // in its place would block the open, so it is opened without waiting.
  std::string readNamed(const std::string& path, int64_t& fullLength) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::strerror(errno);
    struct stat status;
    std::string error;
    if (::fstat(fd, &status) != 0) {
      error = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
      error = "not a regular file";
    } else {
      error = readUpToCap(fd, status.st_size, fullLength);
      fullLength = std::max<int64_t>(fullLength, status.st_size);
    }
    if (::close(fd) != 0 && error.empty()) error = std::strerror(errno);
    return error;
  }

  // Reads a regular file until its end or one byte past the cap, first as
  // much as it says it holds and one more: a file of /proc or /sys may say
  // another size. A read of a regular file that gives less than asked has
  // reached its end.
  std::string readUpToCap(int fd, int64_t size, int64_t& fullLength) {
    std::string& bytes = buffer_;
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

  // A mail of an mbox, read through the descriptor that came with the job.
  std::string readRange(const MailRef& mail, int64_t& fullLength) {
    std::string& bytes = buffer_;
    bytes.clear();
    endedEarly_ = false;
    if (fd_ < 0) return std::strerror(EBADF);
    std::size_t want = static_cast<std::size_t>(std::min(mail.length, cap_));
    bytes.resize(want);
    std::size_t got = 0;
    while (got < want) {
      ssize_t n = ::pread(fd_, bytes.data() + got, want - got,
                          static_cast<off_t>(mail.start) + static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::strerror(errno);
      if (n == 0) {
        endedEarly_ = true;
        return "the file was cut short while it was read";
      }
      got += static_cast<std::size_t>(n);
    }
    fullLength = std::max(fullLength, mail.length);
    return {};
  }

  int64_t cap_;
  const RequestHead& head_;
  int fd_;
  std::string buffer_;
  bool endedEarly_ = false;
};

// The answers of a job's mails, sent a few at a time: those of the mails
// passed over without a parse wait for the next that is parsed, so that
// the worker wakes the program less often. A worker that ends outside the
// libraries (killed, say) is taken to have ended on the first mail it had
// not answered.
class Answers {
 public:
  explicit Answers(int socket) : socket_(socket) {}
  void add(int64_t index, const MailAnswer& reply, int64_t bytes) {
    if (count_ == 0) first_ = index;
    ++count_;
    putAnswer(pending_, reply, bytes);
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
bool serveJob(int socket, const ReadMail& read, const ReadLimits& limits) {
  Frame request;
  int fd = -1;
  if (!request.receive(socket, limits.largestFrame, fd)) return false;
  RequestHead head;
  if (!takeRequestHead(request, head)) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  MailBytes input(limits.mailCap, head, fd);
  Frame accepted;
  accepted.put(head.count);
  if (!accepted.send(socket)) return false;
  Answers answers(socket);
  bool parsed = false;
  std::function<void()> beforeParse = [&answers, &parsed] {
    answers.send();
    parsed = true;
  };
  for (int64_t i = 0; i < head.count; ++i) {
    MailRef mail;
    std::string_view data;
    if (!takeMail(request, head, mail, data)) return false;
    int64_t fullLength = 0;
    std::string error;
    MailAnswer reply;
    try {
      std::string_view bytes;
      error = input.read(mail, data, bytes, fullLength);
      if (error.empty()) reply = read(mail.place, bytes, fullLength, beforeParse);
    } catch (const std::bad_alloc&) {
      reply = MailAnswer{};
      input.release();
      error = "out of memory";
    }
    if (!error.empty()) {
      reply.err += formatWarnings(mail.place, {error});
      reply.failed = true;
      reply.endedEarly = input.endedEarly();
    }
    answers.add(i, reply, fullLength);
    // Nor may a mail that was parsed be taken for the next one's.
    if (parsed) answers.send();
    parsed = false;
  }
  answers.send();
  return true;
}

}  // namespace

void serveWorker(int socket, const ReadLimits& limits, const ReadMail& read) {
  // Nothing of a worker goes to standard output.
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, 1);
    ::close(null);
  }
  while (serveJob(socket, read, limits)) {
  }
}

void serveWorker(int socket, const WorkerSettings& settings) {
  warnOfLibraryMessages();
  MailReader mailReader(settings);
  serveWorker(socket, settings.read,
              [&mailReader](const MailPlace& place, std::string_view raw, int64_t fullLength,
                            const std::function<void()>& beforeParse) {
                mailReader.beforeParse = beforeParse;
                return mailReader.read(place, raw, fullLength);
              });
}

}  // namespace dsig::mail
