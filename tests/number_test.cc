#include "codec/number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_end.h"
#include "base/settings.h"
#include "base/storage.h"
#include "cli/driver.h"
#include "codec/capacity.h"
#include "inprocess.h"
#include "reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes referenceFeed(const std::string& line) { return bytesOf(referenceBytes(line)); }

std::string outOfHeap(const std::string& size) {
  return "drimblesig: out of heap when allocating " + size + " bytes (error #853)\n";
}

class NumberTest : public CodecInProcess {
 protected:
  // A block of exactly this many digits: one line, no comment.
  void useDigits(int32_t digits) {
    dsig::settings.lines = 1;
    dsig::settings.cols = digits;
    dsig::settings.comment.clear();
    dsig::computeCapacity();
    ASSERT_EQ(dsig::totalDigits, digits);
  }

  // Stores the message as the encoder does and drains the digits.
  std::string encode(const Bytes& message, int32_t digits) {
    useDigits(digits);
    EXPECT_LE(static_cast<int32_t>(message.size()), dsig::maxMessageBytes);
    for (std::size_t i = 0; i < message.size(); ++i) {
      dsig::number.at(static_cast<int32_t>(i + 1)) = message[i];
    }
    dsig::toDigits();
    int32_t remaining = dsig::digitBuffer.size;
    std::string out;
    for (int32_t i = 0; i < digits; ++i) out.push_back(dsig::nextDigit(remaining));
    EXPECT_EQ(remaining, 0);
    return out;
  }

  static Bytes usedBytes() {
    Bytes out;
    for (int32_t p = 1; p <= dsig::number.used; ++p) out.push_back(dsig::number.at(p));
    return out;
  }

  // Every position above used is zero, as the invariants of the number ask.
  static void expectZeroAboveUsed() {
    for (int32_t p = dsig::number.used + 1; p <= dsig::number.size; ++p) {
      ASSERT_EQ(dsig::number.at(p), 0) << "position " << p << " of " << dsig::number.size;
    }
  }

  static void expectInvariants() {
    ASSERT_GE(dsig::number.used, 1);
    ASSERT_GE(dsig::number.size, dsig::number.used + 1);
    if (dsig::number.used > 1) {
      ASSERT_NE(dsig::number.at(dsig::number.used), 0);
    }
    expectZeroAboveUsed();
  }
};

struct EncodeCase {
  std::string message;
  int32_t digits;
  std::string expected;
};

void PrintTo(const EncodeCase& c, std::ostream* os) {
  *os << c.message.size() << " bytes into " << c.digits << " digits";
}

class EncodeTableTest : public NumberTest, public ::testing::WithParamInterface<EncodeCase> {};

TEST_P(EncodeTableTest, DigitsMostSignificantFirst) {
  const EncodeCase& c = GetParam();
  EXPECT_EQ(encode(bytesOf(c.message), c.digits), c.expected);
  for (int32_t p = 1; p <= dsig::maxMessageBytes; ++p) {
    ASSERT_EQ(dsig::number.at(p), 0) << "the final quotient is zero";
  }
}

INSTANTIATE_TEST_SUITE_P(EncodeExamples, EncodeTableTest,
                         ::testing::Values(EncodeCase{"Hi", 3, "$%e"}, EncodeCase{"A", 2, "!b"},
                                           EncodeCase{"", 3, "!!!"}, EncodeCase{"", 1, "!"},
                                           EncodeCase{"ok", 17, "!!!!!!!!!!!!!!$+X"},
                                           EncodeCase{"\xff", 2, "#d"}));

struct FeedCase {
  std::string line;
  Bytes expected;
};

void PrintTo(const FeedCase& c, std::ostream* os) {
  for (char ch : c.line) *os << static_cast<int>(static_cast<unsigned char>(ch)) << " ";
}

class FeedTableTest : public NumberTest, public ::testing::WithParamInterface<FeedCase> {};

