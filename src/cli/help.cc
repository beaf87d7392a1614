/*
 * Prints the banner and the help text through the program's streams, checking for a stream failure
 * after each line. The banner goes to the stream the caller names, the help to standard output.
 * The invocation name must be set before printHelp, which shows it in the usage line.
 */
#include "cli/help.h"

#include <string_view>

#include "cli/messages.h"
#include "cli/settings.h"
#include "streams/stream.h"

namespace dsig {

namespace {

// The options are split into two tables because the lines for --comment and --sep, which stand
// between them, are put together at run time from the default comment and the separator text.
constexpr std::string_view optionLines[] = {
    " --help     -h              output this help text and exit",
    " --verbose  -v              tell verbosely what is happening",
    " --decode   -d              decode (default: encode)",
    " --output   -o <file>       write output to <file> instead of stdout",
};

constexpr std::string_view laterOptionLines[] = {
    " --cols     -C <columns>    set number of output columns; default is 72",
    " --lines    -L <lines>      set number of output lines; default is 4",
    " --max      -m              print maximum length of message to stderr",
    " --nopad    -N              do not pad with random bytes (for debugging)",
};

void writeLine(std::string_view text) {
  writeText(standardOutput, text, lineEnd);
  checkStreamFailure();
}

}  // namespace

void printBanner(Stream& stream) {
  writeText(stream, "DrimbleSig 0.4 - Copyright (C) 2026 the DrimbleSig developers", lineEnd);
  checkStreamFailure();
  writeText(stream, "This is free software under the MIT licence.", lineEnd);
  checkStreamFailure();
  writeText(stream, lineEnd);
  checkStreamFailure();
}

void printHelp() {
  printBanner(standardOutput);
  writeText(standardOutput, "Usage: ", invocationName, " [Options] [Input]", lineEnd);
  checkStreamFailure();
  writeLine("Valid options are:");
  for (std::string_view line : optionLines) writeLine(line);
  writeText(standardOutput, " --comment  -c <comment>    start with <comment>; default is \"",
            defaultComment, "\"", lineEnd);
  checkStreamFailure();
  writeText(standardOutput, " --sep      -s              prepend a separator line containing \"",
            separatorText, "\"", lineEnd);
  checkStreamFailure();
  for (std::string_view line : laterOptionLines) writeLine(line);
  // Ends the run with status 0 by throwing, so nothing after a call to printHelp is reached.
  endRun(0);
}

}  // namespace dsig
