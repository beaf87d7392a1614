#pragma once

// What a run writes of the outcomes that reach it in input order: each
// mail's own output and diagnostics, or in the modes that write a line a
// file (-l, -L, --count) that line once the file's outcomes are in; nothing
// on standard output with -q, and no diagnostics about the inputs with -s.

#include <cstdint>
#include <string>

#include "mail/run/outcome.h"
#include "mail/run/settings.h"

namespace dsig::mail {

class FileSummary {
 public:
  // On a terminal a file's name is made safe for it; elsewhere it is
  // written as it is, so that it can be opened.
  FileSummary(const SummarySettings& settings, bool outputIsTerminal);

  struct Written {
    std::string out, err;
  };
  Written take(const Outcome& outcome);
  // What is left to write once every outcome is in.
  Written finish();
  // Mails of nothing but a "From " line told one by one in a file; the
  // rest are counted in one line at the file's end.
  static constexpr int64_t emptiesTold = 3;
  // Whether nothing later can change what the run writes or its status:
  // with -q, once a block was found.
  bool done() const { return done_; }

 private:
  std::string endFile();
  std::string name(const std::string& file) const;

  SummarySettings settings_;
  bool outputIsTerminal_;
  bool done_ = false;
  // The file whose outcomes are coming in.
  int64_t index_ = 0;
  std::string file_;
  int64_t blocks_ = 0;
  bool read_ = false;    // an outcome that is no failure to read it
  bool failed_ = false;  // one that is
  std::string endEmpties();

  int64_t endedEarly_ = 0;  // the file last said to have been cut short
  // The file of the last mail of nothing but a "From " line, and how many.
  int64_t emptyFile_ = 0, empties_ = 0;
  std::string emptyName_;
};

}  // namespace dsig::mail
