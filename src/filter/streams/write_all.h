#pragma once

// Writing until the platform has taken everything: for the streams, and for
// the report that ends a run, which may ask for no memory.

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>

namespace dsig {

// A write(2) or writev(2) of the pieces, or what tests put in its place; it
// may take fewer bytes than it is given.
using WritePieces = ssize_t (*)(int handle, const iovec* pieces, int count);

// Hands the pieces to write, again after a write that took part of them or
// was interrupted, until it has taken them all, and gives how many bytes it
// took. Where that is fewer than all, error is the error the last write
// failed with, or 0 when it took nothing and said nothing. The pieces are
// moved past what was taken.
std::size_t writeAll(WritePieces write, int handle, iovec* pieces, int count, int& error);

}  // namespace dsig
