/*
 * Turns each input into jobs for the pool, choosing the way by the kind of file and its first
 * bytes. Single messages are gathered by path in named_, mboxes in regular files become byte
 * ranges that workers read through the descriptor, and streams are split here and carry their
 * bytes along. All jobs of mails pass through submit(), which first hands on the gathered paths,
 * and errors and notices are queued as jobs too, so that everything keeps the order of the input.
 * fileIndex_ moves on once for each input visited, before anything is said of it.
 */
#include "mail/run/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "mail/mime/mail_scan_types.h"
#include "mail/run/mbox_split.h"
#include "mail/run/source.h"

namespace dsig::mail {

namespace {

// Counts from the first mail's start to the last one's end, so the mails must be in ascending
// order: one at 0 of 100 bytes and one at 100 of 200 give 300.
int64_t span(const Work& work) {
  if (work.mails.empty()) return 0;
  const MailRef& last = work.mails.back();
  return last.start + last.length - work.mails.front().start;
}

bool full(const Work& work) {
  // Tested after a mail is added, so a job may pass the byte limit by its last mail, and a mail is
  // never split between jobs.
  return work.mails.size() >= Reader::mailsPerJob || span(work) >= Reader::bytesPerJob;
}

// A work like this one, with no mails yet.
Work emptied(const Work& work) {
  Work next;
  next.from = work.from;
  next.fd = work.fd;
  next.owner = work.owner;
  return next;
}

// The mails of a stream gathered into jobs of their bytes.
class StreamJobs {
 public:
  // Keeps a reference to name, which must outlive this object.
  StreamJobs(const std::string& name, int64_t fileIndex, std::function<void(Work&)> submit)
      : name_(name), fileIndex_(fileIndex), submit_(std::move(submit)) {
    work_.from = Work::From::data;
    data_ = std::make_shared<std::string>();
  }

  // position: where the input stands at the mail's end, in its own bytes.
  void add(const MailSplitter::Mail& ended, int64_t position) {
    MailRef mail;
    mail.place = {name_, ended.number, ended.inMbox, fileIndex_};
    // Starts are offsets into this job's own data, not into the input, so they begin at 0 again
    // after each flush.
    mail.start = static_cast<int64_t>(data_->size());
    mail.length = static_cast<int64_t>(ended.kept.size());
    mail.fullLength = ended.length;
    // The input consumed since the mail before: ends at 100 and 250 count 100 and 150. In gzip,
    // mails that end within one piece share a position, so the first of them takes the whole step
    // and the others count 0.
    mail.inputBytes = position - position_;
    position_ = position;
    data_->append(ended.kept);
    work_.mails.push_back(mail);
    if (full(work_)) flush();
  }

  void flush() {
    if (work_.mails.empty()) return;
    work_.data = std::move(data_);
    submit_(work_);
    work_ = emptied(work_);
    // The old string now belongs to the job, so the next mails need a new one.
    data_ = std::make_shared<std::string>();
  }

