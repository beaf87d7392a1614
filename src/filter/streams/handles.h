#pragma once

// Shared by the stream layer's own files only: what the stream records
// (stream.cc) and the collected output (collected.cc) give each other and
// the files above them.

#include <sys/types.h>

#include <cstddef>

namespace dsig {

struct Stream;
enum class Access;

// Opens the stream on the handle, ready to read its first element or to
// write, and lists it among the open streams; false where the list is full,
// a fault of the program's own logic.
[[nodiscard]] bool attachHandle(Stream& stream, int handle, bool owns, Access access);
// The process handle that a standard stream stands for: 0, 1 or 2.
int slotOf(const Stream& stream);
// Points the descriptors that stand for the process's standard handles
// elsewhere; the standard streams stay as they are.
void setProcessHandles(int in, int out, int err);
// Marks the stream closed and drops it from the open streams; the handle is
// the caller's to close.
void markClosed(Stream& stream);

// Hands the bytes to the platform's write, or the one tests put in its
// place, repeating partial and interrupted writes, and gives how many it
// accepted. Where that is fewer than length, error is the error it stopped
// with (0: a write accepted nothing and said nothing).
std::size_t writeWhole(int handle, const char* bytes, std::size_t length, int& error);
// Records the failure of a write that stopped with the error (0: the
// platform accepted nothing) after part of its call was accepted or none.
void failWrite(const Stream& stream, int error, bool partAccepted);

// Hands what is collected to the platform; a failure is recorded with the
// location of the call it stopped in. Every write, read and close calls it
// first, so that collected bytes keep their place among all the others.
void handOverCollected();
// Forgets what is collected without writing it.
void dropCollected();

}  // namespace dsig
