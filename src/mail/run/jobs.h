#pragma once

// The work of the pool: mails, each with where its bytes are, that a
// worker process reads and scans; and what comes back of each.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mail/run/options.h"
#include "mail/run/ordered_pool.h"
#include "mail/run/report.h"

namespace dsig::mail {

struct Outcome {
  std::string out;
  std::string err;
  bool found = false;
  bool failed = false;
  int64_t bytes = 0;  // of input, for the progress line
  int64_t mails = 0;
  std::string
      file;  // the input file it belongs to, as the user or the walk named it ("-" for stdin)
  int64_t fileIndex =
      0;  // 1, 2, ... for each file visited in order, so one file named twice is two files
  int64_t blocks = 0;  // blocks reported for this outcome
};
using Outcomes = std::vector<Outcome>;

// One mail of a job and where its bytes are.
struct MailRef {
  MailPlace place;         // its fileIndex too
  int64_t inputBytes = 0;  // of the input it stands for, for the progress line
  int64_t start = 0;       // in the job's file or data
  int64_t length = 0;      // there; a file by its name: unknown
  int64_t fullLength = 0;  // more than length where the reader kept only the start
};

struct Work {
  enum class From : int64_t {
    names = 0,  // each mail a whole file, by its name (place.source)
    file = 1,   // bytes of the job's file: open, or by its name and identity
    data = 2,   // bytes of the job's data
  };
  From from = From::names;
  int fd = -1;                    // where it is open: standard input, which stays open
  std::string path;               // else its name,
  int64_t device = 0, inode = 0;  // and what it must be
  std::shared_ptr<const std::string> data;
  std::vector<MailRef> mails;
};

// How much of one mail is read at most: the part size cap, and less than
// what the libraries can count.
int64_t mailCap(const Options& options);

class WorkerProcess;
class Spawner;

// What a thread of the pool keeps: the worker process it hands its work
// to, started when first needed and again after one has ended.
struct WorkerState {
  WorkerState(const Options& options, Spawner* spawner, int spawnError);
  ~WorkerState();
  WorkerState(const WorkerState&) = delete;
  WorkerState& operator=(const WorkerState&) = delete;

  std::unique_ptr<WorkerProcess> process;
};

using Pool = OrderedPool<WorkerState, Outcomes>;

// The outcome of every mail of the work: in a worker process, and an error
// for those that none could read.
Outcomes scanWork(WorkerState& state, const Work& work);

// An input that could not be read, or read on: errno's value.
Outcome failure(const std::string& name, int64_t fileIndex, int error);
// A mail that could not be read or scanned.
Outcome mailFailure(const MailRef& mail, const std::string& reason);

}  // namespace dsig::mail