 private:
  const std::string& name_;
  int64_t fileIndex_;
  std::function<void(Work&)> submit_;
  Work work_;
  std::shared_ptr<std::string> data_;
  int64_t position_ = 0;
};

}  // namespace

Reader::Reader(Pool& pool, const ReadLimits& limits) : pool_(pool), cap_(limits.mailCap) {}

void Reader::submit(Work& work) {
  if (work.mails.empty()) return;
  // The test also ends the recursion, since finish() calls back here with named_ itself.
  if (&work != &named_) finish();  // the files gathered so far go first, in the input's order
  // Only bytes held in memory weigh on the pool's budget; jobs that name files or ranges weigh 0.
  std::size_t weight = work.data ? work.data->size() : 0;
  auto shared = std::make_shared<const Work>(std::move(work));
  // The caller can go on filling the same work, which keeps its source, descriptor and owner but
  // has no mails.
  work = emptied(*shared);
  pool_.submit([shared](WorkerState& state) { return scanWork(state, *shared); }, weight);
}

void Reader::finish() { submit(named_); }

void Reader::addNamed(const std::string& path) {
  MailRef mail;
  mail.place = {path, 1, false, fileIndex_};
  named_.mails.push_back(mail);
  if (named_.mails.size() == filesPerJob) finish();
}

void Reader::fail(const std::string& name, int error) {
  fail(name, std::string(std::strerror(error)));
}

void Reader::fail(const std::string& name, const std::string& reason) {
  // Earlier paths still waiting in named_ must go first, or the error would come out ahead of
  // their mails.
  finish();
  Outcome outcome = failure(name, fileIndex_, reason);
  pool_.submit([outcome](WorkerState&) { return Outcomes{outcome}; }, 0);
}

void Reader::failed(const std::string& path, int error) {
  ++fileIndex_;
  fail(path, error);
}

void Reader::warned(const std::string& path, const std::string& text) {
  finish();
  Outcome outcome = notice(path, text);
  pool_.submit([outcome](WorkerState&) { return Outcomes{outcome}; }, 0);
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
  // A single message is not opened here; its path alone goes into the job.
  if (kind == FileKind::message) return addNamed(path);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(path, errno);
  auto opened = std::make_shared<OpenFile>(fd);
  opened_ = opened;
  try {
    readOpened(path, fd, false);
  } catch (const std::bad_alloc&) {
    fail(path, ENOMEM);
  }
  // Must come before the count below, which would otherwise include the reader's own reference and
  // never be 1.
  opened_.reset();
  // Where no job holds it, its close is checked here; else the last job
  // closes it.
  if (opened.use_count() == 1) {
    if (int error = opened->close(); error != 0) fail(path, error);
  }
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
    // pread leaves the file offset alone, so a stream opened on the same descriptor below still
    // begins at the first byte.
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
  // A file can be opened again by its name, but standard input cannot, so it goes on as a range of
  // its descriptor.
  if (!standard) return addNamed(name);
  Work work;
  work.from = Work::From::file;
  work.fd = fd;
  MailRef mail;
  mail.place = {name, 1, false, fileIndex_};
  mail.start = start;
  // The offset of standard input may lie past the end of its file: at 300 in a file of 200 bytes
  // the size is -100, taken as 0.
  mail.length = mail.fullLength = mail.inputBytes = std::max<int64_t>(size, 0);
  work.mails.push_back(mail);
  submit(work);
}

void Reader::readMboxFile(const std::string& name, int fd, int64_t start, bool standard) {
  Work work;
  work.from = Work::From::file;
  work.fd = fd;
  // The jobs share ownership of the descriptor, so that it stays open until the last of them is
  // done. Standard input has no owner.
  if (!standard) work.owner = opened_;
  FromLines lines(start);
  std::vector<int64_t> starts;
  std::string buffer(std::size_t{1} << 20, '\0');
  int64_t at = start, mailStart = start, mail = 0;
  auto end = [&](int64_t stop) {
    MailRef ref;
    ref.place = {name, ++mail, true, fileIndex_};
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
      // The mails found before the error are still searched, and come out ahead of it.
      submit(work);
      return fail(name, error);
    }
    if (n == 0) break;
    starts.clear();
    lines.scan({buffer.data(), static_cast<std::size_t>(n)}, at, starts);
    for (int64_t next : starts) {
      // A start equal to mailStart ends nothing, so a "From " line at the very beginning makes no
      // empty mail. Starts at 0 and 500 in a file of 1200 bytes give the ranges 0 to 500 here and
      // 500 to 1200 after the loop.
      if (next > mailStart) end(next);
      mailStart = next;
    }
    at += n;
  }
  if (at > mailStart) end(at);
  submit(work);
}

void Reader::readStream(const std::string& name, StreamInput& input) {
  StreamJobs jobs(name, fileIndex_, [this](Work& work) { submit(work); });
  // Gzip's position is known only after each piece it is read in.
  MailSplitter mails(
      cap_,
      [&](const MailSplitter::Mail& mail) {
        jobs.add(mail, input.compressed() ? input.consumed() : mail.end);
      },
      streamMailCaps * cap_);
  std::string_view piece;
  for (;;) {
    if (!going()) return;
    if (!input.next(piece)) {
      // Mails already gathered go out before the error that ended the stream.
      jobs.flush();
      return fail(name, input.error());
    }
    if (piece.empty()) break;
    mails.take(piece);
    if (mails.cutOff()) break;
    // What has come goes on before the reader waits for more.
    if (input.drained()) jobs.flush();
  }
  // Ends the last mail, which has no line after it to do so; it must come before the flush, which
  // hands that mail on.
  mails.finish();
  jobs.flush();
  if (mails.cutOff() && mails.inMbox()) {
    warned(name, "mail " + std::to_string(mails.mails()) + " runs past " +
                     sizeText(streamMailCaps * cap_) +
                     " with no \"From \" line after it; the input is read no further");
  }
  // A gzip cut short or spoilt is said once what it held has been searched.
  if (!input.fault().empty()) fail(name, input.fault());
}

}  // namespace dsig::mail
