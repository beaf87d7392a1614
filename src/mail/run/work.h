#pragma once

// The work of the pool: mails, each with where its bytes are, that a
// worker process reads and scans.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mail/run/mail_place.h"

namespace dsig::mail {

// One mail of a job and where its bytes are.
struct MailRef {
  MailPlace place;         // its fileIndex too
  int64_t inputBytes = 0;  // of the input it stands for, for the progress line
  int64_t start = 0;       // in the job's file or data
  int64_t length = 0;      // there; a file by its name: unknown
  int64_t fullLength = 0;  // more than length where the reader kept only the start
};

// A file that the program opened, shared by the jobs of its mails and
// closed with the last of them: the workers read it through the
// descriptor, handed to them with each job, so that a run reads one file
// from its start to its end whatever becomes of its name meanwhile.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int fd() const { return fd_; }
  // Closes it now: 0, or the errno value of the close.
  int close();

 private:
  int fd_;
};

struct Work {
  enum class From : int64_t {
    names = 0,  // each mail a whole file, by its name (place.source)
    file = 1,   // bytes of the job's file, open at fd
    data = 2,   // bytes of the job's data
  };
  From from = From::names;
  int fd = -1;                            // the file: standard input, which stays open,
  std::shared_ptr<const OpenFile> owner;  // or one held open while a job needs it
  std::shared_ptr<const std::string> data;
  std::vector<MailRef> mails;
};

}  // namespace dsig::mail
