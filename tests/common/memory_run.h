#pragma once

// Whole program runs inside the calling process: the standard handles are
// memory files, and the exit status comes back from runMain. Shared by the
// fuzz targets and the tests that set two runs against each other.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "filter/cli/driver.h"
#include "filter/streams/seams.h"
#include "support.h"

namespace support {

// A failure of the machinery itself, not of the program under test.
[[noreturn]] inline void harnessFailure(const char* what) {
  std::fprintf(stderr, "in-memory run: %s failed\n", what);
  std::abort();
}

// An anonymous file that stands in for one standard handle.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : fd_(::memfd_create(name, 0)) {
    if (fd_ < 0) harnessFailure("memfd_create");
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  int fd() const { return fd_; }
  // "/proc/self/fd/N": lets the program open this file by name.
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  void fill(std::string_view bytes) {
    if (::ftruncate(fd_, 0) != 0) harnessFailure("ftruncate");
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) harnessFailure("pwrite");
      done += static_cast<std::size_t>(n);
    }
    if (::lseek(fd_, 0, SEEK_SET) != 0) harnessFailure("lseek");
  }

  std::string contents() const {
    std::string bytes;
    if (!readWhole(fd_, bytes)) harnessFailure("pread");
    return bytes;
  }

 private:
  int fd_;
};

// Pointed at once when made, so that what a run writes before runInMemory
// lands there too; each run points the handles here again.
struct StandardFiles {
  StandardFiles() { dsig::setStandardHandles(in.fd(), out.fd(), err.fd()); }
  MemoryFile in{"run-stdin"};
  MemoryFile out{"run-stdout"};
  MemoryFile err{"run-stderr"};
};

// The files of the process's in-memory runs.
inline StandardFiles& standardFiles() {
  static StandardFiles files;
  return files;
}

struct RunResult {
  int status;
  std::string out;
  std::string err;
  bool operator==(const RunResult&) const = default;
};

// One whole run with the input on standard input, requests above
// allocationLimit bytes refused (negative: none) and its codec converting as
// chosen; returns its exit status and what it wrote to standard output and
// standard error.
inline RunResult runInMemory(const std::vector<std::string>& args, std::string_view input,
                             int64_t allocationLimit, const std::vector<std::string>& env = {},
                             const dsig::CodecChoice& choice = {}) {
  StandardFiles& files = standardFiles();
  files.in.fill(input);
  files.out.fill({});
  files.err.fill({});
  dsig::setStandardHandles(files.in.fd(), files.out.fd(), files.err.fd());
  dsig::setAllocationLimit(allocationLimit);
  CArray argv(args);
  CArray envp(env);
  int status = dsig::runMain(argv.size(), argv.data(), envp.data(), choice);
  return {status, files.out.contents(), files.err.contents()};
}

}  // namespace support
