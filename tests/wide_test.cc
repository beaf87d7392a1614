// The two-half arithmetic against GMP's integers, at the edges of the halves
// and their 32-bit quarters and on random values.

#include "codec/wide.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using dsig::Wide;

// With every bit set, this is 2^64 - 1, so adding one to a low half of this value must carry into
// the high half.
constexpr uint64_t all = ~uint64_t{0};

// Owns one GMP integer of unbounded size, so an expected value never wraps as a Wide could.
// Copying is deleted because two owners of one mpz_t would clear it twice.
class Integer {
 public:
  Integer() { mpz_init(value_); }
  explicit Integer(Wide wide) : Integer() {
    const uint64_t halves[] = {wide.low, wide.high};
    // The order -1 puts the least significant word first, matching low before high in the array.
    // The delegated constructor has already initialised value_, which mpz_import needs.
    mpz_import(value_, 2, -1, sizeof(uint64_t), 0, 0, halves);
  }
  explicit Integer(uint64_t low) : Integer(Wide{0, low}) {}
  Integer(const Integer&) = delete;
  Integer& operator=(const Integer&) = delete;
  ~Integer() { mpz_clear(value_); }
  mpz_ptr get() { return value_; }

  std::string text() const {
    // mpz_sizeinbase counts digits only; the two extra bytes hold a possible minus sign and the
    // terminating null.
    std::unique_ptr<char[]> digits(new char[mpz_sizeinbase(value_, 16) + 2]);
    return std::string("0x") + mpz_get_str(digits.get(), 16, value_);
  }
  bool operator==(const Integer& other) const { return mpz_cmp(value_, other.value_) == 0; }

 private:
  mpz_t value_;
};

// Lets GoogleTest print both sides of a failed comparison in hexadecimal.
std::ostream& operator<<(std::ostream& os, const Integer& value) { return os << value.text(); }

// The edges of the 32-bit quarters, then random values.
std::vector<uint64_t> halves() {
  std::vector<uint64_t> values{0,
                               1,
                               2,
                               94,
                               0xffffffff,
                               uint64_t{1} << 32,
                               (uint64_t{1} << 32) + 1,
                               uint64_t{1} << 63,
                               all - 1,
                               all,
                               0x8df988f4ae806f1dULL};
  std::mt19937_64 random(21);
  // Shifting by 0 to 63 bits varies the widths, where plain draws would nearly all be close to 64
  // bits. The fixed seed makes each call return the same list.
  for (int i = 0; i < 40; ++i) values.push_back(random() >> (random() % 64));
  return values;
}

TEST(Wide, ProductsAreExact) {
  for (uint64_t a : halves()) {
    for (uint64_t b : halves()) {
      Integer expected(a);
      Integer factor(b);
      mpz_mul(expected.get(), expected.get(), factor.get());
      ASSERT_EQ(Integer(dsig::multiplyWide(a, b)), expected) << a << " x " << b;
    }
  }
}

// Carries and borrows between the halves, and addends below zero.
TEST(Wide, MultiplyAddCarriesAndBorrowsAcrossTheHalves) {
  struct Case {
    Wide value;
    uint64_t factor;
    int64_t addend;
  };
  // Each exact result must lie from 0 to 2^128 - 1, since the expected value does not wrap. For
  // example, {0, all} x 94 + 255 is 94 x 2^64 + 161, so the high half is 94 and the low half 161.
  const Case cases[] = {
      {{0, 0}, 94, 0},
      {{0, 1}, 94, -94},
      {{0, all}, 1, 1},
      {{0, all}, 94, 255},
      {{1, 0}, 1, -1},
      {{1, 0}, 94, -33},
      {{0, 1}, 94, INT64_MAX},
      {{5, 3}, 94, INT64_MIN + 1},
      {{all >> 7, all}, 94, -33},
      {{0x1234, all - 93}, 94, 200},
  };
  for (const Case& c : cases) {
    Integer expected(c.value);
    mpz_mul_ui(expected.get(), expected.get(), static_cast<unsigned long>(c.factor));
    // The magnitude is taken in unsigned arithmetic, which has no signed overflow: -33 becomes
    // 2^64 - 33, and 0 minus that wraps to 33.
    Integer addend(c.addend < 0 ? 0 - static_cast<uint64_t>(c.addend)
                                : static_cast<uint64_t>(c.addend));
    if (c.addend < 0) {
      mpz_sub(expected.get(), expected.get(), addend.get());
    } else {
      mpz_add(expected.get(), expected.get(), addend.get());
    }
    EXPECT_EQ(Integer(dsig::multiplyAdd(c.value, c.factor, c.addend)), expected)
        << Integer(c.value) << " x " << c.factor << " + " << c.addend;
  }
}

TEST(Wide, BitWidthCountsBothHalves) {
  EXPECT_EQ(dsig::bitWidth(Wide{0, 0}), 0);
  EXPECT_EQ(dsig::bitWidth(Wide{0, 1}), 1);
  EXPECT_EQ(dsig::bitWidth(Wide{0, all}), 64);
  // The lowest bit of the high half is bit 64, so the width is 65 although the low half is zero.
  EXPECT_EQ(dsig::bitWidth(Wide{1, 0}), 65);
  EXPECT_EQ(dsig::bitWidth(Wide{all, all}), 128);
}

TEST(Wide, BitsFromEveryShift) {
  std::mt19937_64 random(94);
  const Wide values[] = {{all, all}, {1, 0}, {0, all}, {random(), random()}, {random(), random()}};
  for (Wide value : values) {
    for (int shift = 0; shift < 128; ++shift) {
      Integer expected(value);
      mpz_fdiv_q_2exp(expected.get(), expected.get(), static_cast<mp_bitcnt_t>(shift));
      // After the floor division by 2^shift, this keeps the low 64 bits. For {1, 0}, shift 1 gives
      // 2^63, shift 64 gives 1 and shift 65 gives 0.
      mpz_fdiv_r_2exp(expected.get(), expected.get(), 64);
      ASSERT_EQ(Integer(dsig::bitsFrom(value, shift)), expected)
          << Integer(value) << " >> " << shift;
    }
  }
}

}  // namespace
