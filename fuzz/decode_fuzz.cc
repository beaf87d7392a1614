// The decoder over arbitrary text. The first byte chooses the verbose echo
// and whether a comment of the input's own follows (its length, then its
// bytes); the rest is the text. Every run must end normally and write
// exactly what the reference decoder computes.

#include <cstdint>
#include <string>
#include <vector>

#include "base/settings.h"
#include "inprocess.h"
#include "reference_decoder.h"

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
  std::string_view text = input.rest();

  fuzzsupport::RunResult run = fuzzsupport::runInProcess(args, text);
  fuzzsupport::ReferenceResult expected = fuzzsupport::referenceDecode(text, comment);
  if (run.status != 0) failCheck("decoding ended with a non-zero status", run.err);
  if (run.out != expected.bytes)
    failCheck("decoded bytes differ from the reference",
              "program:   " + fuzzsupport::escaped(run.out) +
                  "\nreference: " + fuzzsupport::escaped(expected.bytes));
  if (verbose ? afterBanner(run.err) != expected.verbose : !run.err.empty())
    failCheck("standard error differs from the reference", run.err);
  return 0;
}
