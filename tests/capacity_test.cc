/*
 * Checks how lines, columns and comment length turn into a count of base-94 digits, how that turns
 * into a count of message bytes, and what a run does with the result: zeroed buffers, the --max
 * line and the out-of-heap report. The CapacityTest cases call the library in this process and set
 * dsig::settings directly, while the ProgramMax cases start the program and look at its status and
 * outputs. Expected values come from worked tables, from an exact power of 94 and from the
 * extended-precision helpers in support.
 */
#include "codec/block_size.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "codec/number.h"
#include "filter/cli/driver.h"
#include "filter/procedures/capacity.h"
#include "filter/procedures/run_settings.h"
#include "harness.h"
#include "inprocess.h"
#include "support.h"

#if defined(__SANITIZE_ADDRESS__)
// Lets OutOfHeapReport skip itself under the address sanitizer.
#define DRIMBLESIG_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in an #if of its own, because a preprocessor without __has_feature could
// not parse the call.
#define DRIMBLESIG_TEST_ASAN 1
#endif
#endif

namespace {

class CapacityTest : public CodecInProcess {
 protected:
  // Changes the global settings that computeCapacity reads. Cases that do not call this rely on
  // the default layout, which gives 272 digits and 222 bytes.
  void layout(int32_t lines, int32_t cols, std::string comment) {
    dsig::settings.lines = lines;
    dsig::settings.cols = cols;
    dsig::settings.comment = std::move(comment);
  }
};

// The number of bytes that 94^digits needs, minus one: the largest m with
// 256^m <= 94^digits, since no power of 94 is a power of 256.
int32_t referenceCapacity(int32_t digits) {
  // Holds 94^i in base 256, lowest byte first. For two digits it ends as 8836 = 0x2284, stored as
  // {0x84, 0x22}: two bytes, so the capacity is 1.
  std::vector<uint32_t> power{1};
  for (int32_t i = 0; i < digits; ++i) {
    uint32_t carry = 0;
    for (uint32_t& byte : power) {
      uint32_t s = byte * 94 + carry;
      byte = s & 0xff;
      carry = s >> 8;
    }
    while (carry != 0) {
      power.push_back(carry & 0xff);
      carry >>= 8;
    }
  }
  return static_cast<int32_t>(power.size()) - 1;
}

struct CapacityCase {
  int32_t lines;
  int32_t cols;
  std::size_t commentLength;
  // Expected lines * cols - commentLength, as in 10 * 80 - 16 = 784.
  int32_t totalDigits;
  int32_t maxMessageBytes;
};

void PrintTo(const CapacityCase& c, std::ostream* os) {
  *os << c.lines << "x" << c.cols << "-" << c.commentLength;
}

class CapacityTableTest : public CapacityTest,
                          public ::testing::WithParamInterface<CapacityCase> {};

TEST_P(CapacityTableTest, DigitsAndBytesOfTheLayout) {
  const CapacityCase& c = GetParam();
  EXPECT_EQ(dsig::computeTotalDigits(c.lines, c.cols, c.commentLength), c.totalDigits);
  // Takes the digit count from the table, not from the call above, so a fault in one function does
  // not show up as a failure of the other.
  EXPECT_EQ(dsig::computeMaxMessageBytes(c.totalDigits), c.maxMessageBytes);
}

TEST_P(CapacityTableTest, ComputeCapacityCreatesZeroedBuffers) {
  const CapacityCase& c = GetParam();
  layout(c.lines, c.cols, std::string(c.commentLength, 'c'));
  dsig::computeCapacity(codec);
  EXPECT_EQ(codec.totalDigits, c.totalDigits);
  EXPECT_EQ(codec.maxMessageBytes, c.maxMessageBytes);
  // The sizes are asserted before the loops use them as bounds. Positions count from 1, and the
  // rows with a capacity of 0 check that an empty buffer is accepted.
  ASSERT_EQ(codec.number.size, c.maxMessageBytes);
  for (int32_t p = 1; p <= codec.number.size; ++p) ASSERT_EQ(codec.number.at(p), 0) << p;
  ASSERT_EQ(codec.digitBuffer.size, c.totalDigits);
  for (int32_t p = 1; p <= codec.digitBuffer.size; ++p) {
    ASSERT_EQ(codec.digitBuffer.at(p), 0) << p;
  }
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(written(), "");
}

// One digit carries log 94 / log 256, about 0.8193 bytes, so 272 digits give 222.86, cut to 222.
// The narrow rows walk down to nothing: 19 columns leave 3 digits and 2 bytes, 17 leave one digit,
// which cannot hold a byte, and 16 are filled by the comment.
INSTANTIATE_TEST_SUITE_P(
    CapacityLayouts, CapacityTableTest,
    ::testing::Values(CapacityCase{4, 72, 16, 272, 222}, CapacityCase{4, 72, 0, 288, 235},
                      CapacityCase{1, 72, 16, 56, 45}, CapacityCase{10, 80, 16, 784, 642},
                      CapacityCase{1, 19, 16, 3, 2}, CapacityCase{1, 18, 16, 2, 1},
                      CapacityCase{1, 17, 16, 1, 0}, CapacityCase{1, 16, 16, 0, 0}));

TEST_F(CapacityTest, BytesAreTheLargestCountThatFitsTheDigits) {
  for (int32_t digits = 1; digits <= 700; ++digits) {
    ASSERT_EQ(dsig::computeMaxMessageBytes(digits), referenceCapacity(digits)) << digits;
  }
}

// The capacities of long layouts are the ones the program has always
// given, which extended precision fixed: one above the largest count that
// fits where the product rounds up to a whole byte (487014586 digits), and
// one below what double precision gives (171939933 digits).
TEST_F(CapacityTest, LongLayoutsKeepTheirCapacityOnEveryTarget) {
  struct Case {
    int32_t digits;
    int32_t bytes;
  };
  // The negative entry for 487014586 mirrors the positive one, so the rounding works on the
  // magnitude.
  const Case cases[] = {
      {171939933, 140874445},  {200566877, 164329176},   {458565911, 375713875},
      {487014586, 399022547},  {716208407, 586806455},   {1747491467, 1431761011},
      {INT32_MAX, 1759484046}, {-487014586, -399022547}, {INT32_MIN, -1759484047}};
  for (Case c : cases) {
    EXPECT_EQ(dsig::computeMaxMessageBytes(c.digits), c.bytes) << c.digits;
    // Pins the test helper to the same constants, since the next test compares it with the native
    // arithmetic.
    EXPECT_EQ(support::extendedCapacityOf(c.digits), c.bytes) << c.digits;
  }
}

// Where long double has the 64-bit significand of extended precision, the
// capacity is that of its arithmetic, over the whole range, and so is the
// tests' own extended precision in integers, which the other targets use.
TEST_F(CapacityTest, BytesAreThoseOfExtendedPrecision) {
  if (LDBL_MANT_DIG != 64) GTEST_SKIP() << "long double is not extended precision here";
  // The counter is 64 bits wide because the step past INT32_MAX that ends the loop would overflow
  // an int32_t.
  for (int64_t digits = INT32_MIN; digits <= INT32_MAX; digits += 9973) {
    auto count = static_cast<int32_t>(digits);
    ASSERT_EQ(dsig::computeMaxMessageBytes(count), support::capacityOf(count)) << count;
    ASSERT_EQ(support::extendedCapacityOf(count), support::capacityOf(count)) << count;
  }
}

TEST_F(CapacityTest, NegativeDigitCountsTruncateTowardZero) {
  struct Case {
    int32_t digits;
    int32_t bytes;
  };
  // Two digits below zero give -1.64, which must become -1 and not the floor, -2.
  for (Case c : {Case{0, 0}, Case{-1, 0}, Case{-2, -1}, Case{-16, -13}}) {
    EXPECT_EQ(dsig::computeMaxMessageBytes(c.digits), c.bytes) << c.digits;
  }
}

// lines x cols is formed in 32 bits and wraps like two's complement.
TEST_F(CapacityTest, ProductBeyondThirtyTwoBitsWraps) {
  struct Case {
    int32_t lines;
    int32_t cols;
    std::size_t commentLength;
  };
  for (Case c : {Case{65536, 65536, 16}, Case{65536, 65536, 0}, Case{46341, 46341, 0},
                 Case{-65536, 65537, 3}, Case{2147483647, 2, 16}}) {
    // Multiplies as unsigned, where wrapping is defined; signed overflow would be undefined. 65536
    // * 65536 wraps to 0, and 46341 * 46341 lands just past INT32_MAX and turns negative.
    uint32_t product = static_cast<uint32_t>(c.lines) * static_cast<uint32_t>(c.cols);
    auto expected = static_cast<int32_t>(product - static_cast<uint32_t>(c.commentLength));
    EXPECT_EQ(dsig::computeTotalDigits(c.lines, c.cols, c.commentLength), expected)
        << c.lines << " x " << c.cols;
  }
  // A literal result, so the check does not rest only on the formula repeated in the loop.
  EXPECT_EQ(dsig::computeTotalDigits(65536, 65536, 16), -16);
}

TEST_F(CapacityTest, MaxWritesTheCapacityOnStandardError) {
  dsig::settings.max = true;
  dsig::computeCapacity(codec);
  EXPECT_EQ(errors(), "222\n");
  EXPECT_EQ(written(), "");
}

TEST_F(CapacityTest, MaxWritesANegativeCapacityWithItsSign) {
  // One cell less the 16-character comment is -15 digits, or -12.29 bytes, cut to -12.
  layout(1, 1, std::string(dsig::defaultComment));
  dsig::settings.max = true;
  // What follows a negative capacity is free; only the line is fixed.
  endStatus([this] { dsig::computeCapacity(codec); });
  std::string err = errors();
  // If there is no newline, npos + 1 is 0 and the substring is empty, so a missing line end fails
  // too.
  EXPECT_EQ(err.substr(0, err.find('\n') + 1), "-12\n");
}

TEST_F(CapacityTest, VerboseBannerFollowsTheCapacityLine) {
  // Decoding keeps the typing prompt away, so the banner's blank line must be the last thing on
  // standard error.
  support::CArray argv({"prog", "--max", "--verbose", "--decode"});
  support::CArray envp({});
  ASSERT_EQ(dsig::runMain(argv.size(), argv.data(), envp.data()), 0) << errors();
  std::string err = errors();
  ASSERT_EQ(err.substr(0, 4), "222\n");
  std::string banner = err.substr(4);
  EXPECT_EQ(banner.rfind("DrimbleSig 0.4 - ", 0), 0u) << banner;
  std::size_t first = banner.find('\n');
  ASSERT_NE(first, std::string::npos);
  std::size_t second = banner.find('\n', first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_GT(second, first + 1) << "the licence line is empty";
  EXPECT_EQ(banner.substr(second + 1), "\n");
}

TEST_F(CapacityTest, RefusedAllocationReportsItsSize) {
  // Below both requests. The report names 222 bytes, so the number buffer is asked for before the
  // 272-byte digit buffer.
  codec.allocationLimit = 100;
  EXPECT_EQ(endStatus([this] { dsig::computeCapacity(codec); }), 42)
      << "computeCapacity went on without its 222 bytes";
  EXPECT_EQ(withoutLocation(errors()),
            "drimblesig: out of heap when allocating 222 bytes (error #853)\n");
}

TEST_F(CapacityTest, AllocationWithinTheLimitSucceeds) {
  // The limit applies to each request and is inclusive: 272 is enough, although the two buffers
  // take 494 together.
  codec.allocationLimit = 272;
  dsig::computeCapacity(codec);
  EXPECT_EQ(codec.number.size, 222);
  EXPECT_EQ(codec.digitBuffer.size, 272);
  EXPECT_EQ(errors(), "");
}

// The arguments leave out the program's name, and the expected line includes its newline.
struct ProgramMaxCase {
  std::vector<std::string> args;
  std::string capacityLine;
};

void PrintTo(const ProgramMaxCase& c, std::ostream* os) {
  for (const std::string& arg : c.args) *os << arg << " ";
}

class ProgramMaxTest : public ::testing::TestWithParam<ProgramMaxCase> {};

// --max only adds its line: the block still follows on standard output.
TEST_P(ProgramMaxTest, PrintsTheCapacityAndGoesOn) {
  const ProgramMaxCase& c = GetParam();
  ChildResult result = runProgram(c.args, "hi");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, c.capacityLine);
  EXPECT_FALSE(result.out.empty());
  // rfind from position 0 can match only at the start, so this checks that the block begins with
  // the comment.
  EXPECT_EQ(result.out.rfind(std::string(dsig::defaultComment), 0), 0u) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    MaxOptions, ProgramMaxTest,
    ::testing::Values(ProgramMaxCase{{"--max"}, "222\n"}, ProgramMaxCase{{"-m"}, "222\n"},
                      ProgramMaxCase{{"--max", "--lines", "1"}, "45\n"},
                      ProgramMaxCase{{"-m", "-C", "80", "-L", "10"}, "642\n"},
                      ProgramMaxCase{{"--cols", "19", "--lines", "1", "--max"}, "2\n"}));

TEST(ProgramMax, DecodeRunAlsoPrintsTheCapacity) {
  ChildResult result = runProgram({"--max", "--decode"}, "no block here\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "222\n");
  EXPECT_EQ(result.out, "");
}

TEST(ProgramMax, VerboseBannerAndPromptFollowTheCapacity) {
  ChildResult result = runProgram({"--max", "--verbose"}, "hello");
  EXPECT_EQ(result.status, 0);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = result.err.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(result.err.substr(start, end - start));
  }
  // start stands just past the last newline, so it equals the size only when the output ends with
  // a complete line.
  EXPECT_EQ(start, result.err.size()) << "standard error ends inside a line";
  // Must stop the test on a mismatch, because the checks below index all five lines.
  ASSERT_EQ(lines.size(), 5u) << result.err;
  EXPECT_EQ(lines[0], "222");
  EXPECT_EQ(lines[1].rfind("DrimbleSig 0.4 - ", 0), 0u) << lines[1];
  EXPECT_GT(lines[1].size(), std::string("DrimbleSig 0.4 - ").size());
  EXPECT_FALSE(lines[2].empty());
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "Please type your message. Give ^D when done.");
}

