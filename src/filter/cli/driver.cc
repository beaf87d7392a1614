/*
 * Carries one run from the command line to its exit status. The options fill the shared settings,
 * from which the codec is sized; then the decoder takes over, or the message is read, turned into
 * digits and written as a block. A RunEnd thrown on the way becomes the returned status.
 */
#include "filter/cli/driver.h"

#include "codec/arithmetic.h"
#include "codec/codec.h"
#include "filter/cli/help.h"
#include "filter/cli/options.h"
#include "filter/procedures/capacity.h"
#include "filter/procedures/decoder.h"
#include "filter/procedures/encoder.h"
#include "filter/procedures/run_settings.h"
#include "filter/procedures/storage_check.h"
#include "filter/streams/named.h"
#include "filter/streams/run_end.h"
#include "filter/streams/seams.h"
#include "filter/streams/storage.h"
#include "filter/streams/stream.h"

namespace dsig {

// The banner follows the capacity line of --max and precedes everything the
// encoder or decoder writes.
void runProgram(int argc, char** argv, char** envp, Codec& codec) {
  parseOptions(argc, argv, envp);
  computeCapacity(codec);
  if (settings.verbose) printBanner(standardError);
  if (settings.decode) {
    decodeBlocks(codec);
    return;
  }
  readMessage(codec);
  toDigits(codec);
  checkStorage(codec);
  writeBlock(codec);
  // Closed before the check, so that a failure met while closing is still reported.
  closeOutput(standardOutput);
  checkStreamFailure();
}

void resetProgramState() {
  resetInvocationName();
  resetStreams();
  resetRandom();
}

int runMain(int argc, char** argv, char** envp, const CodecChoice& choice) {
  // Must precede the next line: the reset would undo an invocation name already taken from argv.
  resetProgramState();
  if (argc > 0 && argv[0] != nullptr) invocationName = argv[0];
  initSettings();
  Codec codec;
  codec.arithmetic = choice.arithmetic;
  codec.positionLimit = choice.positionLimit;
  codec.allocationLimit = allocationLimit();
  try {
    runProgram(argc, argv, envp, codec);
    endRun(0);
  } catch (const RunEnd& end) {
    return end.status;
  }
}

}  // namespace dsig
