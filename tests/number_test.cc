/*
 * Tests the codec's big number in both directions: stored bytes become base-94 digits, and digit
 * characters are multiplied and added back into bytes. NumberTest holds the helpers that size the
 * codec, run an encoding and read the number, and the two table fixtures build on it. Expected
 * values come from literal tables or from the reference functions. The number is cleared before a
 * line is fed, whereas encoding writes its bytes straight into the storage. The last tests limit
 * allocation and follow a refused request to the run's end status.
 */
#include "codec/number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codec/arithmetic.h"
#include "codec/block_size.h"
#include "codec/encode.h"
#include "codec/memory.h"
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

// Positions in codec.number run from 1 to size, with the lowest byte at position 1 and the highest
// one in use at used. "Hi" is therefore 72 + 105 * 256 = 26952.
class NumberTest : public CodecInProcess {
 protected:
  // A block of exactly this many digits: one line, no comment.
  void useDigits(int32_t digits) {
    sizeCodec({1, digits, 0});
    ASSERT_EQ(codec.totalDigits, digits);
  }

  // Stores the message as the encoder does and drains the digits.
  std::string encode(const Bytes& message, int32_t digits) {
    useDigits(digits);
    EXPECT_LE(static_cast<int32_t>(message.size()), codec.maxMessageBytes);
    for (std::size_t i = 0; i < message.size(); ++i) {
      // Positions past the message are not written here, so they must already be zero or they
      // would count as high bytes of the number.
      codec.number.at(static_cast<int32_t>(i + 1)) = message[i];
    }
    EXPECT_TRUE(dsig::toDigits(codec));
    int32_t remaining = codec.digitBuffer.size;
    std::string out;
    for (int32_t i = 0; i < digits; ++i) {
      out.push_back(static_cast<char>(dsig::nextDigit(codec.digitBuffer, remaining)));
    }
    EXPECT_EQ(remaining, 0);
    return out;
  }

  Bytes usedBytes() {
    Bytes out;
    for (int32_t p = 1; p <= codec.number.used; ++p) out.push_back(codec.number.at(p));
    return out;
  }

  // Every position above used is zero, as the invariants of the number ask.
  void expectZeroAboveUsed() {
    for (int32_t p = codec.number.used + 1; p <= codec.number.size; ++p) {
      ASSERT_EQ(codec.number.at(p), 0) << "position " << p << " of " << codec.number.size;
    }
  }

