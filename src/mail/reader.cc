#include "mail/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "mail/mbox_split.h"
#include "mail/source.h"

namespace dsig::mail {

namespace {

int64_t span(const Work& work) {
  if (work.mails.empty()) return 0;
  const MailRef& last = work.mails.back();
  return last.start + last.length - work.mails.front().start;
}

bool full(const Work& work) {
  return work.mails.size() >= Reader::mailsPerJob || span(work) >= Reader::bytesPerJob;
}

// A work like this one, with no mails yet.
Work emptied(const Work& work) {
  Work next;
  next.from = work.from;
  next.file = work.file;
  next.path = work.path;
  next.device = work.device;
  next.inode = work.inode;
  return next;
}

// The mails of a stream as they come, their bytes gathered for jobs: of a
// mail larger than the cap, only the start is kept.
class StreamMails {
 public:
  StreamMails(const std::string& name, int64_t fileIndex, int64_t cap, bool mbox,
              const std::function<void(Work&)>& submit)
      : name_(name), fileIndex_(fileIndex), cap_(cap), mbox_(mbox), submit_(submit) {
    work_.from = Work::From::data;
    data_ = std::make_shared<std::string>();
  }

  void take(std::string_view bytes) {
    if (handedOn_) return;
    std::size_t room = static_cast<std::size_t>(std::max<int64_t>(cap_ - kept_, 0));
    data_->append(bytes.substr(0, room));
    kept_ += static_cast<int64_t>(std::min(room, bytes.size()));
    length_ += static_cast<int64_t>(bytes.size());
    // One message larger than the cap is scanned at once: its end may be
    // far off, or never come.
    if (!mbox_ && length_ > cap_ && !handedOn_) {
      end(length_);
      handedOn_ = true;
    }
  }

  // The mail taken so far ends; consumed: the bytes read of the input.
  void end(int64_t consumed) {
    if (handedOn_) return;
    MailRef mail;
    mail.place = {name_, ++mails_, mbox_};
    mail.fileIndex = fileIndex_;
    mail.start = static_cast<int64_t>(data_->size()) - kept_;
    mail.length = kept_;
    mail.fullLength = length_;
    mail.inputBytes = consumed - consumedBefore_;
    consumedBefore_ = consumed;
    work_.mails.push_back(mail);
    kept_ = length_ = 0;
    if (full(work_)) flush();
  }

  // Hands on the mails that have ended; the one begun goes with the next job.
  void flush() {
    if (work_.mails.empty()) return;
    auto next = std::make_shared<std::string>(
        data_->substr(data_->size() - static_cast<std::size_t>(kept_)));
    data_->resize(data_->size() - static_cast<std::size_t>(kept_));
    work_.data = std::move(data_);
    submit_(work_);
    work_ = emptied(work_);
    data_ = std::move(next);
  }

 private:
  const std::string& name_;
  int64_t fileIndex_, cap_;
  bool mbox_;
  const std::function<void(Work&)>& submit_;
  Work work_;
  std::shared_ptr<std::string> data_;
  int64_t mails_ = 0;
  int64_t kept_ = 0, length_ = 0;  // of the mail begun
  int64_t consumedBefore_ = 0;
  bool handedOn_ = false;
};

}  // namespace

Reader::Reader(Pool& pool, const Options& options)
    : pool_(pool), options_(options), cap_(mailCap(options)) {}

void Reader::submit(Work& work) {
  if (work.mails.empty()) return;
  if (&work != &named_) finish();  // the files gathered so far go first, in the input's order
  std::size_t weight = work.data ? work.data->size() : 0;
  auto shared = std::make_shared<const Work>(std::move(work));
  work = emptied(*shared);
  pool_.submit([shared](WorkerState& state) { return scanWork(state, *shared); }, weight);
}

void Reader::finish() { submit(named_); }

void Reader::addNamed(const std::string& path) {
  MailRef mail;
  mail.place = {path, 1, false};
  mail.fileIndex = fileIndex_;
  named_.mails.push_back(mail);
  if (named_.mails.size() == 32) finish();
}

void Reader::fail(const std::string& name, int error) {
  finish();
  Outcome outcome = failure(name, fileIndex_, error);
  pool_.submit([outcome](WorkerState&) { return Outcomes{outcome}; }, 0);
}

void Reader::failed(const std::string& path, int error) {
  ++fileIndex_;
  fail(path, error);
}

void Reader::standardInput() {
  ++fileIndex_;
  try {
    readOpened("-", 0, true);
  } catch (const std::bad_alloc&) {
    fail("-", ENOMEM);
  }
}

void Reader::file(const std::string& path, FileKind kind) {
  ++fileIndex_;
  if (kind == FileKind::message) return addNamed(path);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(path, errno);
  try {
    readOpened(path, fd, false);
  } catch (const std::bad_alloc&) {
    fail(path, ENOMEM);
  }
  if (::close(fd) != 0) fail(path, errno);
}

void Reader::readOpened(const std::string& name, int fd, bool standard) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return fail(name, errno);
  if (S_ISDIR(status.st_mode)) return fail(name, EISDIR);
  if (!S_ISREG(status.st_mode)) {
    StreamInput input(fd);
    return readStream(name, input);
  }
  // Standard input may stand anywhere in its file: the rest is read.
  off_t start = standard ? ::lseek(fd, 0, SEEK_CUR) : 0;
  if (start < 0) return fail(name, errno);
  readFile(name, fd, start, status.st_size - start, standard);
}

