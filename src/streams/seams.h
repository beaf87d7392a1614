#pragma once

// Seams for tests and fuzzers, which run whole runs inside one process. The
// program itself only calls the resets, through resetProgramState.

namespace dsig {

// Points the descriptors that stand for the process's standard handles
// elsewhere, and reopens the three standard streams on them.
void setStandardHandles(int in, int out, int err);

// Closes every open stream, clears the pending failure and reopens the
// standard streams on their handles.
void resetStreams();

// Forgets the seed, so that the next draw seeds afresh.
void resetRandom();

}  // namespace dsig
