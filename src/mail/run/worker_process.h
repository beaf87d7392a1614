#pragma once

// The worker processes: each reads and scans the mails that one thread of
// the pool hands it, so that GLib's process-wide locks are its own, and so
// that a crash inside a library, a refused allocation or a mail that is
// too much for GMime costs that mail only. A worker answers after each
// mail; one that ends before its answer names the mail it was on, which is
// then an error, and the rest of the job goes to a worker started anew.

#include <sys/types.h>

#include <cerrno>
#include <memory>
#include <string>

#include "mail/run/outcome.h"
#include "mail/run/settings.h"
#include "mail/run/work.h"

namespace dsig::mail {

class Spawner;

class WorkerProcess {
 public:
  // spawnError: why there is no spawner, where there is none.
  WorkerProcess(const WorkerSettings& settings, Spawner* spawner, int spawnError = ECHILD)
      : largestFrame_(settings.read.largestFrame),
        mailTimeout_(settings.mailTimeout),
        spawner_(spawner),
        spawnError_(spawnError) {}
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // An outcome for each mail of the work, whatever becomes of the process.
  Outcomes scan(const Work& work);
  // Ends the process, if any; the next job starts another.
  void stop();

 private:
  bool start(int& error);
  // Sends the mails from first on and takes their answers; gives the index
  // of the first without one.
  std::size_t exchange(const Work& work, std::size_t first, Outcomes& outcomes);
  std::string howItEnded();

  std::size_t largestFrame_;
  int mailTimeout_;
  Spawner* spawner_;
  int spawnError_;
  pid_t pid_ = -1;
  int socket_ = -1;
  std::string givenUp_;  // why the program gave the worker up, if it did
};

}  // namespace dsig::mail
