#pragma once

// GMP's memory, drawn within a codec's allocation limit while a conversion
// runs on GMP, so that a conversion that cannot have its working memory
// gives up instead of ending the process, and the caller converts byte by
// byte instead.

#include <cstdint>

namespace dsig {

// Thrown by GMP's allocation functions inside runOnGmp when a request cannot
// be met; nothing else may throw it or catch it.
struct GmpScratchRefused {};

// Every block that GMP obtains inside a section is linked into its list, so
// that the blocks of a call cut short by a refusal can be released.
struct alignas(16) GmpBlock {
  GmpBlock* previous;
  GmpBlock* next;
};

struct GmpSection {
  explicit GmpSection(int64_t allocationLimit);
  GmpSection(const GmpSection&) = delete;
  GmpSection& operator=(const GmpSection&) = delete;
  ~GmpSection();

  GmpBlock blocks;  // the list's head
  int64_t limit;
  GmpSection* outer;  // the section this thread was in before, if any
};

// The section is this thread's from construction to destruction; abandon
// releases what GMP obtained in it after a refusal.
void abandonGmpSection(GmpSection& section);

// Runs call, which may only call GMP's mpn functions, with GMP's memory
// drawn within limit bytes (negative: none). Returns false when GMP asked for
// memory that could not be had; the call then did not finish.
//
// GMP's manual leaves unwinding through its frames undefined. It holds here:
// the only GMP frames between the refusal and this catch are C functions
// that ask for working memory (the conversions and the multiplications under
// them), whose unwind tables Debian's libgmp carries, and the mpn functions
// keep no state that a call cut short could leave behind. The tests refuse
// GMP's requests at every size on each architecture that CI builds.
template <class Call>
bool runOnGmp(int64_t limit, Call&& call) {
  GmpSection section(limit);
  try {
    call();
  } catch (const GmpScratchRefused&) {
    abandonGmpSection(section);
    return false;
  }
  return true;
}

}  // namespace dsig
