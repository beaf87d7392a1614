/*
 * Turns the command line into a Parsed value, and supplies the help text that describes the same
 * options. parseOptions goes through the arguments with getopt_long, storing each value in the
 * Options inside its result, and returns early for help, version or the first usage error. Numbers
 * go through parseCount and the output modes through setMode, so that ranges and conflicts are
 * settled before an option takes effect. What is left after the options becomes the list of
 * inputs. Nothing is printed here except what getopt itself writes about a bad option.
 */
#include "mail/options.h"

#include <getopt.h>

#include <charconv>
#include <climits>
#include <string_view>
#include <vector>

#include "base/bounded.h"
#include "codec/scan.h"

namespace dsig::mail {

namespace {

// Starts above every character code, so that a long option without a letter cannot be mistaken for
// a short one in the switch.
enum LongOnly { json = 256, raw, noProgress, maxPartSize, maxDepth };

// With a null flag pointer, getopt_long returns the last field of a row, so that field must match
// a case in parseOptions. The row of zeros ends the table.
constexpr option longOptions[] = {
    {"comment", required_argument, nullptr, 'c'},
    {"files-with-blocks", no_argument, nullptr, 'l'},
    {"help", no_argument, nullptr, 'h'},
    {"jobs", required_argument, nullptr, 'j'},
    {"json", no_argument, nullptr, json},
    {"max-depth", required_argument, nullptr, maxDepth},
    {"max-part-size", required_argument, nullptr, maxPartSize},
    {"no-progress", no_argument, nullptr, noProgress},
    {"quoted", no_argument, nullptr, 'Q'},
    {"raw", no_argument, nullptr, raw},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// A whole number from 1 to most, with a binary suffix K, M or G where
// suffixes are allowed.
bool parseCount(std::string_view text, int64_t most, bool suffixes, int64_t& value) {
  int64_t number = 0;
  // Takes no leading blank or "+", and reports a number beyond int64_t as an error. A minus sign
  // is read, then refused by the check for less than 1.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc{} || end == text.data() || number < 1) return false;
  std::string_view rest(end, static_cast<std::size_t>(text.data() + text.size() - end));
  int shift = 0;
  if (suffixes && rest.size() == 1) {
    // Setting this bit folds upper case to lower, so "64M" and "64m" both give 64 << 20 =
    // 67108864.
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
  // Compared before shifting, so that the shift cannot overflow: with INT64_MAX and "G",
  // 8589934591 passes and 8589934592 is refused.
  if (number > (most >> shift)) return false;
  value = number << shift;
  return true;
}

// Starts from a fresh Parsed, so options read before the error are not handed back.
Parsed usage(std::string message) {
  Parsed parsed;
  parsed.action = Parsed::Action::usage;
  parsed.message = std::move(message);
  return parsed;
}

// The same mode may be repeated, but a second, different one fails. modeGiven is needed because
// options.mode already holds a default, which must not count as a choice.
bool setMode(Options& options, OutputMode mode, bool& modeGiven) {
  if (modeGiven && options.mode != mode) return false;
  options.mode = mode;
  modeGiven = true;
  return true;
}

}  // namespace

Parsed parseOptions(int argc, char** argv) {
  Parsed parsed;
  Options& options = parsed.options;
  options.comment = std::string(defaultComment);
  bool modeGiven = false;
  // getopt reports unknown options and missing arguments itself, under
  // the program's name.
  std::vector<char*> args(argv, argv + argc);
  std::string name = "drimblesig-mail";
  if (!args.empty()) args[0] = name.data();
  optind = 0;  // a full restart, for runs in one process
  opterr = 1;
  for (;;) {
    // getopt_long may reorder the array to move operands behind the options; it works on the copy,
    // so the caller's argv keeps its order.
    int c = getopt_long(argc, args.data(), "c:hj:lQV", longOptions, nullptr);
    if (c == -1) break;
    int64_t value = 0;
    switch (c) {
      case 'c':
        assignBounded(options.comment, optarg);
        break;
      case 'h':
        parsed.action = Parsed::Action::help;
        return parsed;
      case 'V':
        parsed.action = Parsed::Action::version;
        return parsed;
      case 'Q':
        options.quoted = true;
        break;
      case noProgress:
        options.progress = false;
        break;
      case 'j':
        // Zero is refused, so the default of one job per core is had only by leaving the option
        // out. The limit also keeps the cast to int exact.
        if (!parseCount(optarg, 1024, false, value)) {
          return usage("invalid number of jobs: '" + std::string(optarg) + "'");
        }
        options.jobs = static_cast<int>(value);
        break;
      case maxDepth:
        if (!parseCount(optarg, 1000, false, value)) {
          return usage("invalid nesting depth: '" + std::string(optarg) + "'");
        }
        options.maxDepth = static_cast<int>(value);
        break;
      case maxPartSize:
        if (!parseCount(optarg, INT64_MAX, true, value)) {
          return usage("invalid part size: '" + std::string(optarg) + "'");
        }
        options.maxPartSize = value;
        break;
      case json:
      case raw:
      case 'l': {
        OutputMode mode = c == json  ? OutputMode::json
                          : c == raw ? OutputMode::raw
                                     : OutputMode::names;
        if (!setMode(options, mode, modeGiven)) {
          return usage("only one of --json, --raw and --files-with-blocks may be given");
        }
        break;
      }
      default:
        // The message is empty because getopt has already written its own to standard error.
        return usage("");
    }
  }
  // Read from args, not argv, since only the copy has the order that optind refers to. A lone "-"
  // counts as an operand and is kept.
  for (int i = optind; i < argc; ++i) options.inputs.emplace_back(args[i]);
  return parsed;
}

}  // namespace dsig::mail

namespace dsig::mail {

std::string helpText() {
  // The comment's default is taken from the constant, but 64M and 32 are written out and must be
  // changed along with the defaults in Options.
  return "Usage: drimblesig-mail [OPTION]... [FILE|DIRECTORY]...\n"
         "Find the drimblesig blocks in stored mail and show their messages.\n"
         "A FILE is an mbox or a single message, either of them may be gzipped; a\n"
         "Maildir gives its messages, any other DIRECTORY every file below it.\n"
         "With no FILE, or when FILE is -, read standard input.\n"
         "\n"
         "  -c, --comment=TEXT         blocks start with TEXT; default is \"" +
         std::string(defaultComment) +
         "\"\n"
         "  -Q, --quoted               also search lines quoted with '>'\n"
         "      --json                 one JSON object per block (JSON Lines)\n"
         "      --raw                  the decoded bytes of the blocks alone\n"
         "  -l, --files-with-blocks    the names of the mails that hold a block\n"
         "  -j, --jobs=N               N threads; default is one per core\n"
         "      --max-part-size=SIZE   search at most SIZE bytes of a part after\n"
         "                             decoding (suffix K, M or G); default is 64M\n"
         "      --max-depth=N          search parts nested at most N deep; default is 32\n"
         "      --no-progress          no progress line on a terminal\n"
         "  -h, --help                 display this help and exit\n"
         "  -V, --version              output version information and exit\n"
         "\n"
         "Exit status is 0 if a block was found, 1 if none, 2 if an error occurred.\n";
}

}  // namespace dsig::mail
