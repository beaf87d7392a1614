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

}  // namespace dsig::mail
