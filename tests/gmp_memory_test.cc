// GMP's memory during the codec's conversions: the reservation holds every
// request that GMP's conversions make, at every size and for the limbs of
// this target; a reservation that cannot be had keeps GMP from being
// called; GMP's integers work with the codec's allocation functions inside
// and outside a section; and a request that the system refuses ends the
// process with a message, as GMP's own functions would.

#include "codec/gmp_memory.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec/gmp_convert.h"
#include "harness.h"

namespace {

// Numbers of one limb to tens of thousands: every algorithm GMP chooses by
// size, with its thresholds in limbs, whatever the limb's width.
std::vector<int64_t> limbCounts() {
  std::vector<int64_t> counts;
  for (int64_t n = 1; n < 64; ++n) counts.push_back(n);
  for (int64_t n = 64; n < 60000; n += n / 6) counts.push_back(n);
  return counts;
}

TEST(GmpMemory, TheReservationHoldsWhatGmpsConversionsAskFor) {
  std::mt19937_64 random(11);
  int64_t mostHeld = 0;
  for (int64_t count : limbCounts()) {
    std::vector<mp_limb_t> number(static_cast<std::size_t>(count));
    for (mp_limb_t& limb : number) limb = static_cast<mp_limb_t>(random());
    number.back() |= 1;
    std::vector<uint8_t> digits(static_cast<std::size_t>(dsig::getStrCharacters(count)));
    std::vector<mp_limb_t> clobbered = number;
    std::size_t length = 0;
    {
      dsig::GmpSection section(dsig::gmpReservation(count), -1);
      length = mpn_get_str(digits.data(), 94, clobbered.data(), static_cast<mp_size_t>(count));
      EXPECT_EQ(section.beyond, 0) << "to digits, " << count << " limbs";
      EXPECT_EQ(section.held, 0) << "to digits, " << count << " limbs";
      mostHeld = std::max(mostHeld, section.peak);
    }
    int64_t room = dsig::setStrLimbs(static_cast<int64_t>(length));
    std::vector<mp_limb_t> back(static_cast<std::size_t>(room));
    dsig::GmpSection section(dsig::gmpReservation(room), -1);
    mp_size_t size = mpn_set_str(back.data(), digits.data(), length, 94);
    EXPECT_EQ(section.beyond, 0) << "from digits, " << count << " limbs";
    EXPECT_EQ(section.held, 0) << "from digits, " << count << " limbs";
    mostHeld = std::max(mostHeld, section.peak);
    ASSERT_EQ(size, count);
    ASSERT_EQ(mpn_cmp(back.data(), number.data(), size), 0) << count << " limbs";
  }
  EXPECT_GT(mostHeld, 100000) << "GMP took its working memory from the reservation";
}

TEST(GmpMemory, GmpIsNotCalledWithoutItsReservation) {
  int64_t bytes = dsig::gmpReservation(1000);
  int calls = 0;
  EXPECT_FALSE(dsig::runOnGmp(bytes, bytes - 1, [&calls] { ++calls; }));
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(dsig::runOnGmp(bytes, bytes, [&calls] { ++calls; }));
  EXPECT_EQ(calls, 1);
}

// 94 x 2^60000, made and grown in steps: from the reservation, beyond it and
// from the system.
void expectGrown(mpz_t number) {
  mpz_set_ui(number, 94);
  mpz_mul_2exp(number, number, 600);
  mpz_mul_2exp(number, number, 59400);
  EXPECT_EQ(mpz_sizeinbase(number, 2), 60007u);
  EXPECT_EQ(mpz_scan1(number, 0), 60001u);
}

// The codec's functions are GMP's once a section has been made: GMP's
// integers, which grow their blocks, work with them on every side of a
// section.
TEST(GmpMemory, IntegersWorkInsideAndOutsideASection) {
  { dsig::GmpSection installs(0, -1); }
  mpz_t outside;
  mpz_init(outside);
  expectGrown(outside);
  mpz_t madeBefore;
  mpz_init_set_ui(madeBefore, 1);
  {
    dsig::GmpSection section(4096, -1);
    expectGrown(madeBefore);
    mpz_t inside;
    mpz_init2(inside, 64 * 50);
    expectGrown(inside);
    mpz_clear(inside);
    EXPECT_EQ(section.beyond, 1) << "the integer outgrew the reservation";
    EXPECT_EQ(section.held, 0);
  }
  EXPECT_EQ(mpz_cmp(madeBefore, outside), 0);
  mpz_mul_2exp(madeBefore, madeBefore, 100000);
  EXPECT_EQ(mpz_sizeinbase(madeBefore, 2), 160007u);
  mpz_clear(madeBefore);
  mpz_clear(outside);
}

// AddressSanitizer's and ThreadSanitizer's allocators end the process
// themselves on a request they cannot meet.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

struct MemoryFunctions {
  void* (*allocate)(std::size_t) = nullptr;
  void* (*reallocate)(void*, std::size_t, std::size_t) = nullptr;
  MemoryFunctions() { mp_get_memory_functions(&allocate, &reallocate, nullptr); }
};

constexpr std::size_t tooMuch = static_cast<std::size_t>(PTRDIFF_MAX) + 1;

struct Ending {
  std::string err;
  int signal;
};

// A child process that makes GMP's request, with the codec's functions
// installed: what it writes to standard error, and the signal that ends it.
Ending inAChild(void (*request)()) {
  int err[2];
  if (::pipe(err) != 0) return {"no pipe", 0};
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(err[1], 2);
    { dsig::GmpSection installs(0, -1); }
    request();
    ::_exit(0);
  }
  ::close(err[1]);
  std::string written;
  char buffer[256];
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) {
    written.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(err[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {written, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

// Requests that the system refuses, from a section and outside one.
TEST(GmpMemory, WhatTheSystemRefusesEndsTheProcess) {
  if (sanitized) GTEST_SKIP() << "the sanitizer's allocator ends the process itself";
  const std::pair<const char*, void (*)()> requests[] = {
      {"a block", [] { MemoryFunctions().allocate(tooMuch); }},
      {"a block in a section",
       [] {
         dsig::GmpSection section(4096, -1);
         MemoryFunctions().allocate(tooMuch);
       }},
      {"a block grown", [] { MemoryFunctions().reallocate(std::malloc(16), 16, tooMuch); }},
      {"a block of a section grown",
       [] {
         dsig::GmpSection section(4096, -1);
         MemoryFunctions functions;
         functions.reallocate(functions.allocate(16), 16, tooMuch);
       }},
  };
  for (const auto& [name, request] : requests) {
    Ending ending = inAChild(request);
    // qemu-user tells of the guest's signal after it, on the same stream.
    if (underEmulator()) ending.err.erase(std::min(ending.err.find("qemu: "), ending.err.size()));
    EXPECT_EQ(ending.err, "out of memory in GMP's arithmetic\n") << name;
    EXPECT_EQ(ending.signal, SIGABRT) << name;
  }
}

}  // namespace