TEST(ProgramMax, NegativeCapacityIsPrintedFirst) {
  ChildResult result = runProgram({"--max", "-C", "1", "-L", "1"}, "");
  EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), "-12\n") << result.err;
}

// Storage for a hundred-million-column block cannot be had under a 64 MiB
// address space; the report names the size of the refused request, which is
// the capacity the --max line shows.
TEST(ProgramMax, OutOfHeapReport) {
  if (underEmulator()) GTEST_SKIP() << emulatedAddressSpace;
#ifdef DRIMBLESIG_TEST_ASAN
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#else
  ChildRun run;
  run.argv = {"drimblesig", "--cols", "100000000", "--lines", "1", "--max"};
  run.addressSpaceLimit = 64LL << 20;
  ChildResult result = runChild(run);
  // 100000000 - 16 digits need about 81.9 million bytes, more than the limit of 67108864.
  int32_t bytes = dsig::computeMaxMessageBytes(dsig::computeTotalDigits(1, 100000000, 16));
  // Guards the premise: a request below the limit might be granted, and the run would then prove
  // nothing about refusal.
  ASSERT_GT(bytes, 64 << 20);
  std::string size = std::to_string(bytes);
  // The capacity line comes first, so it must be written before the allocation that fails.
  EXPECT_EQ(withoutLocation(result.err),
            size + "\ndrimblesig: out of heap when allocating " + size + " bytes (error #853)\n");
  EXPECT_EQ(result.status, 42);
  EXPECT_EQ(result.out, "");
#endif
}

}  // namespace