TEST_P(FeedTableTest, BytesAndUsedLength) {
  const FeedCase& c = GetParam();
  dsig::computeCapacity();
  dsig::clearNumber();
  dsig::feedLine(c.line);
  EXPECT_EQ(usedBytes(), c.expected);
  expectInvariants();
}

INSTANTIATE_TEST_SUITE_P(FeedExamples, FeedTableTest,
                         ::testing::Values(FeedCase{"$%e", {72, 105}}, FeedCase{"#~", {25, 1}},
                                           FeedCase{"!!!", {0}}, FeedCase{" ", {255}},
                                           FeedCase{"\x7f", {94}}, FeedCase{"", {0}},
                                           FeedCase{"!!$+X", {111, 107}},
                                           FeedCase{std::string(1, '\0'), {223}},
                                           FeedCase{"\xff", {222}}));

TEST_F(NumberTest, LongBlockDoublesTheStorage) {
  dsig::computeCapacity();
  ASSERT_EQ(dsig::number.size, 222);
  dsig::clearNumber();
  std::string block(600, '~');
  dsig::feedLine(block);
  EXPECT_EQ(dsig::number.size, 888);
  EXPECT_EQ(dsig::number.used, 492);
  EXPECT_EQ(usedBytes(), referenceFeed(block));
  expectInvariants();
}

TEST_F(NumberTest, NextBlockKeepsNothingOfTheLastOne) {
  dsig::computeCapacity();
  dsig::clearNumber();
  dsig::feedLine(std::string(600, '~'));
  dsig::clearNumber();
  EXPECT_EQ(dsig::number.used, 1);
  EXPECT_EQ(dsig::number.size, 888);
  for (int32_t p = 1; p <= dsig::number.size; ++p) ASSERT_EQ(dsig::number.at(p), 0) << p;
  dsig::feedLine("$%e");
  EXPECT_EQ(usedBytes(), (Bytes{72, 105}));
  expectInvariants();
}

TEST_F(NumberTest, GrowthDoublesUntilThePositionExists) {
  dsig::computeCapacity();
  for (int32_t p = 1; p <= 222; ++p) dsig::number.at(p) = uint8_t(p);
  dsig::growNumber(222);
  EXPECT_EQ(dsig::number.size, 222);
  dsig::growNumber(223);
  EXPECT_EQ(dsig::number.size, 444);
  dsig::growNumber(1000);
  EXPECT_EQ(dsig::number.size, 1776);
  for (int32_t p = 1; p <= 222; ++p) ASSERT_EQ(dsig::number.at(p), uint8_t(p)) << p;
  for (int32_t p = 223; p <= 1776; ++p) ASSERT_EQ(dsig::number.at(p), 0) << p;
}

// With no room at all (capacity 0) the decoder still builds its number.
TEST_F(NumberTest, FeedingWithoutCapacity) {
  useDigits(1);
  ASSERT_EQ(dsig::maxMessageBytes, 0);
  dsig::clearNumber();
  dsig::feedLine("#~");
  EXPECT_EQ(usedBytes(), (Bytes{25, 1}));
  expectInvariants();
}

// Every character code counts, the ones outside "!".."~" included.
TEST_F(NumberTest, ArbitraryCharactersFollowTheDigitRule) {
  std::mt19937 random(20240611);
  dsig::computeCapacity();
  for (int round = 0; round < 300; ++round) {
    std::string line(random() % 120, '\0');
    for (char& c : line) c = static_cast<char>(random() % 256);
    dsig::clearNumber();
    for (std::size_t i = 0; i < line.size(); ++i) {
      dsig::mulAddDigit(static_cast<unsigned char>(line[i]) - 33);
      ASSERT_NO_FATAL_FAILURE(expectInvariants()) << "round " << round << " char " << i;
    }
    ASSERT_EQ(usedBytes(), referenceFeed(line)) << "round " << round;
  }
}

