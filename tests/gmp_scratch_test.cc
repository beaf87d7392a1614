// The scratch given to GMP's conversions, against the largest numbers that
// they take: the digits "~" alone, and limbs of all ones. Guard places after
// each buffer show a write past it even without AddressSanitizer; the sizes
// depend on the limb's width, so a size that holds only for 64-bit limbs
// fails on a 32-bit target.

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "codec/gmp_convert.h"

namespace {

constexpr int guard = 8;
constexpr uint8_t guardByte = 0xa5;

const int64_t digitCounts[] = {1,  2,  3,  9,   10,  11,   19,   20,
                               39, 40, 41, 100, 272, 1000, 4099, 100000};
const int64_t limbCounts[] = {1, 2, 3, 4, 5, 7, 8, 9, 31, 32, 33, 100, 1000, 9000};

TEST(GmpScratch, SetStrHasRoomForTheLargestNumberOfEachLength) {
  const mp_limb_t guardLimb = ~mp_limb_t{0} / 3;
  for (int64_t digits : digitCounts) {
    int64_t room = dsig::setStrLimbs(digits);
    std::vector<mp_limb_t> limbs(static_cast<std::size_t>(room + guard), guardLimb);
    std::vector<uint8_t> largest(static_cast<std::size_t>(digits), 93);
    mp_size_t size = mpn_set_str(limbs.data(), largest.data(), largest.size(), 94);
    EXPECT_LE(size + 1, room) << digits << " digits";
    for (int g = 0; g < guard; ++g) {
      ASSERT_EQ(limbs[static_cast<std::size_t>(room + g)], guardLimb) << digits << " digits";
    }
  }
}

TEST(GmpScratch, GetStrHasRoomForTheDigitsOfTheLargestNumberOfEachSize) {
  for (int64_t count : limbCounts) {
    int64_t room = dsig::getStrCharacters(count);
    std::vector<uint8_t> digits(static_cast<std::size_t>(room + guard), guardByte);
    std::vector<mp_limb_t> largest(static_cast<std::size_t>(count), ~mp_limb_t{0});
    std::size_t length =
        mpn_get_str(digits.data(), 94, largest.data(), static_cast<mp_size_t>(count));
    EXPECT_LE(static_cast<int64_t>(length) + 1, room) << count << " limbs";
    for (int g = 0; g < guard; ++g) {
      ASSERT_EQ(digits[static_cast<std::size_t>(room + g)], guardByte) << count << " limbs";
    }
    // The most significant digit comes first and is not zero.
    EXPECT_NE(digits[0], 0) << count << " limbs";
  }
}

}  // namespace
