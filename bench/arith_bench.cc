// The base-94 arithmetic alone: toDigits and feeding a block's digits back,
// for the default block and for blocks of 10 and 100 times as many lines.
// The counter "per_byte_op" is the time of one byte step: one byte division
// in toDigits, one byte of a multiply pass when feeding.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings.h"
#include "cli/driver.h"
#include "codec/capacity.h"
#include "codec/number.h"

namespace {

constexpr int32_t defaultLines = 4;

// Sizes a block of scale times the default number of lines, as a run would.
void sizeBlock(int64_t scale) {
  dsig::resetProgramState();
  dsig::initSettings();
  dsig::settings.lines = static_cast<int32_t>(defaultLines * scale);
  dsig::computeCapacity();
}

// A full-capacity message whose top byte is not zero, so that feeding the
// digits back gives all maxMessageBytes bytes.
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

// Bytes covered by the multiply passes of feeding the digits one by one.
double feedByteOps(const std::vector<std::string>& lines) {
  dsig::clearNumber();
  double ops = 0;
  for (const auto& line : lines) {
    for (char digit : line) {
      dsig::feedLine(std::string_view(&digit, 1));
      ops += dsig::number.used;
    }
  }
  return ops;
}

void setCounters(benchmark::State& state, double byteOps) {
  state.counters["byte_ops"] = byteOps;
  state.counters["per_byte_op"] = benchmark::Counter(
      byteOps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["digits"] = dsig::totalDigits;
  state.counters["bytes"] = dsig::maxMessageBytes;
}

void toDigitsBench(benchmark::State& state) {
  sizeBlock(state.range(0));
  const auto message = seededMessage();
  for (auto _ : state) {
    storeMessage(message);  // toDigits leaves the quotient, zero, behind
    dsig::toDigits();
    benchmark::DoNotOptimize(dsig::digitBuffer.digits.get());
  }
  setCounters(state, static_cast<double>(dsig::totalDigits) * dsig::maxMessageBytes);
}

void feedBlockBench(benchmark::State& state) {
  sizeBlock(state.range(0));
  const auto message = seededMessage();
  storeMessage(message);
  const auto lines = blockLines();
  const double ops = feedByteOps(lines);
  for (auto _ : state) {
    dsig::clearNumber();
    for (const auto& line : lines) dsig::feedLine(line);
    benchmark::DoNotOptimize(dsig::number.storage.get());
  }
  if (!numberHolds(message)) state.SkipWithError("the fed block does not give the message back");
  setCounters(state, ops);
}

BENCHMARK(toDigitsBench)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(feedBlockBench)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