TEST_F(NumberTest, FeedLineEqualsOneDigitPerCharacter) {
  std::string line = "\x01 !~\x7f\xff#q$%e";
  dsig::computeCapacity();
  dsig::clearNumber();
  dsig::feedLine(line);
  Bytes byLine = usedBytes();
  dsig::clearNumber();
  for (char c : line) dsig::mulAddDigit(static_cast<unsigned char>(c) - 33);
  EXPECT_EQ(usedBytes(), byLine);
  EXPECT_EQ(byLine, referenceFeed(line));
}

// Whatever the layout, the digits are the number's base-94 form and feeding
// them back gives the bytes again, less the zero bytes at the top.
TEST_F(NumberTest, RandomMessagesSurviveTheRoundTrip) {
  std::mt19937 random(94256);
  for (int round = 0; round < 300; ++round) {
    auto digits = static_cast<int32_t>(1 + random() % 150);
    dsig::resetProgramState();
    dsig::resetSettings();
    dsig::initSettings();
    int32_t capacity = dsig::computeMaxMessageBytes(digits);
    Bytes message(capacity == 0 ? 0 : random() % (capacity + 1));
    for (uint8_t& b : message) b = uint8_t(random() % 4 == 0 ? 0 : random());
    std::string encoded = encode(message, digits);
    Bytes full = message;
    full.resize(static_cast<std::size_t>(capacity), 0);
    ASSERT_EQ(encoded, referenceDigits(textOf(full), digits)) << "round " << round;
    dsig::clearNumber();
    dsig::feedLine(encoded);
    ASSERT_EQ(usedBytes(), bytesOf(withoutTrailingZeros(textOf(message)))) << "round " << round;
    ASSERT_NO_FATAL_FAILURE(expectInvariants());
  }
}

TEST_F(NumberTest, FullCapacityOfOnesAndTopBytes) {
  useDigits(272);
  Bytes full(222, 0xff);
  std::string encoded = encode(full, 272);
  EXPECT_EQ(encoded, referenceDigits(textOf(full), 272));
  dsig::clearNumber();
  dsig::feedLine(encoded);
  EXPECT_EQ(usedBytes(), full);
}

TEST_F(NumberTest, DigitAfterTheLastIsAnInternalError) {
  EXPECT_EQ(encode(bytesOf("Hi"), 3), "$%e");
  int32_t remaining = 0;
  EXPECT_EQ(endStatus([&remaining] { dsig::nextDigit(remaining); }), 1)
      << "a fourth digit of three";
  EXPECT_EQ(errors(), "drimblesig: internal error\n");
}

TEST_F(NumberTest, NegativeRemainingIsAnInternalError) {
  useDigits(3);
  int32_t remaining = -1;
  EXPECT_THROW(dsig::nextDigit(remaining), dsig::RunEnd);
  EXPECT_EQ(errors(), "drimblesig: internal error\n");
}

TEST_F(NumberTest, RefusedGrowthReportsTheDoubledSize) {
  dsig::computeCapacity();
  dsig::setAllocationLimit(443);
  dsig::clearNumber();
  EXPECT_EQ(endStatus([] { dsig::feedLine(std::string(600, '~')); }), 42)
      << "the number grew past the limit";
  EXPECT_EQ(withoutLocation(errors()), outOfHeap("444"));
}

TEST_F(NumberTest, RefusedDivisionBufferIsReported) {
  dsig::computeCapacity();
  dsig::setAllocationLimit(221);
  EXPECT_EQ(endStatus([] { dsig::toDigits(); }), 42)
      << "toDigits went on without its second buffer";
  EXPECT_EQ(withoutLocation(errors()), outOfHeap("222"));
}

TEST_F(NumberTest, ObtainedStorageIsZeroed) {
  dsig::setAllocationLimit(64);
  auto storage = dsig::obtainStorage(64);
  ASSERT_NE(storage, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(storage[i], 0) << i;
}

}  // namespace
