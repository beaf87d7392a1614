#pragma once

namespace dsig {

// Makes the process safe to run: a closed standard descriptor is taken by
// a placeholder that refuses the expected use, so that no file opened later
// lands on it, and a reader that has gone or a file-size limit becomes a
// write failure instead of a fatal signal.
void prepareProcess();

}  // namespace dsig
