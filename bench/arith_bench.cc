// The base-94 arithmetic alone: toDigits and building a block's number from
// its digits as the decoder does, for the default block and for blocks of 10
// and 100 times as many lines, byte-wise (the arithmetic before GMP) and on
// GMP. The second argument names the arithmetic: 0 byte-wise, 1 GMP.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/arithmetic.h"
#include "codec/block_number.h"
#include "codec/block_size.h"
#include "codec/codec.h"
#include "codec/encode.h"
#include "codec/number.h"
#include "codec/scan.h"

namespace {

constexpr int32_t defaultLines = 4;

const std::string_view comment = dsig::defaultComment;
constexpr int32_t cols = 72;

// A codec for a block of scale times the default number of lines, as a run
// sizes it.
void sizeBlock(dsig::Codec& codec, benchmark::State& state) {
  dsig::sizeBlock(codec, static_cast<int32_t>(defaultLines * state.range(0)), cols, comment.size());
  dsig::createBuffers(codec);
  codec.arithmetic = state.range(1) == 0 ? dsig::Arithmetic::byteWise : dsig::Arithmetic::gmp;
}

// A full-capacity message whose top byte is not zero, so that the block's
// digits give all maxMessageBytes bytes back.
std::vector<uint8_t> seededMessage(const dsig::Codec& codec) {
  std::mt19937 generator(94);
  std::vector<uint8_t> message(static_cast<std::size_t>(codec.maxMessageBytes));
  for (auto& byte : message) byte = static_cast<uint8_t>(generator());
  message.back() |= 1;
  return message;
}

void storeMessage(dsig::Codec& codec, const std::vector<uint8_t>& message) {
  std::memcpy(codec.number.storage.get(), message.data(), message.size());
}

// The digit lines of the block for the current number, as the decoder
// feeds them: the first line without the comment, then full lines.
std::vector<std::string> blockLines(dsig::Codec& codec) {
  dsig::toDigits(codec);
  std::size_t room = cols - comment.size();
  std::vector<std::string> lines(1);
  for (int32_t remaining = codec.totalDigits; remaining > 0;) {
    if (lines.back().size() == room) {
      lines.emplace_back();
      room = cols;
    }
    lines.back() += static_cast<char>(dsig::nextDigit(codec.digitBuffer, remaining));
  }
  return lines;
}

bool numberHolds(const dsig::Codec& codec, const std::vector<uint8_t>& message) {
  return codec.number.used == static_cast<int32_t>(message.size()) &&
         std::memcmp(codec.number.storage.get(), message.data(), message.size()) == 0;
}

void setCounters(const dsig::Codec& codec, benchmark::State& state) {
  state.counters["digits"] = codec.totalDigits;
  state.counters["bytes"] = codec.maxMessageBytes;
}

void toDigitsBench(benchmark::State& state) {
  dsig::Codec codec;
  sizeBlock(codec, state);
  const auto message = seededMessage(codec);
  for (auto _ : state) {
    storeMessage(codec, message);  // toDigits leaves the quotient, zero, behind
    dsig::toDigits(codec);
    benchmark::DoNotOptimize(codec.digitBuffer.digits.get());
  }
  setCounters(codec, state);
}

void feedBlockBench(benchmark::State& state) {
  dsig::Codec codec;
  sizeBlock(codec, state);
  const auto message = seededMessage(codec);
  storeMessage(codec, message);
  const auto lines = blockLines(codec);
  for (auto _ : state) {
    dsig::startBlockNumber(codec);
    for (const auto& line : lines) dsig::feedBlockLine(codec, line);
    dsig::finishBlockNumber(codec);
    benchmark::DoNotOptimize(codec.number.storage.get());
  }
  if (!numberHolds(codec, message)) {
    state.SkipWithError("the fed block does not give the message back");
  }
  setCounters(codec, state);
}

void sizes(benchmark::internal::Benchmark* bench) {
  for (int64_t scale : {1, 10, 100}) {
    for (int64_t arithmetic : {0, 1}) bench->Args({scale, arithmetic});
  }
  bench->Unit(benchmark::kMicrosecond);
}

BENCHMARK(toDigitsBench)->Apply(sizes);
BENCHMARK(feedBlockBench)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
