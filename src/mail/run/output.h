#pragma once

// Standard output and standard error of a run, shared with the progress
// line: the line is wiped before anything else reaches the terminal.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace dsig::mail {

class Output {
 public:
  Output();
  // Writes a mail's diagnostics and then its output; false once standard
  // output can take no more (failed() then tells why).
  bool write(std::string_view out, std::string_view err);
  bool flush();
  // The same, unless the output is held for seconds by a write that does
  // not return: for a run that is ending by a signal.
  void flushUnlessStuck();
  // Shows or wipes (empty text) the progress line on standard error.
  void progress(const std::string& line);

  bool errorIsTerminal() const { return errorIsTerminal_; }
  bool outputIsTerminal() const { return outputIsTerminal_; }
  // 0, or the errno value of the write that failed.
  int failed() const { return failed_; }

 private:
  bool flushLocked();
  void wipeLocked();
  void writeError(std::string_view text);

  std::timed_mutex mutex_;
  std::string buffer_;
  bool errorIsTerminal_;
  bool outputIsTerminal_;
  std::size_t shown_ = 0;  // characters of the progress line on the terminal
  int failed_ = 0;
};

}  // namespace dsig::mail
