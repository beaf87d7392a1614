/*
 * Turns the command line into a Parsed value and supplies the help text. parseOptions takes one
 * option at a time from getopt_long: flagOf handles plain switches, and the larger switch handles
 * values, output modes and early exits. Numbers go through parseOptionNumber, and a bad value ends
 * parsing with a usage result instead of a partly filled run. What remains after the options
 * becomes the inputs, in order. The parser relies on getopt's global state, so calls must not
 * overlap.
 */
#include "mail/run/options.h"

#include <getopt.h>

#include <charconv>
#include <climits>
#include <string_view>

#include "base/bounded.h"
#include "codec/scan.h"

namespace dsig::mail {

namespace {

// Options with no short letter get codes from 256 up, above any character code, so they cannot
// collide with the letters that getopt_long returns through the same int.
enum LongOnly {
  json = 256,
  raw,
  noProgress,
  maxPartSize,
  maxDepth,
  count,
  filesFrom,
  noFolders,
  allBlocks,
  mailTimeout
};

// grep's names for -l and -L are taken too.
constexpr option longOptions[] = {
    {"all-blocks", no_argument, nullptr, allBlocks},
    {"comment", required_argument, nullptr, 'c'},
    {"count", no_argument, nullptr, count},
    {"dereference-recursive", no_argument, nullptr, 'R'},
    {"files-from", required_argument, nullptr, filesFrom},
    {"files-with-blocks", no_argument, nullptr, 'l'},
    {"files-with-matches", no_argument, nullptr, 'l'},
    {"files-without-blocks", no_argument, nullptr, 'L'},
    {"files-without-match", no_argument, nullptr, 'L'},
    {"help", no_argument, nullptr, 'h'},
    {"jobs", required_argument, nullptr, 'j'},
    {"json", no_argument, nullptr, json},
    {"mail-timeout", required_argument, nullptr, mailTimeout},
    {"max-depth", required_argument, nullptr, maxDepth},
    {"max-part-size", required_argument, nullptr, maxPartSize},
    {"no-folders", no_argument, nullptr, noFolders},
    {"no-messages", no_argument, nullptr, 's'},
    {"no-progress", no_argument, nullptr, noProgress},
    {"null", no_argument, nullptr, 'Z'},
    {"quiet", no_argument, nullptr, 'q'},
    {"quoted", no_argument, nullptr, 'Q'},
    {"raw", no_argument, nullptr, raw},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// An option's whole number from 1 to most, with a binary suffix K, M or G
// where suffixes are allowed. (The filter's parseCount reads a block's
// count of lines or columns, by a grammar of its own.)
bool parseOptionNumber(std::string_view text, int64_t most, bool suffixes, int64_t& value) {
  int64_t number = 0;
  // from_chars takes no leading space or plus sign, and reports overflow as an error. It does
  // accept a minus sign, so the test for less than 1 is what turns negative numbers away, along
  // with zero.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc{} || end == text.data() || number < 1) return false;
  std::string_view rest(end, static_cast<std::size_t>(text.data() + text.size() - end));
  int shift = 0;
  if (suffixes && rest.size() == 1) {
    // Setting bit 0x20 makes an ASCII capital small, so K and k are the same. A suffix is one
    // character: "8K" passes, "8KB" falls to the branch that refuses leftovers.
    switch (rest.front() | 0x20) {
      case 'k':
        shift = 10;
        break;
      case 'm':
        shift = 20;
        break;
      case 'g':
        shift = 30;
        break;
      default:
        return false;
    }
  } else if (!rest.empty()) {
    return false;
  }
  // Compares before shifting, as the shift itself could overflow. With most at INT64_MAX and
  // suffix G the limit is 8589934591, so "8589934592G" is refused. On failure value is left as it
  // was.
  if (number > (most >> shift)) return false;
  value = number << shift;
  return true;
}

// An empty message means that getopt has already printed the error.
Parsed usage(std::string message) {
  Parsed parsed;
  parsed.action = Parsed::Action::usage;
  parsed.message = std::move(message);
  return parsed;
}

// Repeating one mode is allowed, a second, different one is not. modeGiven is needed because the
// default mode in options was not chosen by the user and must not count as a conflict.
bool setMode(Options& options, OutputMode mode, bool& modeGiven) {
  if (modeGiven && options.mode != mode) return false;
  options.mode = mode;
  modeGiven = true;
  return true;
}

// Called only for the five mode options, so the default branch stands for --count alone.
OutputMode modeOf(int option) {
  switch (option) {
    case json:
      return OutputMode::json;
    case raw:
      return OutputMode::raw;
    case 'l':
      return OutputMode::names;
    case 'L':
      return OutputMode::namesWithout;
    default:
      return OutputMode::count;
  }
}

// The options that take no value and set a flag.
bool* flagOf(Options& options, int option) {
  // The pointer leads into the caller's options and is good only while they live. Null tells
  // parseOptions to try its own switch, so a new flag that sets a bool to true needs a case here
  // and not there.
  switch (option) {
    case 'Q':
      return &options.quoted;
    case 'q':
      return &options.quiet;
    case 's':
      return &options.noMessages;
    case 'Z':
      return &options.nullAfterName;
    case 'R':
      return &options.followLinks;
    case allBlocks:
      return &options.allBlocks;
    default:
      return nullptr;
  }
}

}  // namespace

Parsed parseOptions(int argc, char** argv) {
  Parsed parsed;
  Options& options = parsed.options;
  options.comment = std::string(defaultComment);
  bool modeGiven = false;
  // getopt reports unknown options and missing arguments itself, under
  // argv[0], as every other message.
  optind = 0;  // a full restart, for runs in one process
  opterr = 1;
  for (;;) {
    // In the short option string a colon marks a letter that takes a value, here c and j. A letter
    // added here needs a case in flagOf or in the switch below, or it ends as a usage error.
    int c = getopt_long(argc, argv, "c:hj:lLqQRsVZ", longOptions, nullptr);
    if (c == -1) break;
    int64_t value = 0;
    if (bool* flag = flagOf(options, c)) {
      *flag = true;
      continue;
    }
    switch (c) {
      case 'c':
        assignBounded(options.comment, optarg);
        break;
      case 'h':
        // Returns at once, so later arguments go unchecked; a bad option before -h still wins, as
        // it has returned already.
        parsed.action = Parsed::Action::help;
        return parsed;
      case 'V':
        parsed.action = Parsed::Action::version;
        return parsed;
      case noProgress:
        options.progress = false;
        break;
      case noFolders:
        options.folders = false;
        break;
      case filesFrom:
        options.filesFrom = optarg;
        break;
      case 'j':
        // Zero is refused here, which leaves the 0 in Options to mean only that no number was
        // given.
        if (!parseOptionNumber(optarg, INT64_MAX, false, value)) {
          return usage("invalid number of jobs: '" + std::string(optarg) + "'");
        }
        options.jobs = value;
        break;
      case maxDepth:
        // The upper limit of 1000 also keeps the cast to int from losing anything; the limit on
        // the mail timeout does the same.
        if (!parseOptionNumber(optarg, 1000, false, value)) {
          return usage("invalid nesting depth: '" + std::string(optarg) + "'");
        }
        options.maxDepth = static_cast<int>(value);
        break;
      case mailTimeout:
        if (!parseOptionNumber(optarg, 86400, false, value)) {
          return usage("invalid time: '" + std::string(optarg) + "'");
        }
        options.mailTimeout = static_cast<int>(value);
        break;
      case maxPartSize:
        // The one number that may carry a suffix: "8M" becomes 8 << 20, or 8388608 bytes.
        if (!parseOptionNumber(optarg, INT64_MAX, true, value)) {
          return usage("invalid part size: '" + std::string(optarg) + "'");
        }
        options.maxPartSize = value;
        break;
      case json:
      case raw:
      case 'l':
      case 'L':
      case count:
        // "--count --count" passes, "--json --count" is a usage error, whichever comes first.
        if (!setMode(options, modeOf(c), modeGiven)) {
          return usage(
              "only one of --json, --raw, --files-with-blocks, --files-without-blocks and --count "
              "may be given");
        }
        break;
      default:
        // Reached for an unknown option or a missing value, which getopt has reported because
        // opterr is set; the text is empty so as not to say it twice.
        return usage("");
    }
  }
  // optind now points at the first argument that is not an option. A lone "-" counts as an input,
  // and after "--" so do names that begin with a dash.
  for (int i = optind; i < argc; ++i) options.inputs.emplace_back(argv[i]);
  return parsed;
}

// The defaults shown are read from ScanLimits, Options and defaultComment, so they follow a change
// made there. The part size is shifted down by 20 bits to print in M, which would round down a
// default that is not a whole number of them. Option names are plain text here and must be kept in
// step with longOptions by hand.
std::string helpText() {
  return "Usage: drimblesig-mail [OPTION]... [FILE|DIRECTORY]...\n"
         "Find the drimblesig blocks in stored mail and show their messages.\n"
         "A FILE is an mbox or a single message, either of them may be gzipped; a\n"
         "Maildir gives its messages and those of its folders, any other DIRECTORY\n"
         "every file below it. With no FILE, or when FILE is -, read standard input.\n"
         "\n"
         "Which blocks:\n"
         "  -c, --comment=TEXT         blocks start with TEXT; default is\n"
         "                             \"" +
         std::string(defaultComment) +
         "\"\n"
         "  -Q, --quoted               also search lines quoted with '>'\n"
         "      --all-blocks           also blocks that hold other characters than\n"
         "                             digits, such as prose after the comment\n"
         "\n"
         "Which mail:\n"
         "      --files-from=FILE      also read the names of the inputs from FILE, one a\n"
         "                             line (NUL-separated with -Z); - is standard input\n"
         "  -R, --dereference-recursive\n"
         "                             follow symbolic links inside directories\n"
         "      --no-folders           leave out the Maildir++ folders of a Maildir\n"
         "      --max-part-size=SIZE   search at most SIZE bytes of a part after\n"
         "                             decoding (suffix K, M or G); default is " +
         std::to_string(ScanLimits{}.maxPartSize >> 20) +
         "M\n"
         "      --max-depth=N          search parts nested at most N deep, and with -Q\n"
         "                             lines quoted at most N deep; default is " +
         std::to_string(ScanLimits{}.maxDepth) +
         "\n"
         "      --mail-timeout=SECONDS\n"
         "                             end a worker that gives no answer for SECONDS,\n"
         "                             the mail it was on an error; default is " +
         std::to_string(Options{}.mailTimeout) +
         "\n"
         "\n"
         "Output:\n"
         "      --json                 one JSON object per block (JSON Lines)\n"
         "      --raw                  the decoded bytes of the blocks alone\n"
         "  -l, --files-with-blocks    the name of each file that holds a block\n"
         "  -L, --files-without-blocks\n"
         "                             the name of each file that holds none\n"
         "      --count                each file's name and its number of blocks\n"
         "  -Z, --null                 a NUL after each file name, not a line end\n"
         "  -q, --quiet                write nothing; stop at the first block\n"
         "  -s, --no-messages          no messages about inputs that cannot be read\n"
         "                             or mail that is malformed\n"
         "      --no-progress          no progress line on a terminal\n"
         "  -j, --jobs=N               N worker processes; default: one per usable core\n"
         "  -h, --help                 display this help and exit\n"
         "  -V, --version              output version information and exit\n"
         "\n"
         "Exit status is 0 if a block was found, 1 if none, 2 if an error occurred\n"
         "(with -q, 0 once a block was found, whatever went before).\n";
}

}  // namespace dsig::mail
