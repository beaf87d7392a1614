#pragma once

#include <string>
#include <string_view>

namespace dsig {

// Thrown to end a run early once its streams are closed; the entry point
// turns it into the exit status. Tests and fuzzers catch it in-process.
struct RunEnd {
  int status;
};

// The first element of the argument vector, empty when there is none.
extern std::string invocationName;

// Closes every open stream and ends the run with the status.
[[noreturn]] void endRun(int status);

// "<name>: <text>" on standard error, then status 1.
[[noreturn]] void fatalError(std::string_view text);

// The failure report line on descriptor 2, then status 42.
[[noreturn]] void runtimeError(int number, std::string_view message, unsigned location);

// A number that identifies a place in the source, shown in lower-case hex.
// Callers pass __builtin_FILE() and __builtin_LINE() as default arguments,
// so that the place is their caller's.
unsigned codeLocation(const char* file, unsigned line);

// One option diagnostic line: the invocation name, then the pieces.
void optionDiagnostic(std::string_view pieces);

}  // namespace dsig
