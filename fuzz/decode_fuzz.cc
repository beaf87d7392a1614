// The decoder over arbitrary text. The first byte chooses the verbose echo,
// whether a comment of the input's own follows (its length, then its bytes)
// and whether the output stops at a byte (two bytes give where, one how);
// the rest is the text. Every run must write exactly what the reference
// decoder computes, or as much of it as the output took, and a stopped run
// must end just as with one write per decoded byte. A run on GMP must write
// the same bytes on every stream as the byte-wise run, and the codec's
// decoder of text in memory must find the same blocks with the same bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/decode.h"
#include "codec/scan.h"
#include "filter/streams/seams.h"
#include "fuzz_support.h"
#include "reference_decoder.h"
#include "stopping_write.h"

namespace {

using fuzzsupport::failCheck;

// The banner of verbose mode: two lines and an empty one.
std::string_view afterBanner(std::string_view err) {
  for (int line = 0; line < 3; ++line) {
    std::size_t end = err.find('\n');
    if (end == std::string_view::npos) failCheck("verbose output lacks the banner");
    err.remove_prefix(end + 1);
  }
  return err;
}

// Where and how the output stops: at a byte, with a full device, a broken
// pipe, an I/O error, a file size limit or a write that accepts nothing, and
// with writes taken whole or a few bytes at a time.
support::StopPlan readStop(fuzzsupport::InputReader& input) {
  static constexpr int errors[] = {ENOSPC, EPIPE, EIO, EFBIG, 0};
  support::StopPlan plan;
  plan.failAt = input.byte();
  plan.failAt |= static_cast<std::size_t>(input.byte()) << 8;
  uint8_t how = input.byte();
  plan.error = errors[how % 5];
  if ((how >> 4) != 0) plan.mostPerWrite = how >> 4;
  return plan;
}

fuzzsupport::RunResult runStopped(const std::vector<std::string>& args, std::string_view text,
                                  const support::StopPlan& plan, bool collecting) {
  support::stoppingWrite = {plan, fuzzsupport::standardFiles().err.fd()};
  dsig::setPlatformWrite(support::stoppingWriteCall);
  dsig::setCollecting(collecting);
  fuzzsupport::RunResult run = fuzzsupport::runInProcess(args, text);
  dsig::setPlatformWrite(nullptr);
  dsig::setCollecting(true);
  return run;
}

void checkStopped(const std::vector<std::string>& args, std::string_view text,
                  const support::StopPlan& plan, const std::string& expected) {
  fuzzsupport::RunResult perCall = runStopped(args, text, plan, false);
  fuzzsupport::RunResult collected = runStopped(args, text, plan, true);
  if (collected.status != perCall.status || collected.out != perCall.out ||
      collected.err != perCall.err)
    failCheck("a stopped output ends otherwise than with one write per byte",
              "collected: " + fuzzsupport::escaped(collected.err) +
                  "\nper call:  " + fuzzsupport::escaped(perCall.err));
  if (collected.out != expected.substr(0, plan.failAt))
    failCheck("a stopped output holds other bytes than the reference's first ones");
  if (collected.status != (plan.failAt < expected.size() ? 42 : 0))
    failCheck("a stopped output ends with the wrong status", collected.err);
}

// What the codec gives for the text held in memory: each block's bytes, one
// after another, as the program writes them.
std::string decodedInMemory(std::string_view text, const std::string& comment) {
  dsig::Codec codec;
  codec.allocationLimit = fuzzsupport::allocationLimit;
  std::string bytes;
  int64_t lastLine = 0;
  dsig::decodeText(codec, comment, text, [&](const dsig::FoundBlock& block) {
    if (block.refusedSize != 0) failCheck("the codec's storage was refused");
    if (block.line <= lastLine) failCheck("blocks out of order");
    lastLine = block.line;
    bytes.append(block.bytes.begin(), block.bytes.end());
  });
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzsupport::InputReader input(data, size);
  uint8_t flags = input.byte();
  bool verbose = (flags & 1) != 0;
  std::string comment(dsig::defaultComment);
  std::vector<std::string> args{"drimblesig", "--decode"};
  if (verbose) args.push_back("--verbose");
  if ((flags & 2) != 0) {
    // An argument cannot hold a NUL byte; the comment ends at the first.
    std::string_view own = input.bytes(input.byte() % 48);
    comment.assign(own.substr(0, own.find('\0')));
    args.insert(args.end(), {"--comment", comment});
  }
  bool stop = (flags & 0x80) != 0;
  support::StopPlan plan = stop ? readStop(input) : support::StopPlan{};
  std::string_view text = input.rest();
  if (stop) {
    checkStopped(args, text, plan, fuzzsupport::referenceDecode(text, comment).bytes);
    return 0;
  }

  fuzzsupport::RunResult byteWise =
      fuzzsupport::runInProcess(args, text, {}, {dsig::Arithmetic::byteWise});
  fuzzsupport::RunResult run = fuzzsupport::runInProcess(args, text, {}, {dsig::Arithmetic::gmp});
  if (!(run == byteWise))
    failCheck("the run on GMP differs from the byte-wise run",
              "GMP:       " + fuzzsupport::escaped(run.out) + "\n" + run.err +
                  "\nbyte-wise: " + fuzzsupport::escaped(byteWise.out) + "\n" + byteWise.err);
  fuzzsupport::ReferenceResult expected = fuzzsupport::referenceDecode(text, comment);
  if (run.status != 0) failCheck("decoding ended with a non-zero status", run.err);
  if (run.out != expected.bytes)
    failCheck("decoded bytes differ from the reference",
              "program:   " + fuzzsupport::escaped(run.out) +
                  "\nreference: " + fuzzsupport::escaped(expected.bytes));
  if (verbose ? afterBanner(run.err) != expected.verbose : !run.err.empty())
    failCheck("standard error differs from the reference", run.err);
  if (decodedInMemory(text, comment) != run.out)
    failCheck("the codec's decoder of text in memory differs from the program");
  return 0;
}
