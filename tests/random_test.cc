// The pad-byte source: MT19937 with the 69069 seeding, and randomBelow.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filter/cli/driver.h"
#include "filter/streams/random.h"
#include "filter/streams/seams.h"
#include "filter/streams/stream.h"
#include "harness.h"
#include "inprocess.h"
#include "memory_run.h"
#include "support.h"

namespace {

// MT19937 written out from the published algorithm, with the seeding of its
// first version: word 0 is the seed (4357 for 0), each further word 69069
// times the one before.
class ReferenceTwister {
 public:
  explicit ReferenceTwister(uint32_t seed) {
    state_[0] = seed == 0 ? 4357u : seed;
    for (int i = 1; i < n; ++i) state_[i] = 69069u * state_[i - 1];
  }

  uint32_t next() {
    if (index_ == n) regenerate();
    uint32_t y = state_[index_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
  }

  const uint32_t* words() const { return state_; }

 private:
  static constexpr int n = 624;
  static constexpr int m = 397;

  void regenerate() {
    for (int k = 0; k < n; ++k) {
      uint32_t y = (state_[k] & 0x80000000u) | (state_[(k + 1) % n] & 0x7fffffffu);
      state_[k] = state_[(k + m) % n] ^ (y >> 1) ^ ((y & 1u) != 0 ? 0x9908b0dfu : 0u);
    }
    index_ = 0;
  }

  uint32_t state_[n];
  int index_ = n;
};

std::vector<uint32_t> referenceOutputs(uint32_t seed, std::size_t count) {
  ReferenceTwister twister(seed);
  std::vector<uint32_t> outputs(count);
  for (uint32_t& output : outputs) output = twister.next();
  return outputs;
}

// The rejection rule for n from 2 to 2^32, applied to a list of outputs.
uint32_t referenceBelow(const std::vector<uint32_t>& outputs, std::size_t& used, uint64_t n) {
  const uint64_t limit = (uint64_t{1} << 32) - (uint64_t{1} << 32) % n;
  for (;;) {
    uint32_t output = outputs.at(used++);
    if (output < limit) return static_cast<uint32_t>(output % n);
  }
}

class RandomSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { dsig::resetProgramState(); }
  void TearDown() override { dsig::resetProgramState(); }
};

const uint32_t seeds[] = {1u, 2u, 4357u, 5489u, 19650218u, 0x80000000u, 0xdeadbeefu, 0xffffffffu};

// The reference itself, checked against the standard library's engine once
// it is given the same state (the engine's own seeding differs).
TEST_F(RandomSourceTest, ReferenceAgreesWithTheStandardEngineGivenTheSameState) {
  for (uint32_t seed : seeds) {
    SCOPED_TRACE(seed);
    ReferenceTwister reference(seed);
    std::stringstream state;
    for (int i = 0; i < 624; ++i) state << reference.words()[i] << ' ';
    state << 624;
    std::mt19937 engine;
    state >> engine;
    ASSERT_FALSE(state.fail());
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(reference.next(), engine()) << "output " << i;
  }
}

TEST_F(RandomSourceTest, OutputsMatchTheReferenceForSeveralSeeds) {
  for (uint32_t seed : seeds) {
    SCOPED_TRACE(seed);
    std::vector<uint32_t> expected = referenceOutputs(seed, 2000);  // over three regenerations
    dsig::seedRandom(seed);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(dsig::nextRandom(), expected[i]) << "output " << i;
    }
  }
}

TEST_F(RandomSourceTest, SeedZeroStandsFor4357) {
  std::vector<uint32_t> expected = referenceOutputs(4357, 700);
  dsig::seedRandom(0);
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(dsig::nextRandom(), expected[i]);
}

TEST_F(RandomSourceTest, SeedingIsNotTheStandardEnginesDefault) {
  dsig::seedRandom(5489);
  std::mt19937 engine(5489);
  int same = 0;
  for (int i = 0; i < 16; ++i) same += dsig::nextRandom() == engine() ? 1 : 0;
  EXPECT_LT(same, 16);
}

TEST_F(RandomSourceTest, SeedingAgainRestartsTheSequence) {
  dsig::seedRandom(77);
  uint32_t first = dsig::nextRandom();
  for (int i = 0; i < 1000; ++i) dsig::nextRandom();
  dsig::seedRandom(77);
  EXPECT_EQ(dsig::nextRandom(), first);
}

TEST_F(RandomSourceTest, Below256TakesOneOutputAndItsLowByte) {
  for (uint32_t seed : seeds) {
    SCOPED_TRACE(seed);
    std::vector<uint32_t> outputs = referenceOutputs(seed, 1500);
    dsig::seedRandom(seed);
    for (std::size_t i = 0; i + 1 < outputs.size(); i += 2) {
      ASSERT_EQ(dsig::randomBelow(256), outputs[i] & 0xffu) << "draw " << i;
      ASSERT_EQ(dsig::nextRandom(), outputs[i + 1]) << "output " << i + 1;
    }
  }
}

TEST_F(RandomSourceTest, ZeroAndOneDrawNothing) {
  std::vector<uint32_t> outputs = referenceOutputs(99, 3);
  dsig::seedRandom(99);
  EXPECT_EQ(dsig::randomBelow(0), 0u);
  EXPECT_EQ(dsig::randomBelow(1), 0u);
  EXPECT_EQ(dsig::nextRandom(), outputs[0]);
  EXPECT_EQ(dsig::randomBelow(1), 0u);
  EXPECT_EQ(dsig::randomBelow(0), 0u);
  EXPECT_EQ(dsig::nextRandom(), outputs[1]);
}

