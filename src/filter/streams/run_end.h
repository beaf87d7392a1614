#pragma once

// The end of a run: every open stream is closed, a line on standard error
// says why, where there is a reason, and the run ends with its status.

#include <string_view>

namespace dsig {

// Thrown to end a run early once its streams are closed, where runs end by
// throwing (tests and fuzzers); runMain turns it into the exit status.
struct RunEnd {
  int status;
};

// The first element of the argument vector, empty when there is none; it
// lives as long as the argument vector.
extern std::string_view invocationName;

// From now on a run's end ends the process with its status instead of
// throwing RunEnd: nothing is unwound and nothing more is allocated, so a
// run can end even when memory is exhausted. The program calls it first.
void endRunsByExiting();

// Closes every open stream and ends the run with the status.
[[noreturn]] void endRun(int status);

// "<name>: <text>" on standard error, then status 1. A failed write of the
// line ends the run with its report, naming the caller.
[[noreturn]] void fatalError(std::string_view text, const char* file = __builtin_FILE(),
                             unsigned line = __builtin_LINE());

// The failure report line on the process's standard error handle, then
// status 42. Asks for no memory.
[[noreturn]] void runtimeError(int number, std::string_view message, unsigned location);

// Ends the run with the pending stream failure's report, if there is one.
void checkStreamFailure(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE());

}  // namespace dsig
