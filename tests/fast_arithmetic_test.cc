// The arithmetic on GMP against the byte-wise reference: the same number,
// used length and storage size after every block, the same digits, and whole
// runs with the same bytes on every stream, also when memory is refused or
// the number grows past its largest size.

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "codec/arithmetic.h"
#include "codec/block_number.h"
#include "codec/block_size.h"
#include "codec/decode.h"
#include "codec/gmp_convert.h"
#include "codec/gmp_memory.h"
#include "codec/number.h"
#include "codec/used_bound.h"
#include "inprocess.h"
#include "memory_run.h"
#include "reference.h"

namespace {

using dsig::Arithmetic;
using Bytes = std::vector<uint8_t>;

constexpr int64_t limbBytes = sizeof(mp_limb_t);

// What characters a random block is made of.
enum class Kind { plain, odd, low, high, zero, leadingZeros, top };

const char* nameOf(Kind kind) {
  static const char* const names[] = {"plain", "odd", "low", "high", "zero", "leadingZeros", "top"};
  return names[static_cast<int>(kind)];
}

char randomCharacter(Kind kind, std::mt19937& random) {
  auto digit = [&random] { return static_cast<char>('!' + random() % 94); };
  switch (kind) {
    case Kind::plain:
      return digit();
    case Kind::odd:
      return static_cast<char>(random() % 256);
    // Codes 0..32 and 127..255 among the digits.
    case Kind::low:
      return random() % 3 == 0 ? static_cast<char>(random() % 33) : digit();
    case Kind::high:
      return random() % 3 == 0 ? static_cast<char>(127 + random() % 129) : digit();
    case Kind::zero:
      return '!';
    case Kind::leadingZeros:
      return digit();
    case Kind::top:
      return '~';
  }
  return '!';
}

std::string randomBlock(Kind kind, std::size_t count, std::mt19937& random) {
  std::string block;
  for (std::size_t i = 0; i < count; ++i) block += randomCharacter(kind, random);
  if (kind == Kind::leadingZeros) block.replace(0, count * 3 / 4, count * 3 / 4, '!');
  return block;
}

// Lines as the decoder feeds them: the first shorter, by a comment.
std::vector<std::string> asLines(const std::string& digits, std::size_t first, std::size_t cols) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < digits.size();) {
    std::size_t length = lines.empty() ? first : cols;
    lines.push_back(digits.substr(at, length));
    at += length;
  }
  if (lines.empty()) lines.emplace_back();
  return lines;
}

// The number's whole storage after a block, with its used length.
struct Decoded {
  int32_t used;
  int32_t size;
  Bytes storage;
  bool operator==(const Decoded&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Decoded& d) {
  return os << "used " << d.used << ", size " << d.size;
}

Decoded current(const dsig::Codec& codec) {
  Bytes storage(codec.number.storage.get(), codec.number.storage.get() + codec.number.size);
  return {codec.number.used, codec.number.size, storage};
}

class FastArithmetic : public CodecInProcess {
 protected:
  // Each block's number after the blocks before it, from the run's start.
  std::vector<Decoded> decodeBlocks(Arithmetic arithmetic,
                                    const std::vector<std::vector<std::string>>& blocks) {
    codec = dsig::Codec{};
    codec.arithmetic = arithmetic;
    sizeCodec();
    std::vector<Decoded> results;
    for (const auto& lines : blocks) {
      EXPECT_TRUE(dsig::startBlockNumber(codec));
      for (const std::string& line : lines) EXPECT_TRUE(dsig::feedBlockLine(codec, line));
      EXPECT_TRUE(dsig::finishBlockNumber(codec));
      results.push_back(current(codec));
    }
    return results;
  }

  void expectSameBlocks(const std::vector<std::vector<std::string>>& blocks,
                        const std::string& what) {
    std::vector<Decoded> byteWise = decodeBlocks(Arithmetic::byteWise, blocks);
    EXPECT_EQ(decodeBlocks(Arithmetic::gmp, blocks), byteWise) << what;
    EXPECT_EQ(decodeBlocks(Arithmetic::bySize, blocks), byteWise) << what;
  }

  // A block of one line of exactly this many digits, as the encoder sizes it.
  void useDigits(int32_t digits) { sizeCodec({1, digits, 0}); }

