/*
 * Carries a run from its arguments to its exit status. runMain first resets what an earlier run in
 * the same process left behind, then runProgram parses the options, computes the capacity and
 * either decodes or encodes. The end arrives as a RunEnd exception, whose status runMain returns.
 */
#include "cli/driver.h"

#include "base/run_end.h"
#include "base/seams.h"
#include "base/settings.h"
#include "cli/help.h"
#include "cli/options.h"
#include "codec/capacity.h"
#include "codec/decoder.h"
#include "codec/encoder.h"
#include "codec/number.h"
#include "codec/seams.h"
#include "streams/named.h"
#include "streams/seams.h"
#include "streams/stream.h"

namespace dsig {

// The banner follows the capacity line of --max and precedes everything the
// encoder or decoder writes.
void runProgram(int argc, char** argv, char** envp) {
  parseOptions(argc, argv, envp);
  computeCapacity();
  if (settings.verbose) printBanner(standardError);
  if (settings.decode) {
    decodeBlocks();
    return;
  }
  readMessage();
  toDigits();
  writeBlock();
  closeOutput(standardOutput);
  checkStreamFailure();
}

void resetProgramState() {
  resetSettings();
  resetInvocationName();
  resetStreams();
  resetRandom();
  resetNumber();
}

int runMain(int argc, char** argv, char** envp) {
  resetProgramState();
  if (argc > 0 && argv[0] != nullptr) invocationName = argv[0];
  initSettings();
  try {
    runProgram(argc, argv, envp);
    // This throws as well, so a successful run also returns through the catch.
    endRun(0);
  } catch (const RunEnd& end) {
    return end.status;
  }
}

}  // namespace dsig
