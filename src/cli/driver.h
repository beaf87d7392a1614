#pragma once

namespace dsig {

// Parses the options, sizes the block and runs the decoder or the encoder.
void runProgram(int argc, char** argv, char** envp);

// A whole run: resets the program's state, runs it and ends it through the
// common end. Returns the exit status instead of exiting, so that it can be
// called in-process.
int runMain(int argc, char** argv, char** envp);

// Puts every record of the program back as it is before a run.
void resetProgramState();

}  // namespace dsig