void Reader::readFile(const std::string& name, int fd, int64_t start, int64_t size, bool standard) {
  char head[8];
  ssize_t n;
  do {
    n = ::pread(fd, head, fromLine.size(), start);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail(name, errno);
  switch (contentOf({head, static_cast<std::size_t>(n)})) {
    case Content::gzip: {
      StreamInput input(fd);
      return readStream(name, input);
    }
    case Content::mbox:
      return readMboxFile(name, fd, start, standard);
    case Content::message:
      break;
  }
  if (!standard) return addNamed(name);
  Work work;
  work.from = Work::From::file;
  work.file = std::make_shared<Descriptor>(fd);
  MailRef mail;
  mail.place = {name, 1, false};
  mail.fileIndex = fileIndex_;
  mail.start = start;
  mail.length = mail.fullLength = mail.inputBytes = std::max<int64_t>(size, 0);
  work.mails.push_back(mail);
  submit(work);
}

void Reader::readMboxFile(const std::string& name, int fd, int64_t start, bool standard) {
  Work work;
  work.from = Work::From::file;
  if (standard) {
    work.file = std::make_shared<Descriptor>(fd);
  } else {
    struct stat status;
    if (::fstat(fd, &status) != 0) return fail(name, errno);
    work.path = name;
    work.device = static_cast<int64_t>(status.st_dev);
    work.inode = static_cast<int64_t>(status.st_ino);
  }
  FromLines lines(start);
  std::vector<int64_t> starts;
  std::string buffer(std::size_t{1} << 20, '\0');
  int64_t at = start, mailStart = start, mail = 0;
  auto end = [&](int64_t stop) {
    MailRef ref;
    ref.place = {name, ++mail, true};
    ref.fileIndex = fileIndex_;
    ref.start = mailStart;
    ref.length = ref.fullLength = ref.inputBytes = stop - mailStart;
    work.mails.push_back(ref);
    if (full(work)) submit(work);
  };
  while (going()) {
    ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      submit(work);
      return fail(name, error);
    }
    if (n == 0) break;
    starts.clear();
    lines.scan({buffer.data(), static_cast<std::size_t>(n)}, at, starts);
    for (int64_t next : starts) {
      if (next > mailStart) end(next);
      mailStart = next;
    }
    at += n;
  }
  if (at > mailStart) end(at);
  submit(work);
}

void Reader::readStream(const std::string& name, StreamInput& input) {
  std::string_view piece;
  std::string head;
  bool ok = true;
  // What it holds shows in its first bytes, which may come one at a time.
  while (head.size() < fromLine.size() && (ok = input.next(piece)) && !piece.empty()) {
    head.append(piece);
  }
  if (!ok) return fail(name, input.error());
  bool mbox = contentOf(head) == Content::mbox;
  std::function<void(Work&)> hand = [this](Work& work) { submit(work); };
  StreamMails mails(name, fileIndex_, cap_, mbox, hand);
  FromLines lines;
  std::vector<int64_t> starts;
  int64_t offset = 0;
  // Where the input stands at a place of the text, in bytes of the input:
  // gzip's position is known only after each piece it is read in.
  auto position = [&](int64_t text) { return input.compressed() ? input.consumed() : text; };
  auto take = [&](std::string_view bytes) {
    starts.clear();
    if (mbox) lines.scan(bytes, offset, starts);
    std::size_t from = 0;
    for (int64_t start : starts) {
      std::size_t at = static_cast<std::size_t>(start - offset);
      mails.take(bytes.substr(from, at - from));
      if (start > 0) mails.end(position(start));
      from = at;
    }
    mails.take(bytes.substr(from));
    offset += static_cast<int64_t>(bytes.size());
    if (input.drained()) mails.flush();
  };
  take(head);
  while (going() && !piece.empty()) {
    if (!input.next(piece)) {
      mails.flush();
      return fail(name, input.error());
    }
    take(piece);
  }
  if (!going()) return;
  mails.end(position(offset));
  mails.flush();
}

}  // namespace dsig::mail
