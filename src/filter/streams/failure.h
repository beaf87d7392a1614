#pragma once

#include <string>
#include <string_view>

namespace dsig {

// One kind of runtime failure: its number in the report, its text with "%"
// for the subject, and whether the platform's text for the error is added.
struct Failure {
  int number;
  std::string_view text;
  bool withReason;
};

inline constexpr Failure cannotOpenForReading{442, "cannot open % for reading", true};
inline constexpr Failure cannotOpenForWriting{443, "cannot open % for writing", true};
inline constexpr Failure cannotOpenDirectory{401, "cannot open directory `%'", false};
inline constexpr Failure readFailed{464, "error when reading from %", true};
inline constexpr Failure readPastEnd{454, "attempt to read past end of %", false};
// Written without the reason when nothing was accepted, the device is full
// or the pipe is broken.
inline constexpr Failure writeFailed{466, "error when writing to %", true};
inline constexpr Failure writeCutShort{467, "cannot write all the data to %", false};
inline constexpr Failure closeFailed{418, "error while closing %", true};
inline constexpr Failure outOfHeap{853, "out of heap when allocating % bytes", false};

// Stands for "the platform gave no error number to show".
inline constexpr int noReason = -2147483647 - 1;

// The failure's text with the subject in place of "%" and, where the failure
// carries one and reason is not noReason, " (" and the platform's text for
// that error number and ")".
std::string failureMessage(const Failure& failure, std::string_view subject, int reason);
// The same with a reason of the program's own in place of the platform's.
std::string failureMessage(const Failure& failure, std::string_view subject,
                           std::string_view reason);

// A number that identifies a place in the source, shown in lower-case hex.
// Callers pass __builtin_FILE() and __builtin_LINE() as default arguments,
// so that the place is their caller's.
unsigned codeLocation(const char* file, unsigned line);

}  // namespace dsig
