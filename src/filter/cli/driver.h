#pragma once

// The filter's command line: the options (options.h) and their numbers
// (count.h), the help (help.h), the process made safe to run (process.h),
// and the driver (here), which owns the run's one Codec; main.cc is the
// program, with its operator new (heap.cc).

#include <cstdint>

#include "codec/codec.h"

namespace dsig {

// Parses the options, sizes the block and runs the decoder or the encoder
// with the run's codec.
void runProgram(int argc, char** argv, char** envp, Codec& codec);

// How a run's codec converts: tests set the arithmetics against each other
// and lower the number's largest size.
struct CodecChoice {
  Arithmetic arithmetic = Arithmetic::bySize;
  int32_t positionLimit = INT32_MAX;
};

// A whole run: resets the program's state, runs it with a codec of its own
// and ends it through the common end. Returns the exit status instead of
// exiting, so that it can be called in-process.
int runMain(int argc, char** argv, char** envp, const CodecChoice& choice = {});

// Puts every record of the program back as it is before a run.
void resetProgramState();

}  // namespace dsig
