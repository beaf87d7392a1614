#pragma once

// Seams for tests and fuzzers, which run whole runs inside one process. The
// program itself only calls the resets, through resetProgramState.

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

namespace dsig {

// Points the descriptors that stand for the process's standard handles
// elsewhere, and reopens the three standard streams on them.
void setStandardHandles(int in, int out, int err);

// Closes every open stream, clears the pending failure and reopens the
// standard streams on their handles.
void resetStreams();

// Closes the handles of closeStream and closeOutput with this function
// instead of close(2); null: close(2) again.
void setPlatformClose(int (*closeHandle)(int handle));

// Makes every write of the stream layer with this function instead of
// write(2); null: write(2) again.
void setPlatformWrite(ssize_t (*writeHandle)(int handle, const void* bytes, std::size_t length));

// Writes the failure report of runtimeError with this function instead of
// writev(2); null: writev(2) again.
void setPlatformWritev(ssize_t (*writeHandle)(int handle, const iovec* pieces, int count));

// Forgets the seed, so that the next draw seeds afresh.
void resetRandom();

// Seeds from these names in place of /dev/urandom and /dev/random; null:
// that device again. The names must live as long as they are used.
void setRandomDevices(const char* first, const char* second);

// Off: every collected call goes to the platform at once, as writeText or
// putByte by itself would hand it over (the reference the collected path is
// tested against). On by default.
void setCollecting(bool on);

// Makes the program's own storage, and the codec of a run started after
// it, refuse requests above limit bytes (negative: no limit).
void setAllocationLimit(int64_t limit);

void resetInvocationName();

}  // namespace dsig
