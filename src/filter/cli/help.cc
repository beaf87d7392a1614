/*
 * Writes the banner and the usage text line by line through the checked writer. The banner takes
 * its stream as a parameter because a verbose run sends it to standard error, while the help puts
 * it on standard output.
 */
#include "filter/cli/help.h"

#include <string>
#include <string_view>

#include "base/version.h"
#include "filter/procedures/run_settings.h"
#include "filter/streams/checked.h"
#include "filter/streams/run_end.h"

namespace dsig {

namespace {

constexpr std::string_view optionLines[] = {
    " --help     -h              output this help text and exit",
    " --verbose  -v              tell verbosely what is happening",
    " --decode   -d              decode (default: encode)",
    " --output   -o <file>       write output to <file> instead of stdout",
};

// Apart from the first table because the --comment and --sep lines, which quote program constants,
// are printed between the two. The defaults 72 and 4 are plain text here and do not follow a
// change to the settings.
constexpr std::string_view laterOptionLines[] = {
    " --cols     -C <columns>    set number of output columns; default is 72",
    " --lines    -L <lines>      set number of output lines; default is 4",
    " --max      -m              print maximum length of message to stderr",
    " --nopad    -N              do not pad with random bytes (for debugging)",
};

// The quotes make a blank at the end visible; the default comment ends in one.
std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

void printBanner(Stream& stream) {
  writeLineChecked(stream, "DrimbleSig " + std::string(programVersion) +
                               " - Copyright (C) 2026 the DrimbleSig developers");
  writeLineChecked(stream, "This is free software under the MIT licence.");
  writeLineChecked(stream, "");
}

void printHelp() {
  printBanner(standardOutput);
  writeLineChecked(standardOutput, "Usage: " + std::string(invocationName) + " [Options] [Input]");
  writeLineChecked(standardOutput, "Valid options are:");
  for (std::string_view line : optionLines) writeLineChecked(standardOutput, line);
  writeLineChecked(standardOutput, " --comment  -c <comment>    start with <comment>; default is " +
                                       quoted(defaultComment));
  writeLineChecked(
      standardOutput,
      " --sep      -s              prepend a separator line containing " + quoted(separatorText));
  for (std::string_view line : laterOptionLines) writeLineChecked(standardOutput, line);
  // Ends the run while options are still being parsed, so those after --help are never applied.
  endRun(0);
}

}  // namespace dsig
