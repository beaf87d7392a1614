/*
 * Runs a program in a forked child with chosen arguments, environment, descriptors, limits and
 * directory, then reports its output, how it ended and the files it left. runChild prepares
 * everything before the fork, since the child may do little more than rearrange descriptors and
 * call execve. The parent then gives up its copies of the child's ends, pump moves data until a
 * deadline, reap collects the status under the same deadline, and the files are read before
 * WorkDir removes a temporary directory. Set-up errors in the parent throw; in the child a failed
 * chdir or execve becomes exit status 126 or 127.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), "runChild: " + what);
}

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe makePipe() {
  int fds[2];
  // Without O_CLOEXEC the program would inherit the write end of its own input and wait forever
  // for end of file. The copies that dup2 makes on 0 to 2 lose the flag and survive execve.
  if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe2");
  return {fds[0], fds[1]};
}

// Resetting to -1 makes a second call do nothing, which runChild relies on after pump.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Pointers into the strings, built before fork: the child may only make
// async-signal-safe calls.
std::vector<char*> cArray(const std::vector<std::string>& strings) {
  std::vector<char*> array;
  for (const std::string& s : strings) array.push_back(const_cast<char*>(s.c_str()));
  // execve finds the end by this null; an empty vector yields the null alone.
  array.push_back(nullptr);
  return array;
}

struct ChildSetup {
  const ChildRun& run;
  const char* path;
  const char* dir;
  std::vector<char*> argv;
  std::vector<char*> env;
  int in;   // -1: leave descriptor 0 closed
  int out;  // -1: leave descriptor 1 closed
  int err;
};

void setLimit(int resource, const std::optional<long long>& value) {
  if (!value) return;
  rlimit limit{static_cast<rlim_t>(*value), static_cast<rlim_t>(*value)};
  ::setrlimit(resource, &limit);
}

// Runs in the forked child; never returns.
[[noreturn]] void execChild(const ChildSetup& s) {
  // A signal mask and ignored signals survive execve, so the test process's own settings would
  // otherwise reach the program.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  ::signal(SIGXFSZ, s.run.ignoreSigxfsz ? SIG_IGN : SIG_DFL);
  // _exit skips the exit handlers and stdio buffers copied from the parent. A relative program
  // path is looked up after this, from the new directory.
  if (::chdir(s.dir) != 0) ::_exit(126);
  // The pipe ends are all above 2 (the parent has 0, 1 and 2 open), so the
  // dup2 calls cannot overwrite one another.
  if (s.in >= 0)
    ::dup2(s.in, 0);
  else
    ::close(0);
  if (s.out >= 0)
    ::dup2(s.out, 1);
  else
    ::close(1);
  ::dup2(s.err, 2);
  setLimit(RLIMIT_AS, s.run.addressSpaceLimit);
  setLimit(RLIMIT_FSIZE, s.run.fileSizeLimit);
  ::execve(s.path, s.argv.data(), s.env.data());
  const char msg[] = "runChild: execve failed\n";
  ssize_t ignored = ::write(2, msg, sizeof msg - 1);
  (void)ignored;
  ::_exit(127);
}

// Writes to a pipe whose reader may be gone without the test process
// receiving SIGPIPE: the signal is blocked in this thread and a pending one
// is consumed.
ssize_t writeNoSigpipe(int fd, const char* data, std::size_t length) {
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  ssize_t n = ::write(fd, data, length);
  int saved = errno;
  // A failed write leaves SIGPIPE pending; unless taken here, with zero waiting time, it would
  // strike when the old mask returns.
  if (n < 0 && errno == EPIPE) {
    timespec zero{0, 0};
    ::sigtimedwait(&pipeSet, nullptr, &zero);
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return n;
}

using Clock = std::chrono::steady_clock;

int millisLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Feeds stdin and drains stdout and stderr until both reach end of file or
// the deadline passes. Returns false on timeout.
bool pump(int& in, const std::string& input, int& out, int& err, ChildResult& result,
          Clock::time_point deadline) {
  std::size_t written = 0;
  // With nothing to send, closing at once is what lets the child see end of file.
  if (in >= 0 && input.empty()) closeFd(in);
  // poll promises room for some bytes, not for the whole rest. A blocking write could stall here
  // while the child stalls on a full output pipe.
  if (in >= 0) ::fcntl(in, F_SETFL, O_NONBLOCK);
  char buffer[65536];
  // Only the outputs keep the loop going; unsent input is dropped once both have ended.
  while (out >= 0 || err >= 0) {
    pollfd fds[3];
    int count = 0;
    if (in >= 0) fds[count++] = {in, POLLOUT, 0};
    if (out >= 0) fds[count++] = {out, POLLIN, 0};
    if (err >= 0) fds[count++] = {err, POLLIN, 0};
    int ready = ::poll(fds, static_cast<nfds_t>(count), millisLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) fail("poll");
    if (ready == 0) return false;
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in) {
        ssize_t n = writeNoSigpipe(in, input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        // EAGAIN and EINTR mean another try in the next round. Any other error, such as EPIPE when
        // the child has stopped reading, discards the rest.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) closeFd(in);
        continue;
      }
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      std::string& sink = fds[i].fd == out ? result.out : result.err;
      // Zero is end of file, and a read error is treated the same way, so a broken stream cannot
      // keep the loop alive.
      if (n > 0)
        sink.append(buffer, static_cast<std::size_t>(n));
      else
        closeFd(fds[i].fd == out ? out : err);
    }
  }
  closeFd(in);
  return true;
}

// Waits for the child to end; kills it once the deadline has passed.
void reap(pid_t pid, bool timedOut, Clock::time_point deadline, ChildResult& result) {
  int status = 0;
  for (;;) {
    // SIGKILL cannot be caught, so the blocking wait that follows comes to an end. Before the
    // deadline the child is polled every 5 ms, as it may close its outputs and go on running.
    if (timedOut) ::kill(pid, SIGKILL);
    pid_t done = ::waitpid(pid, &status, timedOut ? 0 : WNOHANG);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) fail("waitpid");
    if (done == pid) break;
    if (millisLeft(deadline) == 0) timedOut = true;
    timespec pause{0, 5'000'000};
    ::nanosleep(&pause, nullptr);
  }
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.status = -1;
    result.signal = WTERMSIG(status);
  }
}

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("runChild: cannot create " + path.string());
}

std::map<std::string, std::string> collectFiles(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    // is_regular_file follows links, hence the second test. Subdirectories are not entered.
    if (entry.is_regular_file() && !entry.is_symlink())
      files[entry.path().filename().string()] = readFile(entry.path());
  }
  return files;
}

// The working directory of one run; a temporary one goes when the run ends.
struct WorkDir {
  fs::path path;
  bool temporary = false;
  explicit WorkDir(const std::string& cwd) {
    if (!cwd.empty()) {
      path = cwd;
      return;
    }
    // mkdtemp overwrites the six X in place, so the path is taken from the pattern afterwards.
    std::string pattern = (fs::temp_directory_path() / "drimblesig-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
    path = pattern;
    temporary = true;
  }
  ~WorkDir() {
    std::error_code ignored;
    if (temporary) fs::remove_all(path, ignored);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
};

int openInputPath(const fs::path& dir, const std::string& name) {
  int fd = ::open((dir / name).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) fail("open " + (dir / name).string());
  return fd;
}

int openOutputPath(const fs::path& dir, const std::string& name) {
  fs::path target = fs::path(name).is_absolute() ? fs::path(name) : dir / name;
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail("open " + target.string());
  return fd;
}

}  // namespace

std::string programPath() { return DRIMBLESIG_BINARY; }

ChildResult runChild(const ChildRun& run) {
  // Declared first, so destroyed after the files have been collected.
  WorkDir dir(run.cwd);
  for (const auto& [name, bytes] : run.files) writeFile(dir.path / name, bytes);

  std::string path = run.program.empty() ? programPath() : run.program;
  std::string dirName = dir.path.string();
  Pipe err;
  if (run.stderrPath.empty())
    err = makePipe();
  else
    err.write = openOutputPath(dir.path, run.stderrPath);
  // Ends left at -1 tell execChild to close the descriptor. A path takes precedence over the close
  // flag.
  Pipe in;
  Pipe out;
  if (!run.stdinPath.empty()) {
    in.read = openInputPath(dir.path, run.stdinPath);
  } else if (!run.closeStdin) {
    in = makePipe();
  }
  if (!run.stdoutPath.empty()) {
    out.write = openOutputPath(dir.path, run.stdoutPath);
  } else if (!run.closeStdout) {
    out = makePipe();
    // Closed before the child exists, so its first write already meets a
    // pipe without a reader.
    if (run.stdoutReaderGone) closeFd(out.read);
  }

  ChildSetup setup{run,     path.c_str(), dirName.c_str(), cArray(run.argv), cArray(run.env),
                   in.read, out.write,    err.write};
  auto deadline = Clock::now() + std::chrono::seconds(run.timeoutSeconds);
  pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) execChild(setup);
  // While the parent held the write ends, its own reads would never meet end of file; holding the
  // read end would hide a child that has stopped reading.
  closeFd(in.read);
  closeFd(out.write);
  closeFd(err.write);

  ChildResult result;
  bool finished = pump(in.write, run.stdinBytes, out.read, err.read, result, deadline);
  closeFd(in.write);
  closeFd(out.read);
  closeFd(err.read);
  reap(pid, !finished, deadline, result);
  result.files = collectFiles(dir.path);
  return result;
}

ChildResult runProgram(std::vector<std::string> args, std::string stdinBytes) {
  ChildRun run;
  run.argv.insert(run.argv.end(), args.begin(), args.end());
  run.stdinBytes = std::move(stdinBytes);
  return runChild(run);
}

std::string encodeUnpadded(const std::string& message, std::vector<std::string> options) {
  options.insert(options.begin(), "-N");
  ChildResult result = runProgram(options, message);
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out;
}

// A last line without a line feed still counts: "a\nb" and "a\nb\n" both give two lines, and empty
// text gives none.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start != text.size()) lines.push_back(text.substr(start));
  return lines;
}

const std::string& helpBanner() {
  // The static runs the program on the first call alone. length moves past one line feed per
  // round, and text of fewer than three lines is returned whole.
  static const std::string text = [] {
    std::string out = runProgram({"--help"}).out;
    std::size_t length = 0;
    for (int i = 0; i < 3; ++i) {
      std::size_t end = out.find('\n', length);
      if (end == std::string::npos) return out;
      length = end + 1;
    }
    return out.substr(0, length);
  }();
  return text;
}
