#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// Runs the built program (or any executable) as a child process and
// captures what it did.
struct ChildRun {
  // The whole argument vector, element 0 included; an empty vector gives the
  // child argc 0 and no argv[0] at all (under an emulator, an empty argv[0]).
  std::vector<std::string> argv{"drimblesig"};
  // The child's whole environment; nothing is inherited.
  std::vector<std::string> env{};
  std::string stdinBytes;
  bool closeStdin = false;  // start the child with descriptor 0 closed
  // Standard input from this path (relative to the working directory)
  // instead of a pipe of stdinBytes.
  std::string stdinPath;
  bool closeStdout = false;  // ... descriptor 1 closed
  // Send standard output to this path (e.g. /dev/full) instead of a pipe.
  std::string stdoutPath;
  // Working directory; empty: a fresh temporary directory, removed after.
  std::string cwd;
  // Files to create in the working directory before the run.
  std::map<std::string, std::string> files;
  // Limits for the child, if set (bytes).
  std::optional<long long> addressSpaceLimit;
  std::optional<long long> fileSizeLimit;
  // The child normally starts with SIGXFSZ at its default, whatever the
  // test process has.
  bool ignoreSigxfsz = false;
  // Close the read end of the stdout pipe at once (a reader that has gone).
  bool stdoutReaderGone = false;
  std::string program;  // empty: the built drimblesig
  int timeoutSeconds = 60;
  // Send standard error to this path instead of a pipe.
  std::string stderrPath;
};

struct ChildResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;   // the signal that ended it, if any
  // Every regular file in the working directory after the run, by name.
  std::map<std::string, std::string> files;
};

ChildResult runChild(const ChildRun& run);

// Convenience: the built program with these arguments and stdin.
ChildResult runProgram(std::vector<std::string> args, std::string stdinBytes = "");

std::string programPath();

// Where the tests run under an emulator (a cross build's
// CMAKE_CROSSCOMPILING_EMULATOR, qemu-user), the built program runs under it
// too, given its argv[0] with qemu's -0; elsewhere the emulator is empty.
const std::vector<std::string>& emulator();
bool underEmulator();
// The start of an argument vector that runs the built program, as its own
// path, from another program such as strace.
std::vector<std::string> programCommand();

// Why a test that limits the address space is skipped there: qemu-user
// ignores the limit, which would bind the emulator itself.
inline constexpr const char* emulatedAddressSpace =
    "under an emulator an address-space limit would apply to the emulator itself";

// A block of the message made by the built program without padding (and
// with these options), so that it is the same on every run.
std::string encodeUnpadded(const std::string& message, std::vector<std::string> options = {});

// The version banner (the first three lines of the built program's help),
// taken from one run.
const std::string& helpBanner();

// The text's lines without their line feeds.
std::vector<std::string> splitLines(const std::string& text);
