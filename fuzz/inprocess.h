#pragma once

// Runs whole program runs inside the fuzzing process: the standard handles
// are memory files, and the exit status comes back from runMain.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/seams.h"
#include "cli/driver.h"
#include "codec/number.h"
#include "streams/seams.h"
#include "streams/stream.h"
#include "support.h"

namespace fuzzsupport {

// Big enough for every layout a fuzz input can ask for, small enough that a
// huge one ends with failure 853 instead of exhausting the machine.
constexpr int64_t allocationLimit = 64 << 20;

[[noreturn]] inline void failCheck(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz check failed: %s\n%.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// Bytes as escaped text, for the report of a failed check.
inline std::string escaped(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127 && c != '\\') {
      text.push_back(static_cast<char>(c));
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      text += code;
    }
  }
  return text;
}

// An anonymous file that stands in for one standard handle.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : fd_(::memfd_create(name, 0)) {
    if (fd_ < 0) failCheck("memfd_create");
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  int fd() const { return fd_; }
  // "/proc/self/fd/N": lets the program open this file by name.
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  void fill(std::string_view bytes) {
    if (::ftruncate(fd_, 0) != 0) failCheck("ftruncate");
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (n <= 0) failCheck("pwrite");
      done += static_cast<std::size_t>(n);
    }
    if (::lseek(fd_, 0, SEEK_SET) != 0) failCheck("lseek");
  }

  std::string contents() const {
    std::string bytes;
    if (!support::readWhole(fd_, bytes)) failCheck("pread");
    return bytes;
  }

 private:
  int fd_;
};

// The program's standard handles for the life of the process: a run resets
// its streams onto them again, so they are pointed here once.
struct StandardFiles {
  StandardFiles() { dsig::setStandardHandles(in.fd(), out.fd(), err.fd()); }
  MemoryFile in{"fuzz-stdin"};
  MemoryFile out{"fuzz-stdout"};
  MemoryFile err{"fuzz-stderr"};
};

inline StandardFiles& standardFiles() {
  static StandardFiles files;
  return files;
}

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

// One whole run with the input on standard input; returns its exit status
// and what it wrote to standard output and standard error.
inline RunResult runInProcess(const std::vector<std::string>& args, std::string_view input,
                              const std::vector<std::string>& env = {}) {
  StandardFiles& files = standardFiles();
  files.in.fill(input);
  files.out.fill({});
  files.err.fill({});
  dsig::setAllocationLimit(allocationLimit);
  support::CArray argv(args);
  support::CArray envp(env);
  int status = dsig::runMain(argv.size(), argv.data(), envp.data());
  return {status, files.out.contents(), files.err.contents()};
}

// Takes the fuzz input apart from the front.
class InputReader {
 public:
  InputReader(const uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  uint8_t byte() {
    if (rest_.empty()) return 0;
    auto value = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }

  std::string_view bytes(std::size_t count) {
    std::string_view taken = rest_.substr(0, count);
    rest_.remove_prefix(taken.size());
    return taken;
  }

  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

}  // namespace fuzzsupport