TEST_F(RandomSourceTest, BelowFollowsTheRejectionRule) {
  const uint64_t bounds[] = {
      2,          3,          6,          10,         1000003,          0x80000000,
      0x80000001, 0xc0000000, 0xfffffffe, 0xffffffff, uint64_t{1} << 32};
  for (uint64_t n : bounds) {
    for (uint32_t seed : {3u, 4357u, 0xfeedfaceu}) {
      SCOPED_TRACE("n " + std::to_string(n) + " seed " + std::to_string(seed));
      std::vector<uint32_t> outputs = referenceOutputs(seed, 3000);
      std::size_t used = 0;
      dsig::seedRandom(seed);
      for (int draw = 0; draw < 1000; ++draw) {
        uint32_t expected = referenceBelow(outputs, used, n);
        ASSERT_EQ(dsig::randomBelow(n), expected) << "draw " << draw;
        ASSERT_LT(expected, n);
      }
      // The same outputs were consumed: the next raw output agrees too.
      EXPECT_EQ(dsig::nextRandom(), outputs[used]);
      if (n == 0x80000001) {
        EXPECT_GT(used, 1500u);  // about half are rejected
      }
    }
  }
}

// For n = 3 the limit is 2^32 - 1: only the output 0xffffffff is rejected.
// Seed 2398180962 was found by scanning seeds for that output; its output
// number 454 is 0xffffffff.
TEST_F(RandomSourceTest, ThreeRejectsOnlyTheLargestOutput) {
  const uint32_t seed = 2398180962u;
  const std::size_t position = 454;
  std::vector<uint32_t> outputs = referenceOutputs(seed, position + 3);
  ASSERT_EQ(outputs[position], 0xffffffffu);
  ASSERT_EQ(outputs[position + 1] % 3, 2u);  // differs from 0xffffffff % 3, which is 0
  dsig::seedRandom(seed);
  for (std::size_t i = 0; i < position; ++i) dsig::nextRandom();
  EXPECT_EQ(dsig::randomBelow(3), outputs[position + 1] % 3);
  EXPECT_EQ(dsig::nextRandom(), outputs[position + 2]);
}

TEST_F(RandomSourceTest, UnseededDrawsSeedThemselvesAndReportNothing) {
  dsig::resetRandom();
  for (int i = 0; i < 10; ++i) EXPECT_LT(dsig::randomBelow(256), 256u);
  EXPECT_EQ(dsig::streamFailure.number, 0) << dsig::streamFailure.message;
  dsig::randomize();
  EXPECT_LT(dsig::randomBelow(10), 10u);
  EXPECT_EQ(dsig::streamFailure.number, 0) << dsig::streamFailure.message;
}

// The seed reaches the block: a padded block decodes to the message and
// then the low bytes of MT19937 seeded with the first four bytes of the
// first device that qualifies (a character or block device or a FIFO),
// read little-endian; a seed of 0, or no device, gives the time instead.
class RandomDevices : public InScratchDirectory {
 protected:
  void TearDown() override {
    dsig::setRandomDevices(nullptr, nullptr);
    for (int fd : fifos_) ::close(fd);
    InScratchDirectory::TearDown();
  }

  // A FIFO that holds the bytes; it stays open for writing, so that opening
  // it for reading does not wait and a read past its bytes would.
  void makeFifo(const std::string& name, const std::string& bytes) {
    ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
    int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    fifos_.push_back(fd);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 private:
  std::vector<int> fifos_;
};

const std::string padded = "pad me\n";

// The message and its pad bytes from this seed, as the decoder gives them
// back: without the zero bytes at the top.
std::string decodedPadding(uint32_t seed) {
  ReferenceTwister twister(seed);
  std::string bytes = padded;
  while (bytes.size() < static_cast<std::size_t>(support::capacityOf(4 * 72 - 16))) {
    bytes += static_cast<char>(twister.next() & 0xffu);
  }
  while (bytes.back() == '\0') bytes.pop_back();
  return bytes;
}

TEST_F(RandomDevices, TheFirstDeviceThatQualifiesSeedsThePadding) {
  const uint32_t first = 0x84030201u;  // the bytes 01 02 03 84
  const uint32_t second = 0x0dd0b0c0u;
  const uint32_t fromTheTime = 0;
  struct Case {
    const char* label;
    const char* first;
    const char* second;
    uint32_t seed;
  };
  const Case cases[] = {
      {"a FIFO", "first", "second", first},
      {"a regular file does not qualify", "file", "second", second},
      {"a missing device does not qualify", "missing", "second", second},
      {"a directory does not qualify", ".", "second", second},
      {"neither qualifies", "missing", "file", fromTheTime},
      {"a device of zero bytes", "/dev/zero", "second", fromTheTime},
  };
  spit("file", "\x05\x06\x07\x08");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove("first");
    std::filesystem::remove("second");
    // Four bytes more than the seed: a read of any of them shows.
    makeFifo("first", "\x01\x02\x03\x84wxyz");
    makeFifo("second", "\xc0\xb0\xd0\x0dwxyz");
    dsig::setRandomDevices(c.first, c.second);
    std::time_t before = std::time(nullptr);
    support::RunResult encoded = support::runInMemory({"drimblesig"}, padded, -1);
    std::time_t after = std::time(nullptr);
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    ChildResult decoded = runProgram({"-d"}, encoded.out);
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    if (c.seed != fromTheTime) {
      EXPECT_TRUE(decoded.out == decodedPadding(c.seed)) << "not the padding of the seed";
      continue;
    }
    bool fromATime = false;
    for (std::time_t t = before; t <= after && !fromATime; ++t) {
      fromATime = decoded.out == decodedPadding(static_cast<uint32_t>(t));
    }
    EXPECT_TRUE(fromATime) << "not the padding of the time";
  }
}

}  // namespace
