#pragma once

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

// What ending a run needs of the stream layer, which sits above this floor
// and is connected before a run starts.
struct StreamsAtEnd {
  // Closes every open stream, reporting nothing.
  void (*closeAll)();
  // Writes the invocation name, ": ", the text and a line end on standard
  // error; a failed write ends the run with its report, naming the location.
  void (*errorLine)(std::string_view text, unsigned location);
  // The descriptor that stands for the process's standard error.
  int (*errorHandle)();
};

void connectStreams(const StreamsAtEnd& streams);

// From now on a run's end ends the process with its status instead of
// throwing RunEnd: nothing is unwound and nothing more is allocated, so a
// run can end even when memory is exhausted. The program calls it first.
void endRunsByExiting();

// Closes every open stream and ends the run with the status.
[[noreturn]] void endRun(int status);

// "<name>: <text>" on standard error, then status 1.
[[noreturn]] void fatalError(std::string_view text, const char* file = __builtin_FILE(),
                             unsigned line = __builtin_LINE());

// The failure report line on descriptor 2, then status 42. Asks for no
// memory.
[[noreturn]] void runtimeError(int number, std::string_view message, unsigned location);

// A number that identifies a place in the source, shown in lower-case hex.
// Callers pass __builtin_FILE() and __builtin_LINE() as default arguments,
// so that the place is their caller's.
unsigned codeLocation(const char* file, unsigned line);

}  // namespace dsig
