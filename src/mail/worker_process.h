#pragma once

// A process that scans mail files for a thread of the pool. GLib takes one
// lock for the whole process at every object it frees, and GMime makes some
// forty objects a mail, so threads of one process wait on each other; each
// process has GLib to itself. The processes are started before any thread,
// from the process as it is after GMime's start.

#include <sys/types.h>

#include <memory>
#include <vector>

#include "mail/jobs.h"
#include "mail/options.h"
#include "mail/report.h"

namespace dsig::mail {

class WorkerProcess {
 public:
  // Null when no process could be started: the thread then does the work.
  static std::unique_ptr<WorkerProcess> start(const Options& options);
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // scanMessageFile of each in the process. If the process has ended, the
  // outcomes say so and alive() is false from then on.
  Outcomes scanFiles(const std::vector<MailPlace>& places);
  bool alive() const { return pid_ > 0; }

 private:
  WorkerProcess(pid_t pid, int toChild, int fromChild)
      : pid_(pid), toChild_(toChild), fromChild_(fromChild) {}
  Outcomes lost(const std::vector<MailPlace>& places);

  pid_t pid_;
  int toChild_;
  int fromChild_;
};

}  // namespace dsig::mail
