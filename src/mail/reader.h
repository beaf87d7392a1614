#pragma once

// Walks the inputs in order and hands their mails to the pool: a Maildir's
// files and single messages are parsed on the pool's threads, an mbox here,
// mail after mail, each then scanned on the pool's threads.

#include <gmime/gmime.h>

#include <string>

#include "mail/inputs.h"
#include "mail/jobs.h"
#include "mail/options.h"

namespace dsig::mail {

struct OpenedSource;

class Reader : public InputVisitor {
 public:
  explicit Reader(Pool& pool);
  ~Reader() override;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  void standardInput() override;
  void file(const std::string& path, FileKind kind) override;
  void failed(const std::string& path, int error) override;
  bool going() const override { return !pool_.stopped(); }

 private:
  void read(const std::string& name, OpenedSource& source, bool ownParse);
  void readMbox(const std::string& name, OpenedSource& source);

  Pool& pool_;
  GMimeParserOptions* parserOptions_;
};

}  // namespace dsig::mail
