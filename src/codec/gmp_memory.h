#pragma once

// GMP's memory while the codec converts a number on GMP. GMP takes its
// working memory through allocation functions that must give it: GMP's
// manual leaves both unwinding out of them and leaving them by longjmp
// undefined, and Debian builds libgmp without unwind tables on armhf and
// mips64el, where an exception thrown through GMP's frames ends the process.
// So a conversion's memory for GMP is reserved before GMP is called, where a
// refusal is still the codec's to tell (the caller then converts byte by
// byte), and inside the call GMP's requests are served from the reservation;
// nothing but memory ever leaves the allocation functions. A request that
// does not fit is served by the system, and one that the system refuses ends
// the process, as GMP's own functions would.

#include <cstdint>

#include "codec/memory.h"

namespace dsig {

// What GMP's conversion of a number of this many limbs to base-94 digits, or
// of digits to a number of this many limbs, may hold at once. Measured from
// 1 limb to 8 million on amd64, and to 300,000 on arm64, armhf, ppc64el,
// s390x and mips64el, GMP holds at most 6.9 times the number's bytes and
// less than 1 KiB more; ten times the bytes and 4 KiB leave room for GMP's
// tuning to other processors. The tests hold GMP's requests against it at
// every size.
int64_t gmpReservation(int64_t limbs);

// The reservation of one conversion, this thread's from construction to
// destruction. GMP's requests are served from its top and given back in the
// opposite order, as GMP frees its working memory.
struct GmpSection {
  // Reserves bytes within limit (negative: no limit), or nothing when they
  // cannot be had.
  GmpSection(int64_t bytes, int64_t limit);
  GmpSection(const GmpSection&) = delete;
  GmpSection& operator=(const GmpSection&) = delete;
  ~GmpSection();

  Owned<unsigned char> reservation;
  int64_t size;
  int64_t top = 0;     // the reservation's bytes in use, from its start
  int64_t held = 0;    // blocks served from it that GMP has not given back
  int64_t peak = 0;    // the most bytes in use at once
  int64_t beyond = 0;  // requests that did not fit, served by the system
  GmpSection* outer;   // the section this thread was in before, if any
};

// Runs call, which may only call GMP functions that give back the memory
// they take before they return (the mpn functions), with bytes reserved for
// GMP within limit. Returns false, without running call, when the
// reservation cannot be had.
template <class Call>
bool runOnGmp(int64_t bytes, int64_t limit, Call&& call) {
  GmpSection section(bytes, limit);
  if (section.reservation == nullptr) return false;
  call();
  return true;
}

}  // namespace dsig