  // Zero is held as used 1 with a zero byte, so the top byte has to be nonzero only when used is
  // above 1. At least one position stays free above used.
  void expectInvariants() {
    ASSERT_GE(codec.number.used, 1);
    ASSERT_GE(codec.number.size, codec.number.used + 1);
    if (codec.number.used > 1) {
      ASSERT_NE(codec.number.at(codec.number.used), 0);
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

// A digit is written as its value plus 33. For "Hi", 26952 = 3 * 94 * 94 + 4 * 94 + 68 gives the
// codes 36, 37 and 101, which is "$%e". High digits that are not needed come out as "!".
TEST_P(EncodeTableTest, DigitsMostSignificantFirst) {
  const EncodeCase& c = GetParam();
  EXPECT_EQ(encode(bytesOf(c.message), c.digits), c.expected);
  // Encoding uses the number up: the divisions leave zeros where the message was, so a message
  // must be stored again before another encoding.
  for (int32_t p = 1; p <= codec.maxMessageBytes; ++p) {
    ASSERT_EQ(codec.number.at(p), 0) << "the final quotient is zero";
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

// "#~" is 2 * 94 + 93 = 281 = 25 + 1 * 256, hence {25, 1}. A space is the digit 32 - 33 = -1 and
// leaves 255 in a single byte; NUL is -33 and leaves 223. Leading "!" digits are zero and do not
// raise used.
TEST_P(FeedTableTest, BytesAndUsedLength) {
  const FeedCase& c = GetParam();
  sizeCodec();
  dsig::clearNumber(codec);
  dsig::feedLine(codec, c.line);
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

// 600 digits of 93 make 94^600 - 1, which fills 492 bytes. One doubling of 222 gives only 444, so
// a second one to 888 is needed.
TEST_F(NumberTest, LongBlockDoublesTheStorage) {
  sizeCodec();
  ASSERT_EQ(codec.number.size, 222);
  dsig::clearNumber(codec);
  std::string block(600, '~');
  dsig::feedLine(codec, block);
  EXPECT_EQ(codec.number.size, 888);
  EXPECT_EQ(codec.number.used, 492);
  EXPECT_EQ(usedBytes(), referenceFeed(block));
  expectInvariants();
}

// Clearing zeroes the whole storage but keeps its grown size. Old bytes left above used would turn
// up in the next number once it grows into them.
TEST_F(NumberTest, NextBlockKeepsNothingOfTheLastOne) {
  sizeCodec();
  dsig::clearNumber(codec);
  dsig::feedLine(codec, std::string(600, '~'));
  dsig::clearNumber(codec);
  EXPECT_EQ(codec.number.used, 1);
  EXPECT_EQ(codec.number.size, 888);
  for (int32_t p = 1; p <= codec.number.size; ++p) ASSERT_EQ(codec.number.at(p), 0) << p;
  dsig::feedLine(codec, "$%e");
  EXPECT_EQ(usedBytes(), (Bytes{72, 105}));
  expectInvariants();
}

// The second argument is a position that must exist, not an amount to add: 222 is already there,
// 223 takes one doubling, and 1000 takes two more, from 444 over 888 to 1776.
TEST_F(NumberTest, GrowthDoublesUntilThePositionExists) {
  sizeCodec();
  for (int32_t p = 1; p <= 222; ++p) codec.number.at(p) = uint8_t(p);
  dsig::growNumber(codec, 222);
  EXPECT_EQ(codec.number.size, 222);
  dsig::growNumber(codec, 223);
  EXPECT_EQ(codec.number.size, 444);
  dsig::growNumber(codec, 1000);
  EXPECT_EQ(codec.number.size, 1776);
  for (int32_t p = 1; p <= 222; ++p) ASSERT_EQ(codec.number.at(p), uint8_t(p)) << p;
  for (int32_t p = 223; p <= 1776; ++p) ASSERT_EQ(codec.number.at(p), 0) << p;
}

// With no room at all (capacity 0) the decoder still builds its number.
TEST_F(NumberTest, FeedingWithoutCapacity) {
  useDigits(1);
  ASSERT_EQ(codec.maxMessageBytes, 0);
  dsig::clearNumber(codec);
  dsig::feedLine(codec, "#~");
  EXPECT_EQ(usedBytes(), (Bytes{25, 1}));
  expectInvariants();
}

// Every character code counts, the ones outside "!".."~" included.
TEST_F(NumberTest, ArbitraryCharactersFollowTheDigitRule) {
  std::mt19937 random(20240611);
  sizeCodec();
  for (int round = 0; round < 300; ++round) {
    std::string line(random() % 120, '\0');
    for (char& c : line) c = static_cast<char>(random() % 256);
    dsig::clearNumber(codec);
    for (std::size_t i = 0; i < line.size(); ++i) {
      dsig::mulAddDigit(codec, static_cast<unsigned char>(line[i]) - 33);
      // An ASSERT inside the helper leaves only the helper; this wrapper ends the test as well, at
      // the first digit that breaks an invariant.
      ASSERT_NO_FATAL_FAILURE(expectInvariants()) << "round " << round << " char " << i;
    }
    ASSERT_EQ(usedBytes(), referenceFeed(line)) << "round " << round;
  }
}

TEST_F(NumberTest, FeedLineEqualsOneDigitPerCharacter) {
  std::string line = "\x01 !~\x7f\xff#q$%e";
  sizeCodec();
  dsig::clearNumber(codec);
  dsig::feedLine(codec, line);
  Bytes byLine = usedBytes();
  dsig::clearNumber(codec);
  for (char c : line) dsig::mulAddDigit(codec, static_cast<unsigned char>(c) - 33);
  EXPECT_EQ(usedBytes(), byLine);
  EXPECT_EQ(byLine, referenceFeed(line));
}

// Whatever the layout, the digits are the number's base-94 form and feeding
// them back gives the bytes again, less the zero bytes at the top.
TEST_F(NumberTest, RandomMessagesSurviveTheRoundTrip) {
  std::mt19937 random(94256);
  for (int round = 0; round < 300; ++round) {
    auto digits = static_cast<int32_t>(1 + random() % 150);
    // encode does not clear the number, so without a fresh codec the bytes fed in the previous
    // round could end up above a short message.
    codec = dsig::Codec{};
    int32_t capacity = dsig::computeMaxMessageBytes(digits);
    Bytes message(capacity == 0 ? 0 : random() % (capacity + 1));
    for (uint8_t& b : message) b = uint8_t(random() % 4 == 0 ? 0 : random());
    std::string encoded = encode(message, digits);
    Bytes full = message;
    // The encoder's number spans the full capacity, so the reference gets the message with zero
    // bytes added at the high end.
    full.resize(static_cast<std::size_t>(capacity), 0);
    ASSERT_EQ(encoded, referenceDigits(textOf(full), digits)) << "round " << round;
    dsig::clearNumber(codec);
    dsig::feedLine(codec, encoded);
    ASSERT_EQ(usedBytes(), bytesOf(withoutTrailingZeros(textOf(message)))) << "round " << round;
    ASSERT_NO_FATAL_FAILURE(expectInvariants());
  }
}

TEST_F(NumberTest, FullCapacityOfOnesAndTopBytes) {
  useDigits(272);
  Bytes full(222, 0xff);
  std::string encoded = encode(full, 272);
  EXPECT_EQ(encoded, referenceDigits(textOf(full), 272));
  dsig::clearNumber(codec);
  dsig::feedLine(codec, encoded);
  EXPECT_EQ(usedBytes(), full);
}

// With remaining at 0 or below, nextDigit gives -1 and leaves the count alone, so extra calls
// cannot drive it further down.
TEST_F(NumberTest, NoDigitIsLeftAfterTheLastOrBeforeTheFirst) {
  EXPECT_EQ(encode(bytesOf("Hi"), 3), "$%e");
  int32_t remaining = 0;
  EXPECT_EQ(dsig::nextDigit(codec.digitBuffer, remaining), -1) << "a fourth digit of three";
  EXPECT_EQ(remaining, 0);
  remaining = -1;
  EXPECT_EQ(dsig::nextDigit(codec.digitBuffer, remaining), -1);
  EXPECT_EQ(remaining, -1);
}

// The codec gives the size it could not have; the program ends the run with
// it, as after every step that needs storage.
TEST_F(NumberTest, RefusedGrowthReportsTheDoubledSize) {
  sizeCodec();
  // Set after sizing, so the first 222 bytes are granted. The limit lies one byte below the first
  // doubling, which asks for 444.
  codec.allocationLimit = 443;
  ASSERT_TRUE(dsig::clearNumber(codec));
  EXPECT_FALSE(dsig::feedLine(codec, std::string(600, '~'))) << "the number grew past the limit";
  EXPECT_EQ(codec.refusedSize, 444);
  EXPECT_EQ(endStatus([this] { endIfRefused(); }), 42);
  EXPECT_EQ(withoutLocation(errors()), outOfHeap("444"));
}

TEST_F(NumberTest, RefusedDivisionBufferIsReported) {
  sizeCodec();
  // The second buffer is as large as the number, 222 bytes, one more than the limit lets through.
  codec.allocationLimit = 221;
  EXPECT_FALSE(dsig::toDigits(codec)) << "toDigits went on without its second buffer";
  EXPECT_EQ(endStatus([this] { endIfRefused(); }), 42);
  EXPECT_EQ(withoutLocation(errors()), outOfHeap("222"));
}

// Storage of a size the platform cannot even be asked for is refused, and
// what is given is zeroed.
TEST_F(NumberTest, ObtainedStorageIsZeroedAndWithinItsLimit) {
  auto storage = dsig::obtainZeroed<uint8_t>(64, 64);
  ASSERT_NE(storage, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(storage[i], 0) << i;
  // The limit counts bytes, not elements: nine uint64_t take 72 bytes, which is over 64. INT64_MAX
  // / 2 elements of eight bytes exceed a 64-bit byte count and must be refused before any
  // allocation.
  EXPECT_EQ(dsig::obtainZeroed<uint8_t>(65, 64), nullptr);
  EXPECT_EQ(dsig::obtainZeroed<uint64_t>(9, 64), nullptr);
  EXPECT_EQ(dsig::obtainZeroed<uint64_t>(INT64_MAX / 2, -1), nullptr);
  EXPECT_EQ(dsig::obtainScratch<uint8_t>(-1, -1), nullptr);
}

}  // namespace
