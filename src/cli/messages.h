#pragma once

#include <source_location>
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

// A lower-case-hex code location that identifies a place in the source.
unsigned codeLocation(const std::source_location& where);

// One option diagnostic line: the invocation name, then the pieces.
void optionDiagnostic(std::string_view pieces);

}  // namespace dsig
