#include "mail/run/run.h"

#include <fcntl.h>
#include <gmime/gmime.h>
#include <libxml/parser.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <thread>

#include "base/version.h"
#include "mail/run/diagnostics.h"
#include "mail/run/ending_signals.h"
#include "mail/run/file_summary.h"
#include "mail/run/inputs.h"
#include "mail/run/jobs.h"
#include "mail/run/options.h"
#include "mail/run/output.h"
#include "mail/run/processors.h"
#include "mail/run/progress.h"
#include "mail/run/reader.h"
#include "mail/run/settings.h"
#include "mail/run/spawner.h"
#include "mail/run/worker_process.h"
#include "mail/run/worker_serve.h"

namespace dsig::mail {

namespace {

// A descriptor 0, 1 or 2 that is closed gets /dev/null, before anything
// else is opened: else the first file or socket would take its number, and
// what is meant for standard error would go into it. Standard input and
// output get it the wrong way round, so that a read of the one and a write
// to the other fail as on the closed descriptor (EBADF), and the results
// are not thrown away with a status that says all went well.
void openStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = ::open("/dev/null", fd == 1 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

// Sums the sizes of the files that the inputs give, for the time left.
class SizeSum : public InputVisitor {
 public:
  void standardInput() override { known_ = false; }
  void file(const std::string& path, FileKind) override {
    struct stat status;
    if (::stat(path.c_str(), &status) == 0) total_ += status.st_size;
  }
  void failed(const std::string&, int) override {}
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

bool readsTerminal(const std::vector<std::string>& inputs) {
  return ::isatty(0) == 1 && std::find(inputs.begin(), inputs.end(), "-") != inputs.end();
}

bool showsProgress(const Options& options, const Output& output,
                   const std::vector<std::string>& inputs) {
  if (!options.progress || !output.errorIsTerminal()) return false;
  // The line would be drawn over what the user types.
  if (readsTerminal(inputs)) return false;
  // Output for programs on the same terminal would mix with the line.
  return !(traitsOf(options.mode).forPrograms && output.outputIsTerminal());
}

// One worker process a job, up to four a core, and no more than the
// descriptors allow: each takes one here for its socket, and the jobs
// waiting for it up to five more, for the files they read.
int jobsToRun(const Options& options) {
  int cores = processorsToRunOn();
  int most = 4 * cores;
  struct rlimit descriptors;
  if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY) {
    auto spare = static_cast<int64_t>(descriptors.rlim_cur) - 16;
    most = static_cast<int>(std::clamp<int64_t>(spare / 6, 1, most));
  }
  if (options.jobs == 0) return std::min(cores, most);
  if (options.jobs > int64_t{most}) {
    diagnose(std::to_string(options.jobs) + " jobs are more than this machine can use; " +
             std::to_string(most) + " are run");
    return most;
  }
  return static_cast<int>(options.jobs);
}

struct Totals {
  bool found = false;
  bool failed = false;
};

template <class Thread>
bool startThread(std::thread& thread, Thread&& body) {
  try {
    thread = std::thread(std::forward<Thread>(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// spawnError: why there is no spawner, where there is none.
int scanInputs(const Options& options, const Settings& settings, Spawner* spawner, int spawnError) {
  std::vector<std::string> inputs;
  if (int error = 0; !inputNames(settings.inputs, inputs, error)) {
    diagnose(options.filesFrom + ": " + std::strerror(error));
    return 2;
  }
  const WalkRules& rules = settings.walk;
  Output output;
  Progress progress(output);
  bool progressShown = showsProgress(options, output, inputs);
  FileSummary summary(settings.summary, output.outputIsTerminal());
  int jobs = jobsToRun(options);
  Totals totals;
  EndingSignals endingSignals([&output] { output.flushUnlessStuck(); });
  // The one place where the outcomes arrive, in the order of the input.
  auto deliver = [&](Outcomes& outcomes) {
    for (const Outcome& outcome : outcomes) {
      totals.found = totals.found || outcome.found;
      totals.failed = totals.failed || outcome.failed;
      progress.add(outcome.bytes, outcome.mails);
      try {
        FileSummary::Written written = summary.take(outcome);
        if (!output.write(written.out, written.err) || summary.done()) return false;
        // Said once: every mail after it would be the same error.
        if (outcome.noWorker) return false;
      } catch (const std::bad_alloc&) {
        totals.failed = true;
      }
    }
    return true;
  };
  auto makeState = [&] {
    return std::make_unique<WorkerState>(settings.workers, spawner, spawnError);
  };
  std::size_t budget =
      static_cast<std::size_t>(2 * settings.workers.read.mailCap) + (std::size_t{1} << 20) * jobs;
  std::thread sizing;
  int64_t dropped = 0;
  {
    Pool pool(jobs, static_cast<std::size_t>(4 * jobs + 4), makeState, deliver, budget);
    if (progressShown && startThread(sizing, [&] {
          SizeSum sum;
          for (const std::string& input : inputs) visitInput(input, rules, sum);
          progress.setTotal(sum.total());
        })) {
      progress.start();
    }
    try {
      Reader reader(pool, settings.workers.read);
      for (const std::string& input : inputs) {
        if (pool.stopped()) break;
        visitInput(input, rules, reader);
      }
      reader.finish();
    } catch (const std::bad_alloc&) {
      ++dropped;
    }
    pool.finish();
    dropped += pool.dropped();
  }
  FileSummary::Written last = summary.finish();
  output.write(last.out, last.err);
  if (sizing.joinable()) sizing.join();
  progress.stop();
  output.flush();
  if (dropped > 0) {
    diagnoseAsGiven({"out of memory: not every mail was read"});
    totals.failed = true;
  }
  int error = output.failed();
  // A pipe closed at its other end (EPIPE, as after "| head") is no error
  // and gets no message: as with grep, what read it wanted no more.
  if (error != 0 && error != EPIPE) {
    diagnose(std::string("write error: ") + std::strerror(error));
    return 2;
  }
  // As grep -q: a block found is all that was asked, whatever went before.
  if (options.quiet && totals.found) return 0;
  if (totals.failed) return 2;
  return totals.found ? 0 : 1;
}

void onMainLibraryMessage(const gchar* domain, GLogLevelFlags level, const gchar* message,
                          gpointer) {
  if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) == 0) return;
  // Nothing may unwind into GLib: the message takes no memory.
  diagnoseAsGiven({domain != nullptr ? domain : "GLib", ": ", message != nullptr ? message : ""});
}

int run(const Options& options) {
  // Once, here: every part and every worker process is handed its share.
  const Settings settings = settingsFor(options);
  g_mime_init();
  xmlInitParser();
  g_log_set_default_handler(onMainLibraryMessage, nullptr);
  // Before any thread, and before any input is opened.
  std::unique_ptr<Spawner> spawner =
      Spawner::start([&settings](int socket) { serveWorker(socket, settings.workers); });
  int spawnError = errno;
  int status = scanInputs(options, settings, spawner.get(), spawnError);
  spawner.reset();
  g_mime_shutdown();
  return status;
}

}  // namespace

int runMail(int argc, char** argv) {
  openStandardDescriptors();
  // Before any thread or process is started, which keep the mask.
  holdEndingSignals();
  nameProgram(argc > 0 ? argv[0] : nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  // A worker's end must be seen by waiting for it, not reaped unasked.
  std::signal(SIGCHLD, SIG_DFL);
  try {
    Parsed parsed = parseOptions(argc, argv);
    switch (parsed.action) {
      case Parsed::Action::help:
        std::cout << helpText() << std::flush;
        return std::cout ? 0 : 2;
      case Parsed::Action::version:
        std::cout << versionText() << std::flush;
        return std::cout ? 0 : 2;
      case Parsed::Action::usage:
        diagnoseUsage(parsed.message);
        return 2;
      case Parsed::Action::run:
        break;
    }
    return run(parsed.options);
  } catch (const std::bad_alloc&) {
    diagnoseAsGiven({"out of memory"});
    return 2;
  }
}

}  // namespace dsig::mail
