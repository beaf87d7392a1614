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

#include "base/settings.h"
#include "cli/driver.h"
#include "codec/block_number.h"
#include "codec/capacity.h"
#include "codec/number.h"
#include "codec/seams.h"

namespace {

constexpr int32_t defaultLines = 4;

// Sizes a block of scale times the default number of lines, as a run would.
void sizeBlock(benchmark::State& state) {
  dsig::resetProgramState();
  dsig::initSettings();
  dsig::settings.lines = static_cast<int32_t>(defaultLines * state.range(0));
  dsig::computeCapacity();
  dsig::setArithmetic(state.range(1) == 0 ? dsig::Arithmetic::byteWise : dsig::Arithmetic::gmp);
}

// A full-capacity message whose top byte is not zero, so that the block's
// digits give all maxMessageBytes bytes back.
std::vector<uint8_t> seededMessage() {
  std::mt19937 generator(94);
  std::vector<uint8_t> message(dsig::maxMessageBytes);
  for (auto& byte : message) byte = static_cast<uint8_t>(generator());
  message.back() |= 1;
  return message;
}

void storeMessage(const std::vector<uint8_t>& message) {
  std::memcpy(dsig::number.storage.get(), message.data(), message.size());
}

// The digit lines of the block for the current number, as the decoder
// feeds them: the first line without the comment, then full lines.
std::vector<std::string> blockLines() {
  dsig::toDigits();
  const auto cols = static_cast<std::size_t>(dsig::settings.cols);
  std::size_t room = cols - dsig::settings.comment.size();
  std::vector<std::string> lines(1);
  for (int32_t remaining = dsig::totalDigits; remaining > 0;) {
    if (lines.back().size() == room) {
      lines.emplace_back();
      room = cols;
    }
    lines.back() += dsig::nextDigit(remaining);
  }
  return lines;
}

bool numberHolds(const std::vector<uint8_t>& message) {
  return dsig::number.used == static_cast<int32_t>(message.size()) &&
         std::memcmp(dsig::number.storage.get(), message.data(), message.size()) == 0;
}

void setCounters(benchmark::State& state) {
  state.counters["digits"] = dsig::totalDigits;
  state.counters["bytes"] = dsig::maxMessageBytes;
}

void toDigitsBench(benchmark::State& state) {
  sizeBlock(state);
  const auto message = seededMessage();
  for (auto _ : state) {
    storeMessage(message);  // toDigits leaves the quotient, zero, behind
    dsig::toDigits();
    benchmark::DoNotOptimize(dsig::digitBuffer.digits.get());
  }
  setCounters(state);
}

void feedBlockBench(benchmark::State& state) {
  sizeBlock(state);
  const auto message = seededMessage();
  storeMessage(message);
  const auto lines = blockLines();
  for (auto _ : state) {
    dsig::startBlockNumber();
    for (const auto& line : lines) dsig::feedBlockLine(line);
    dsig::finishBlockNumber();
    benchmark::DoNotOptimize(dsig::number.storage.get());
  }
  if (!numberHolds(message)) state.SkipWithError("the fed block does not give the message back");
  setCounters(state);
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
