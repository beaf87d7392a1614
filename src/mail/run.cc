/*
 * Runs the command from its arguments to its exit status. runMail answers help, version and usage
 * errors itself, and otherwise sets up the libraries and calls scanInputs. There a Reader walks
 * the inputs and gives jobs to a Pool, whose outcomes come back through deliver, which updates
 * totals and progress and writes what FileSummary makes of them. The status is 0 if a block was
 * found, 1 if not and 2 on a failure, save that under quiet a find outweighs a failed input.
 */
#include "mail/run.h"

#include <libxml/parser.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <thread>

#include "base/version.h"
#include "mail/file_summary.h"
#include "mail/inputs.h"
#include "mail/jobs.h"
#include "mail/options.h"
#include "mail/output.h"
#include "mail/progress.h"
#include "mail/reader.h"
#include "mail/worker_process.h"

namespace dsig::mail {

namespace {

// Sums the sizes of the files that the inputs give, for the time left.
class SizeSum : public InputVisitor {
 public:
  void standardInput() override { known_ = false; }
  void file(const std::string& path, FileKind) override {
    struct stat status;
    if (::stat(path.c_str(), &status) == 0) total_ += status.st_size;
  }
  void failed(const std::string&, int) override {}
  // -1 stands for unknown: the length of standard input is not known beforehand, and one such
  // input leaves the whole sum unknown.
  int64_t total() const { return known_ ? total_ : -1; }

 private:
  int64_t total_ = 0;
  bool known_ = true;
};

std::string versionText() {
  return "drimblesig-mail (DrimbleSig) " + std::string(programVersion) +
         "\nCopyright (C) 2026 the DrimbleSig developers\n"
         "This is free software under the MIT licence.\n";
}

int usageError(const std::string& message) {
  if (!message.empty()) std::cerr << "drimblesig-mail: " << message << '\n';
  std::cerr << "Try 'drimblesig-mail --help' for more information.\n";
  return 2;
}

bool showsProgress(const Options& options, const Output& output) {
  if (!options.progress || !output.errorIsTerminal()) return false;
  // Output for programs on the same terminal would mix with the line.
  bool forPrograms = options.mode == OutputMode::json || options.mode == OutputMode::raw;
  return !(forPrograms && output.outputIsTerminal());
}

struct Totals {
  bool found = false;
  bool failed = false;
};

int scanInputs(const Options& options) {
  std::vector<std::string> inputs;
  if (int error = 0; !inputNames(options, inputs, error)) {
    std::cerr << diagnosticLine(options.filesFrom + ": " + std::strerror(error));
    return 2;
  }
  WalkRules rules = walkRules(options);
  Output output;
  Progress progress(output);
  bool progressShown = showsProgress(options, output);
  FileSummary summary(options, output.outputIsTerminal());

  // hardware_concurrency may give 0 where it cannot tell, hence the floor of 1.
  int jobs = options.jobs > 0 ? options.jobs
                              : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  Totals totals;
  auto deliver = [&](Outcomes& outcomes) {
    for (const Outcome& outcome : outcomes) {
      totals.found = totals.found || outcome.found;
      totals.failed = totals.failed || outcome.failed;
      progress.add(outcome.bytes, outcome.mails);
      FileSummary::Written written = summary.take(outcome);
      // The outcome is written before done() is asked, so the find that settles a quiet run still
      // has its diagnostics put out.
      if (!output.write(written.out, written.err) || summary.done()) return false;
    }
    return true;
  };
  auto makeState = [&] {
    auto state = std::make_unique<WorkerState>(options);
    if (jobs > 1) state->process = WorkerProcess::start(options);
    return state;
  };
  // Declared outside the block, since it may still be summing when the pool is gone; it is joined
  // below, before progress stops and the locals it refers to end.
  std::thread sizing;
  {
    Pool pool(jobs == 1 ? 0 : jobs, static_cast<std::size_t>(4 * jobs + 4), makeState, deliver);
    // Threads only now that the processes are started.
    if (progressShown) {
      progress.start();
      sizing = std::thread([&] {
        SizeSum sum;
        for (const std::string& input : inputs) visitInput(input, rules, sum);
        progress.setTotal(sum.total());
      });
    }
    Reader reader(pool, jobs == 1);
    for (const std::string& input : inputs) {
      if (pool.stopped()) break;
      visitInput(input, rules, reader);
    }
    // The reader goes first: it may hold files that do not yet fill a job, and the pool must have
    // them before it is finished.
    reader.finish();
    pool.finish();
  }
  // Comes after the pool has finished, because the line on the last file needs the outcomes of all
  // its mails.
  output.write(summary.finish(), "");
  if (sizing.joinable()) sizing.join();
  progress.stop();
  output.flush();
  if (int error = output.failed()) {
    // A reader that has gone wants no more and needs no word about it.
    if (error != EPIPE)
      std::cerr << "drimblesig-mail: write error: " << std::strerror(error) << '\n';
    return 2;
  }
  // As grep -q: a block found is all that was asked, whatever went before.
  if (options.quiet && totals.found) return 0;
  if (totals.failed) return 2;
  return totals.found ? 0 : 1;
}

}  // namespace

int runMail(int argc, char** argv) {
  // With the signal ignored, writing to a closed pipe fails with EPIPE, which scanInputs turns
  // into status 2 without a message; by default the signal would end the program.
  std::signal(SIGPIPE, SIG_IGN);
  Parsed parsed = parseOptions(argc, argv);
  switch (parsed.action) {
    case Parsed::Action::help:
      std::cout << helpText() << std::flush;
      return std::cout ? 0 : 2;
    case Parsed::Action::version:
      std::cout << versionText() << std::flush;
      return std::cout ? 0 : 2;
    case Parsed::Action::usage:
      return usageError(parsed.message);
    case Parsed::Action::run:
      break;
  }
  g_mime_init();
  // Done while no worker thread runs yet, so that threads do not race to set up libxml2's global
  // state.
  xmlInitParser();
  int status = scanInputs(parsed.options);
  g_mime_shutdown();
  return status;
}

}  // namespace dsig::mail