  // The digits and the number that toDigits leaves for the message.
  std::pair<Bytes, Bytes> convert(Arithmetic arithmetic, const Bytes& message) {
    codec.arithmetic = arithmetic;
    for (std::size_t i = 0; i < message.size(); ++i) {
      codec.number.at(static_cast<int32_t>(i + 1)) = message[i];
    }
    EXPECT_TRUE(dsig::toDigits(codec));
    const uint8_t* digits = codec.digitBuffer.digits.get();
    return {Bytes(digits, digits + codec.digitBuffer.size), current(codec).storage};
  }
};

const std::vector<std::size_t> sizeClasses{0,  1,  2,  9,   10,  11,  12,   13,   31,
                                           32, 33, 56, 100, 272, 273, 1000, 2500, 10000};
const Kind allKinds[] = {Kind::plain, Kind::odd,          Kind::low, Kind::high,
                         Kind::zero,  Kind::leadingZeros, Kind::top};

TEST_F(FastArithmetic, RandomBlocksOfEverySizeClassAndKind) {
  std::mt19937 random(12345);
  for (Kind kind : allKinds) {
    for (std::size_t size : sizeClasses) {
      for (int round = 0; round < 3; ++round) {
        std::string digits = randomBlock(kind, size, random);
        std::size_t first = 1 + random() % 72;
        expectSameBlocks({asLines(digits, first, 72)},
                         std::string(nameOf(kind)) + " block of " + std::to_string(size));
      }
    }
  }
}

TEST_F(FastArithmetic, BlocksOfAHundredThousandDigits) {
  std::mt19937 random(777);
  for (Kind kind : {Kind::plain, Kind::odd}) {
    std::string digits = randomBlock(kind, 100000, random);
    expectSameBlocks({asLines(digits, 56, 2048)}, std::string(nameOf(kind)) + " 100000");
  }
}

// The storage only grows: a short block after a long one is converted into
// the long one's storage, with nothing of it left above the short one.
TEST_F(FastArithmetic, BlocksAfterOneAnother) {
  std::mt19937 random(99);
  std::vector<std::vector<std::string>> blocks;
  for (std::size_t size : {272u, 5000u, 40u, 0u, 3000u, 7u, 12000u, 272u}) {
    blocks.push_back(asLines(randomBlock(Kind::low, size, random), 56, 72));
  }
  expectSameBlocks(blocks, "a run of blocks");
}

TEST_F(FastArithmetic, OneLineAtATimeOrAllAtOnce) {
  std::mt19937 random(5);
  std::string digits = randomBlock(Kind::odd, 3000, random);
  expectSameBlocks({{digits}}, "one line");
  expectSameBlocks({asLines(digits, 1, 1)}, "one digit a line");
}

TEST_F(FastArithmetic, NumbersNextToPowersOf256) {
  for (int bytes : {1, 2, 8, 9, 100, 222, 223, 444, 445, 1000}) {
    for (int below : {0, 1}) {
      // 256^bytes - below, in as few digits as it takes.
      std::string littleEndian(static_cast<std::size_t>(bytes), below ? '\xff' : '\0');
      if (!below) littleEndian += '\x01';
      std::string digits = referenceDigits(littleEndian, bytes * 2);
      digits.erase(0, digits.find_first_not_of('!'));
      expectSameBlocks({asLines(digits, 56, 72)}, "256^" + std::to_string(bytes));
    }
  }
}

TEST_F(FastArithmetic, RandomMessagesGiveTheSameDigits) {
  std::mt19937 random(2718);
  for (int32_t digits : {1, 2, 3, 9, 10, 11, 17, 56, 272, 273, 1000, 5000}) {
    for (int round = 0; round < 4; ++round) {
      codec = dsig::Codec{};
      dsig::initSettings();
      useDigits(digits);
      Bytes message(static_cast<std::size_t>(codec.maxMessageBytes));
      for (uint8_t& b : message) b = static_cast<uint8_t>(round == 0 ? 0 : random());
      if (round == 2 && !message.empty()) message.back() = 0;
      if (round == 3) std::fill(message.begin(), message.end(), 0xff);
      auto byteWise = convert(Arithmetic::byteWise, message);
      EXPECT_EQ(convert(Arithmetic::gmp, message), byteWise)
          << digits << " digits, round " << round;
      EXPECT_EQ(convert(Arithmetic::bySize, message), byteWise) << digits << " digits";
    }
  }
}

// Byte-wise division of this many digits would take minutes; a number has one
// base-94 form, so digits that feed back to the message are that form.
TEST_F(FastArithmetic, AHundredThousandDigitsFeedBackToTheMessage) {
  useDigits(100000);
  std::mt19937 random(31);
  Bytes message(static_cast<std::size_t>(codec.maxMessageBytes));
  for (uint8_t& b : message) b = static_cast<uint8_t>(random());
  message.back() |= 1;
  Bytes digits = convert(Arithmetic::gmp, message).first;
  std::string characters;
  for (std::size_t i = digits.size(); i-- > 0;) {
    ASSERT_LT(digits[i], 94) << i;
    characters += static_cast<char>(digits[i] + 33);
  }
  codec.arithmetic = Arithmetic::byteWise;
  dsig::clearNumber(codec);
  dsig::feedLine(codec, characters);
  Decoded fed = current(codec);
  EXPECT_EQ(fed.used, codec.maxMessageBytes);
  EXPECT_EQ(Bytes(fed.storage.begin(), fed.storage.begin() + fed.used), message);
}

// The bounds hold the byte length that byte-wise reaches after every digit.
TEST_F(FastArithmetic, UsedBoundsHoldTheByteLength) {
  std::mt19937 random(4242);
  codec.arithmetic = Arithmetic::byteWise;
  for (Kind kind : allKinds) {
    std::string digits = randomBlock(kind, 1500, random);
    sizeCodec();
    dsig::clearNumber(codec);
    dsig::LeadingDigits lead;
    const auto* characters = reinterpret_cast<const uint8_t*>(digits.data());
    for (int64_t count = 1; count <= static_cast<int64_t>(digits.size()); ++count) {
      dsig::mulAddDigit(
          codec, static_cast<unsigned char>(digits[static_cast<std::size_t>(count - 1)]) - 33);
      dsig::extendLeading(lead, characters, count);
      dsig::UsedRange range = dsig::usedRange(lead, count);
      ASSERT_LE(range.low, codec.number.used) << nameOf(kind) << " after " << count;
      ASSERT_GE(range.high, codec.number.used) << nameOf(kind) << " after " << count;
      ASSERT_LE(range.high, range.low + 1) << nameOf(kind) << " after " << count;
      ASSERT_GE(dsig::usedCeiling(count), codec.number.used) << nameOf(kind) << " after " << count;
    }
  }
}

// Blocks of billions of digits, as far as the largest size and beyond: the
// number of n digits "~" is 94^n - 1, of floor(n log2(94) / 8) + 1 bytes.
TEST_F(FastArithmetic, UsedBoundsOfBillionsOfDigits) {
  const std::string tops(12, '~');
  const auto* characters = reinterpret_cast<const uint8_t*>(tops.data());
  dsig::LeadingDigits lead;
  dsig::extendLeading(lead, characters, 12);
  const long double log2Of94 = 6.554588851677637372170810754L;
  for (int64_t count : {int64_t{1000000}, int64_t{1000000000}, int64_t{1310522258},
                        int64_t{1310522259}, int64_t{3000000000}, int64_t{1} << 34}) {
    auto expected = static_cast<int64_t>(static_cast<long double>(count) * log2Of94 / 8) + 1;
    dsig::UsedRange range = dsig::usedRange(lead, count);
    EXPECT_EQ(range.low, expected) << count;
    EXPECT_EQ(range.high, expected) << count;
    int64_t ceiling = dsig::usedCeiling(count);
    EXPECT_GE(ceiling, expected) << count;
    EXPECT_LE(ceiling, expected + 1) << count;
  }
}

// Where the memory reserved for GMP's call cannot be had, the conversion
// gives up before GMP is called. For this number of 49159 bytes, in limbs of
// any width, the program's own buffers fit the limit and the reservation
// does not; with the reservation's size as the limit, GMP converts it.
TEST_F(FastArithmetic, RefusedGmpMemoryGivesUpTheConversion) {
  useDigits(60000);
  std::mt19937 random(8);
  for (int32_t p = 1; p <= codec.maxMessageBytes; ++p) {
    codec.number.at(p) = static_cast<uint8_t>(random());
  }
  Bytes message = current(codec).storage;
  codec.allocationLimit = 70000;
  EXPECT_FALSE(dsig::toDigitsOnGmp(codec));
  EXPECT_EQ(codec.gmpRefusals, 1);
  int64_t limbs = (codec.maxMessageBytes + limbBytes - 1) / limbBytes;
  codec.allocationLimit = dsig::gmpReservation(limbs);
  ASSERT_TRUE(dsig::toDigitsOnGmp(codec));
  EXPECT_EQ(codec.gmpRefusals, 1);
  EXPECT_EQ(current(codec).storage, message) << "the conversion changed the message";
  std::string characters;
  for (int32_t i = codec.totalDigits; i >= 1; --i) {
    characters += static_cast<char>(codec.digitBuffer.at(i) + 33);
  }
  codec.arithmetic = Arithmetic::byteWise;
  dsig::clearNumber(codec);
  dsig::feedLine(codec, characters);
  Decoded fed = current(codec);
  EXPECT_EQ(Bytes(fed.storage.begin(), fed.storage.begin() + codec.maxMessageBytes), message);
}

// How a block ends under an allocation limit: its status, the lines fed
// before a failure and the report, or the number (or the digits) that it
// gives; what a failure leaves in the number is seen by nobody.
struct Ending {
  int status;
  int lines;
  std::string report;
  Decoded number;
  bool operator==(const Ending&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Ending& e) {
  return os << "status " << e.status << " after " << e.lines << " lines, " << e.report << e.number;
}

class LimitedArithmetic : public FastArithmetic {
 protected:
  std::string newReport() {
    std::string all = errors();
    std::string fresh = all.substr(seen_);
    seen_ = all.size();
    return withoutLocation(fresh);
  }
  // As the decoder goes: the program ends the run at the first step whose
  // storage is refused.
  Ending decodeUnder(Arithmetic arithmetic, int64_t limit, const std::vector<std::string>& lines) {
    codec = dsig::Codec{};
    codec.arithmetic = arithmetic;
    sizeCodec(layout_);
    codec.allocationLimit = limit;
    int fed = 0;
    int status = endStatus([&] {
      dsig::startBlockNumber(codec);
      endIfRefused();
      for (const std::string& line : lines) {
        dsig::feedBlockLine(codec, line);
        endIfRefused();
        ++fed;
      }
      dsig::finishBlockNumber(codec);
      endIfRefused();
    });
    gmpRefusals_ += codec.gmpRefusals;
    return {status, fed, newReport(), status == -1 ? current(codec) : Decoded{}};
  }
  Ending encodeUnder(Arithmetic arithmetic, int64_t limit, int32_t digits, const Bytes& message) {
    codec = dsig::Codec{};
    useDigits(digits);
    for (std::size_t i = 0; i < message.size(); ++i) {
      codec.number.at(static_cast<int32_t>(i + 1)) = message[i];
    }
    codec.arithmetic = arithmetic;
    codec.allocationLimit = limit;
    int status = endStatus([this] {
      dsig::toDigits(codec);
      endIfRefused();
    });
    gmpRefusals_ += codec.gmpRefusals;
    codec.allocationLimit = -1;
    const uint8_t* start = codec.digitBuffer.digits.get();
    Bytes digitBytes(start, start + codec.digitBuffer.size);
    return {status, 0, newReport(), Decoded{0, 0, digitBytes}};
  }
  // The memory reserved for GMP's conversion of a number of this many bytes.
  static int64_t reservationFor(int64_t bytes) {
    return dsig::gmpReservation((bytes + limbBytes - 1) / limbBytes);
  }
  // Conversions on GMP given up for their reservation, over the runs so far.
  int64_t gmpRefusals_ = 0;

