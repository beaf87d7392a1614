#include "cli/driver.h"

#include "cli/messages.h"
#include "cli/options.h"
#include "cli/settings.h"
#include "codec/capacity.h"
#include "codec/decoder.h"
#include "codec/encoder.h"
#include "codec/number.h"
#include "streams/random.h"
#include "streams/stream.h"

namespace dsig {

void runProgram(int argc, char** argv, char** envp) {
  parseOptions(argc, argv, envp);
  computeCapacity();
  if (settings.decode) {
    decodeBlocks();
    return;
  }
  readMessage();
  toDigits();
  writeBlock();
}

void resetProgramState() {
  resetSettings();
  clearStreamFailure();
  resetStandardStreams();
  resetRandom();
  number = BigNumber{};
  digitBuffer = DigitBuffer{};
  totalDigits = maxMessageBytes = 0;
  invocationName.clear();
}

int runMain(int argc, char** argv, char** envp) {
  resetProgramState();
  if (argc > 0 && argv[0] != nullptr) invocationName = argv[0];
  initSettings();
  try {
    runProgram(argc, argv, envp);
    endRun(0);
  } catch (const RunEnd& end) {
    return end.status;
  }
}

}  // namespace dsig
