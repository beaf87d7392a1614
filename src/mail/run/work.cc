/*
 * Closes an owned descriptor at most once.
 */
#include "mail/run/work.h"

#include <unistd.h>

#include <cerrno>

namespace dsig::mail {

OpenFile::~OpenFile() { close(); }

int OpenFile::close() {
  if (fd_ < 0) return 0;
  int error = ::close(fd_) == 0 ? 0 : errno;
  // Cleared even when the close failed, so the destructor does not repeat it.
  fd_ = -1;
  return error;
}

}  // namespace dsig::mail