  // The block that decodeUnder sizes the codec for.
  BlockLayout layout_;

 private:
  std::size_t seen_ = 0;
};

// With every limit on single requests, GMP's path fails with the same report
// at the same line where byte-wise fails, and where byte-wise has its storage
// GMP's path gives the same number, with GMP's memory or without. The limits
// go through every growth of the number and of the collected characters, the
// sizes of the conversion's buffers and of the whole number's reservation.
TEST_F(LimitedArithmetic, EveryLimitEndsABlockAsByteWise) {
  std::mt19937 random(3);
  std::vector<std::string> lines = asLines(randomBlock(Kind::low, 56 + 72 * 49, random), 56, 72);
  std::vector<int64_t> limits{-1};
  for (int64_t limit = 0; limit < 9000; limit += 29) limits.push_back(limit);
  for (int64_t size = 222; size < 9000; size *= 2) limits.insert(limits.end(), {size - 1, size});
  for (int64_t size : {3585, 3616, 4096, 8192}) limits.insert(limits.end(), {size - 1, size});
  int64_t whole = reservationFor(dsig::computeMaxMessageBytes(56 + 72 * 49) + 1);
  limits.insert(limits.end(), {whole / 2, whole, 2 * whole});
  int failures = 0;
  for (int64_t limit : limits) {
    Ending byteWise = decodeUnder(Arithmetic::byteWise, limit, lines);
    failures += byteWise.status == 42;
    ASSERT_EQ(decodeUnder(Arithmetic::gmp, limit, lines), byteWise) << "limit " << limit;
  }
  EXPECT_GT(failures, 0);
  EXPECT_LT(failures, static_cast<int>(limits.size()));
  EXPECT_GT(gmpRefusals_, 0);
}

// A block whose number comes within a byte of a power of 256 where the
// storage would double needs its exact length, and where that conversion
// cannot have its scratch, the block goes on byte by byte from there: at a
// number that must grow, it fails at that line. With a number of 200 bytes
// the storage reaches 3200, and 256^3199 and the number below it take 3905
// digits: the memory reserved for their conversion is more than the
// collected characters' 4096 bytes, so the limits between refuse it alone.
TEST_F(LimitedArithmetic, EveryLimitEndsABlockAtAPowerOf256AsByteWise) {
  layout_ = {1, 245, 0};
  std::mt19937 random(6);
  std::string below = referenceDigits(std::string(3199, '\xff'), 3905);
  std::string at = referenceDigits(std::string(3199, '\0') + '\x01', 3905);
  ASSERT_NE(below[0], '!');
  ASSERT_NE(at[0], '!');
  for (const std::string& digits : {below, at, below + randomBlock(Kind::plain, 100, random)}) {
    std::vector<std::string> lines = asLines(digits, 72, 72);
    std::vector<int64_t> limits{-1};
    for (int64_t limit = 3000; limit < 9000; limit += 97) limits.push_back(limit);
    for (int64_t limit = 3896; limit < 4800; limit += 8) limits.push_back(limit);
    int failures = 0;
    for (int64_t limit : limits) {
      Ending byteWise = decodeUnder(Arithmetic::byteWise, limit, lines);
      failures += byteWise.status == 42;
      ASSERT_EQ(decodeUnder(Arithmetic::gmp, limit, lines), byteWise)
          << digits.size() << " digits, limit " << limit;
    }
    EXPECT_GT(failures, 0);
    EXPECT_LT(failures, static_cast<int>(limits.size()));
  }
  EXPECT_GT(gmpRefusals_, 0);
}

TEST_F(LimitedArithmetic, EveryLimitEndsAConversionToDigitsAsByteWise) {
  std::mt19937 random(4);
  for (int32_t digits : {272, 3000}) {
    useDigits(digits);
    Bytes message(static_cast<std::size_t>(codec.maxMessageBytes));
    for (uint8_t& b : message) b = static_cast<uint8_t>(random());
    std::vector<int64_t> limits{-1};
    for (int64_t limit = 0; limit < 4 * digits; limit += digits / 12) limits.push_back(limit);
    for (int64_t size : {int64_t{codec.maxMessageBytes}, int64_t{codec.maxMessageBytes} + 7,
                         int64_t{digits} + 2, reservationFor(codec.maxMessageBytes)}) {
      limits.insert(limits.end(), {size - 1, size, size + 1});
    }
    int failures = 0;
    for (int64_t limit : limits) {
      Ending byteWise = encodeUnder(Arithmetic::byteWise, limit, digits, message);
      failures += byteWise.status == 42;
      ASSERT_EQ(encodeUnder(Arithmetic::gmp, limit, digits, message), byteWise)
          << digits << " digits, limit " << limit;
    }
    EXPECT_GT(failures, 0);
  }
  EXPECT_GT(gmpRefusals_, 0);
}

// Whole runs in this process under one arithmetic.
class FastRuns : public CodecInProcess {
 protected:
  int32_t positionLimit_ = INT32_MAX;
  void TearDown() override {
    dsig::setStandardHandles(0, 1, 2);
    CodecInProcess::TearDown();
  }
  support::RunResult run(Arithmetic arithmetic, const std::vector<std::string>& args,
                         const std::string& input, int64_t limit = -1) {
    std::vector<std::string> argv{"drimblesig"};
    argv.insert(argv.end(), args.begin(), args.end());
    support::RunResult result =
        support::runInMemory(argv, input, limit, {}, {arithmetic, positionLimit_});
    dsig::setAllocationLimit(-1);
    return result;
  }
  void expectSameRuns(const std::vector<std::string>& args, const std::string& input, int64_t limit,
                      const std::string& what) {
    support::RunResult byteWise = run(Arithmetic::byteWise, args, input, limit);
    for (Arithmetic arithmetic : {Arithmetic::gmp, Arithmetic::bySize}) {
      support::RunResult fast = run(arithmetic, args, input, limit);
      ASSERT_EQ(fast.status, byteWise.status) << what << "\n" << fast.err;
      ASSERT_EQ(fast.out, byteWise.out) << what;
      ASSERT_EQ(fast.err, byteWise.err) << what;
    }
  }
};

std::string blockText(const std::string& digits, std::size_t cols) {
  std::string comment(dsig::defaultComment);
  std::vector<std::string> lines = asLines(digits, cols - comment.size(), cols);
  std::string text = comment;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string mailWithBlocks(std::mt19937& random) {
  std::string text = "From someone\n\nSome prose of a mail.\n-- \n";
  text += blockText(randomBlock(Kind::plain, 272, random), 72) + "\n";
  text += blockText(randomBlock(Kind::low, 56 + 72 * 40, random), 72);
  text += "a line of another length\n";
  text += blockText(randomBlock(Kind::high, 2032 + 2048 * 3, random), 2048);
  text += "\r\n" + blockText(randomBlock(Kind::zero, 56 + 72, random), 72);
  text += blockText(randomBlock(Kind::leadingZeros, 56 + 72 * 9, random), 72);
  return text;
}

TEST_F(FastRuns, MailsDecodeToTheSameBytesAndEcho) {
  std::mt19937 random(1);
  for (int round = 0; round < 3; ++round) {
    std::string mail = mailWithBlocks(random);
    expectSameRuns({"-d"}, mail, -1, "mail " + std::to_string(round));
    expectSameRuns({"-d", "-v"}, mail, -1, "verbose mail " + std::to_string(round));
  }
}

TEST_F(FastRuns, EncodingGivesTheSameBlock) {
  std::mt19937 random(2);
  for (std::vector<std::string> layout : {std::vector<std::string>{},
                                          {"-C", "72", "-L", "100"},
                                          {"-C", "2048", "-L", "3"},
                                          {"-C", "17", "-L", "1"},
                                          {"-C", "20", "-L", "1"},
                                          {"-c", "", "-C", "9", "-L", "1"}}) {
    layout.push_back("--nopad");
    for (std::size_t length : {0u, 1u, 100u, 222u}) {
      expectSameRuns(layout, support::randomBytes(random, length), -1,
                     "encode " + std::to_string(length));
    }
  }
}

// The conversions on GMP that a codec given the mail alone, as the
// program's own codec is given its lines, gives up for their reservation.
int64_t gmpRefusalsIn(const std::string& mail, int64_t limit) {
  dsig::Codec codec;
  codec.arithmetic = Arithmetic::gmp;
  codec.allocationLimit = limit;
  dsig::decodeText(codec, dsig::defaultComment, mail, [](const dsig::FoundBlock&) {});
  return codec.gmpRefusals;
}

// A whole run's streams take 16384 bytes at a time, so only blocks whose
// number outgrows that meet a limit between their storage and its growth.
// Below the memory reserved for GMP's conversion of the whole number, the
// limits refuse GMP's memory too; from it on, GMP converts every block.
TEST_F(FastRuns, AllocationLimitsEndAsByteWise) {
  std::mt19937 random(3);
  std::string mail = blockText(randomBlock(Kind::plain, 56 + 72 * 333, random), 72) + "\n" +
                     blockText(randomBlock(Kind::low, 272, random), 72);
  support::RunResult unlimited = run(Arithmetic::bySize, {"-d"}, mail);
  ASSERT_EQ(unlimited.status, 0);
  EXPECT_GT(unlimited.out.size(), 19600u);
  int64_t whole = dsig::gmpReservation(dsig::setStrLimbs(56 + 72 * 333 + 1));
  for (int64_t limit : {int64_t{16384}, int64_t{28415}, int64_t{28416}, int64_t{32767},
                        int64_t{32768}, int64_t{65536}, whole}) {
    expectSameRuns({"-d", "-v"}, mail, limit, "limit " + std::to_string(limit));
  }
  EXPECT_EQ(run(Arithmetic::gmp, {"-d"}, mail, 28415).status, 42);
  EXPECT_GT(gmpRefusalsIn(mail, 65536), 0);
  EXPECT_EQ(gmpRefusalsIn(mail, whole), 0);
}

// The number may not grow past its largest size: lowered here from 2^31 - 1,
// the decoder fails at the same line, after the same echo, on every path.
class PastTheLargestSize : public FastRuns {
 protected:
  static constexpr int32_t limit = 5000;  // from 222 the last doubling is 3552
  void SetUp() override {
    FastRuns::SetUp();
    positionLimit_ = limit;
  }
  // Digits of 256^(3552 - 1) + offset, the smallest number of 3552 bytes
  // (offset 0) or the largest of 3551 (offset -1).
  static std::string digitsOfFirstFullNumber(int offset) {
    std::string littleEndian(3551, offset < 0 ? '\xff' : '\0');
    if (offset >= 0) littleEndian += '\x01';
    std::string digits = referenceDigits(littleEndian, 5000);
    return digits.substr(digits.find_first_not_of('!'));
  }
  // The digits, after leading zeros that end them at this place of a line
  // of 72, then digits to the end of that line and more lines.
  static std::string placed(const std::string& digits, std::size_t place, std::size_t more,
                            std::mt19937& random) {
    std::size_t total = 56;
    while (total < digits.size() + place) total += 72;
    std::string block = std::string(total - digits.size() - place, '!') + digits;
    return block + randomBlock(Kind::plain, place + 72 * more, random);
  }
};

TEST_F(PastTheLargestSize, RandomBlocksFailAtTheSameLine) {
  std::mt19937 random(4);
  for (Kind kind : {Kind::plain, Kind::odd, Kind::top, Kind::leadingZeros}) {
    std::string block = blockText(randomBlock(kind, 56 + 72 * 160, random), 72);
    expectSameRuns({"-d", "-v"}, block + "after\n", -1, nameOf(kind));
  }
}

TEST_F(PastTheLargestSize, NumbersAtTheEdgeFailAtTheSameLine) {
  std::mt19937 random(5);
  for (int offset : {0, -1}) {
    std::string digits = digitsOfFirstFullNumber(offset);
    for (std::size_t place : {0u, 1u, 35u, 71u}) {
      for (std::size_t more : {0u, 1u}) {
        std::string block = blockText(placed(digits, place, more, random), 72);
        expectSameRuns({"-d", "-v"}, block, -1,
                       "offset " + std::to_string(offset) + ", place " + std::to_string(place));
      }
    }
  }
}

TEST_F(PastTheLargestSize, ReportsTheDoubledSize) {
  std::mt19937 random(6);
  support::RunResult result = run(Arithmetic::bySize, {"-d"},
                                  blockText(randomBlock(Kind::plain, 56 + 72 * 100, random), 72));
  EXPECT_EQ(result.status, 42);
  EXPECT_EQ(withoutLocation(result.err),
            "drimblesig: out of heap when allocating 7104 bytes (error #853)\n");
  EXPECT_EQ(result.out, "");
}

// The largest number below the largest size decodes, on every path.
TEST_F(PastTheLargestSize, TheLargestNumberBelowDecodes) {
  std::mt19937 random(7);
  std::string block = blockText(placed(digitsOfFirstFullNumber(-1), 0, 0, random), 72);
  support::RunResult result = run(Arithmetic::gmp, {"-d"}, block);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, std::string(3551, '\xff'));
  expectSameRuns({"-d"}, block, -1, "largest number below");
}

}  // namespace
