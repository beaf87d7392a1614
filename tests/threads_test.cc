// Codecs of their own on threads of their own give what each gives alone:
// blocks encoded and texts decoded at once, on GMP and byte by byte, with
// and without limits that make GMP give up or refuse a block's storage.
// Built with ThreadSanitizer in CI, where a codec that shared any state with
// another would be reported.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "codec/codec.h"
#include "codec/decode.h"
#include "codec/encode.h"
#include "codec/scan.h"

namespace {

using Shape = std::pair<int32_t, int32_t>;  // columns and lines of a block

struct Work {
  dsig::Arithmetic arithmetic;
  int64_t encodeLimit;
  int64_t decodeLimit;
  uint32_t seed;  // of the messages and their padding
  std::vector<Shape> shapes;
};

// A pad source of the thread's own.
class SeededPad final : public dsig::PadSource {
 public:
  explicit SeededPad(std::minstd_rand::result_type seed) : generator_(seed) {}
  uint8_t nextPadByte() override { return static_cast<uint8_t>(generator_()); }

 private:
  std::minstd_rand generator_;
};

std::string bytes(std::minstd_rand& random, std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(random() & 0xffu);
  return bytes;
}

std::string encoded(dsig::Codec& codec, Shape shape, std::minstd_rand& random) {
  std::string message = bytes(random, 10);
  SeededPad pad(random());
  std::string text;
  const auto* start = reinterpret_cast<const uint8_t*>(message.data());
  dsig::Encoding result =
      dsig::encodeBlock(codec, {shape.first, shape.second, dsig::defaultComment},
                        {start, message.size()}, &pad, text);
  return result == dsig::Encoding::done ? text : "failed\n";
}

struct Outcome {
  std::string text;
  std::vector<std::string> blocks;  // line, refused size and bytes of each
  int64_t gmpRefusals = 0;          // conversions on GMP given up for their reservation
  bool operator==(const Outcome&) const = default;
};

Outcome run(const Work& work) {
  dsig::Codec codec;
  codec.arithmetic = work.arithmetic;
  codec.allocationLimit = work.encodeLimit;
  std::minstd_rand random(work.seed);
  Outcome outcome;
  for (Shape shape : work.shapes) outcome.text += encoded(codec, shape, random) + "prose\n";
  codec.allocationLimit = work.decodeLimit;
  dsig::decodeText(codec, dsig::defaultComment, outcome.text,
                   [&outcome](const dsig::FoundBlock& block) {
                     outcome.blocks.push_back(std::to_string(block.line) + ":" +
                                              std::to_string(block.refusedSize) + ":" +
                                              std::string(block.bytes.begin(), block.bytes.end()));
                   });
  outcome.gmpRefusals = codec.gmpRefusals;
  return outcome;
}

int refusals(const Outcome& outcome) {
  int count = 0;
  for (const std::string& block : outcome.blocks) count += block.find(":0:") == std::string::npos;
  return count;
}

// The memory reserved for GMP's conversion of a block of 2000 digits is
// more than 2400 bytes, where the codec's own buffers take less.
const std::vector<Shape> mixed{{72, 4}, {72, 40}, {2048, 3}};
const std::vector<Shape> small{{72, 4}, {2016, 1}, {72, 4}};

TEST(Threads, CodecsOfTheirOwnWorkAtOnceAsOneAfterAnother) {
  const std::vector<Work> works = {
      {dsig::Arithmetic::bySize, -1, -1, 1, mixed},
      {dsig::Arithmetic::byteWise, -1, -1, 2, mixed},
      {dsig::Arithmetic::gmp, -1, -1, 3, small},
      {dsig::Arithmetic::gmp, 2400, 2400, 3, small},   // GMP gives up, byte-wise goes on
      {dsig::Arithmetic::bySize, -1, 1000, 3, small},  // the long block's storage is refused
  };
  std::vector<Outcome> alone;
  for (const Work& work : works) alone.push_back(run(work));
  for (int round = 0; round < 3; ++round) {
    std::vector<Outcome> together(works.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < works.size(); ++i) {
      threads.emplace_back([&works, &together, i] { together[i] = run(works[i]); });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t i = 0; i < works.size(); ++i) {
      EXPECT_EQ(together[i], alone[i]) << "work " << i << ", round " << round;
    }
  }
  for (const Outcome& outcome : alone) {
    ASSERT_EQ(outcome.blocks.size(), 3u);
    ASSERT_EQ(outcome.text.find("failed"), std::string::npos);
  }
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(refusals(alone[i]), 0) << "work " << i;
  EXPECT_EQ(alone[2].gmpRefusals, 0);
  if (DRIMBLESIG_GMP) {
    EXPECT_GT(alone[3].gmpRefusals, 0);
  }
  EXPECT_EQ(alone[3].text, alone[2].text) << "where GMP gave up, byte-wise gave the same blocks";
  EXPECT_EQ(alone[3].blocks, alone[2].blocks);
  EXPECT_EQ(refusals(alone[4]), 1);
  EXPECT_EQ(alone[4].blocks.back(), alone[2].blocks.back()) << "the scan went on";
}

}  // namespace
