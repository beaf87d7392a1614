#pragma once

// Walks the inputs in order and hands their mails to the pool, in jobs of
// many small mails or one large one: the files of a Maildir or tree by
// their names; a regular mbox by the byte ranges of its mails, found here
// at its "From " lines; a pipe, a terminal, a device or gzip by the bytes
// of its mails, read here once. Every mail gets its number here, so that
// the numbers are the same whatever the number of workers.

#include <memory>
#include <string>
#include <vector>

#include "mail/run/inputs.h"
#include "mail/run/jobs.h"
#include "mail/run/settings.h"

namespace dsig::mail {

class StreamInput;

class Reader : public InputVisitor {
 public:
  Reader(Pool& pool, const ReadLimits& limits);

  void standardInput() override;
  void file(const std::string& path, FileKind kind) override;
  void failed(const std::string& path, int error) override;
  void warned(const std::string& path, const std::string& text) override;
  bool going() const override { return !pool_.stopped(); }
  // Hands on the mails gathered for the last job.
  void finish();

  // Mails of a job that is handed on once it holds this many, or this many
  // bytes; files of one message this many to a job.
  static constexpr std::size_t mailsPerJob = 256;
  static constexpr int64_t bytesPerJob = 1 << 20;
  static constexpr std::size_t filesPerJob = 32;
  // A mail of an mbox read as a stream that runs on this many times the cap
  // with no "From " line is taken for the stream's last: nothing of it past
  // the cap is searched, and a stream may never end. Mails larger than the
  // cap but not than this still leave the mails after them read.
  static constexpr int64_t streamMailCaps = 16;

 private:
  void readOpened(const std::string& name, int fd, bool standard);
  void readFile(const std::string& name, int fd, int64_t start, int64_t size, bool standard);
  void readMboxFile(const std::string& name, int fd, int64_t start, bool standard);
  void readStream(const std::string& name, StreamInput& input);

  void addNamed(const std::string& path);
  void submit(Work& work);
  void fail(const std::string& name, int error);
  void fail(const std::string& name, const std::string& reason);

  Pool& pool_;
  int64_t cap_;
  int64_t fileIndex_ = 0;
  Work named_;                        // files by name, gathered for one job
  std::shared_ptr<OpenFile> opened_;  // the file being read, where the reader opened it
};

}  // namespace dsig::mail
