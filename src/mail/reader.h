#pragma once

// Walks the inputs in order and hands their mails to the pool: a Maildir's
// files and single messages are parsed on the pool's threads, an mbox here,
// mail after mail, each then scanned on the pool's threads.

#include <gmime/gmime.h>

#include <string>
#include <vector>

#include "mail/inputs.h"
#include "mail/jobs.h"
#include "mail/options.h"

namespace dsig::mail {

struct OpenedSource;

class Reader : public InputVisitor {
 public:
  // scansHere: the pool runs each job at once on this thread, so that a
  // mail may keep reading the file while it is scanned.
  Reader(Pool& pool, bool scansHere);
  ~Reader() override;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  void standardInput() override;
  void file(const std::string& path, FileKind kind) override;
  void failed(const std::string& path, int error) override;
  void warned(const std::string& path, const std::string& text) override;
  bool going() const override { return !pool_.stopped(); }
  // Hands on the files gathered for the last job.
  void finish();

 private:
  void read(const std::string& name, OpenedSource& source, bool ownParse);
  void readMbox(const std::string& name, OpenedSource& source);

  void addFile(const MailPlace& place);
  void submit(Pool::Job job);

  // Files of one message are scanned this many to a job.
  static constexpr std::size_t filesPerJob = 32;

  Pool& pool_;
  GMimeParserOptions* parserOptions_;
  bool scansHere_;
  std::vector<MailPlace> files_;
  int64_t visited_ = 0;  // files visited so far
};

}  // namespace dsig::mail
