/*
 * Turns the argument vector into settings. parseOptions asks nextOption for one option at a time
 * and applies it at once, so a later option overrides an earlier one. All parsing state sits in
 * one Parser, whose index passes over arguments while non-options are moved behind the options.
 * When the options end, the index stands at the first non-option, which becomes the input name.
 */
#include "filter/cli/options.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/bounded.h"
#include "filter/cli/count.h"
#include "filter/cli/help.h"
#include "filter/procedures/run_settings.h"
#include "filter/streams/checked.h"
#include "filter/streams/run_end.h"

namespace dsig {

namespace {

struct Parser {
  int argc = 0;
  char** argv = nullptr;
  int next = 1;
  // Points into argv[next], which stays the current argument until its last letter is read.
  const char* bundle = nullptr;  // the short letters still to read
  // The non-options skipped so far are argv[firstNonOption] up to but not including
  // argv[lastNonOption]; equal values mean none.
  int firstNonOption = 1;
  int lastNonOption = 1;
  bool inOrder = false;
  std::string value;
};

// After bad, the diagnostic is already written and next has moved on, so parsing can continue.
enum class Step { end, option, bad };

// One diagnostic line: the invocation name, then the pieces.
void optionDiagnostic(std::string_view pieces) {
  writeLineChecked(standardError, std::string(invocationName).append(pieces));
}

// A lone "-" counts as a non-option, and so can be the input name.
bool isNonOption(const char* argument) { return argument[0] != '-' || argument[1] == '\0'; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return fold(x) == fold(y); });
}

// The name alone decides: an empty value, or an entry without "=", counts too.
bool posixlyCorrect(char** envp) {
  for (char** entry = envp; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (equalsIgnoringCase(text.substr(0, text.find('=')), "POSIXLY_CORRECT")) return true;
  }
  return false;
}

// Moves the non-options skipped so far behind the options that followed
// them, keeping the order within each group.
void moveNonOptions(Parser& p) {
  // For "prog a -v", first is 1, last 2 and next 3: the rotation gives "prog -v a", and the range
  // becomes 2 to 3, still holding "a".
  std::rotate(p.argv + p.firstNonOption, p.argv + p.lastNonOption, p.argv + p.next);
  p.firstNonOption += p.next - p.lastNonOption;
  p.lastNonOption = p.next;
}

void skipNonOptions(Parser& p) {
  if (p.firstNonOption != p.lastNonOption && p.lastNonOption != p.next) {
    moveNonOptions(p);
  } else if (p.lastNonOption != p.next) {
    // No non-options are held, so the range restarts empty at next, past the options just read.
    p.firstNonOption = p.next;
  }
  while (p.next < p.argc && isNonOption(p.argv[p.next])) ++p.next;
  p.lastNonOption = p.next;
}

// Everything after "--" is a non-option, even with a leading dash. For "a -- -v" the vector
// becomes "-- a -v" and the range covers "a" and "-v", so "a" is the input name.
void endOptionsAtDoubleDash(Parser& p) {
  ++p.next;
  if (p.firstNonOption != p.lastNonOption && p.lastNonOption != p.next) {
    moveNonOptions(p);
  } else if (p.firstNonOption == p.lastNonOption) {
    p.firstNonOption = p.next;
  }
  p.lastNonOption = p.argc;
  p.next = p.argc;
}

void takeValue(Parser& p, std::string_view text) { assignBounded(p.value, text); }

// The entry that the name, or the abbreviation, stands for: an exact match,
// else the first entry it abbreviates; matches counts the candidates (1 for
// an exact match).
const OptionEntry* matchLongName(std::string_view name, int& matches) {
  const OptionEntry* found = nullptr;
  matches = 0;
  for (const OptionEntry& entry : optionTable) {
    if (entry.longName == name) {
      matches = 1;
      return &entry;
    }
    // "--ma" finds max alone, while "--co" fits both comment and cols and is ambiguous. An empty
    // name, as in "--=x", fits every entry.
    if (entry.longName.starts_with(name) && matches++ == 0) found = &entry;
  }
  return found;
}

Step longOption(Parser& p, const OptionEntry*& found) {
  const char* argument = p.argv[p.next++];
  std::string_view body(argument + 2);
  std::size_t equals = body.find('=');
  int matches = 0;
  found = matchLongName(body.substr(0, equals), matches);
  if (matches == 0) {
    optionDiagnostic(": unrecognized option `--" + std::string(body) + "'");
    return Step::bad;
  }
  if (matches > 1) {
    optionDiagnostic(": option `" + std::string(argument) + "' is ambiguous");
    return Step::bad;
  }
  if (equals != std::string_view::npos) {
    if (!found->needsValue) {
      optionDiagnostic(": option `--" + std::string(found->longName) +
                       "' doesn't allow an argument");
      return Step::bad;
    }
    // The value may be empty, as in "--output=".
    takeValue(p, body.substr(equals + 1));
  } else if (found->needsValue) {
    if (p.next >= p.argc) {
      optionDiagnostic(": option `" + std::string(argument) + "' requires an argument");
      return Step::bad;
    }
    // The next argument is the value whatever it looks like, even with a leading dash.
    takeValue(p, p.argv[p.next++]);
  }
  return Step::option;
}

const OptionEntry* shortEntry(char letter) {
  for (const OptionEntry& entry : optionTable) {
    if (entry.shortLetter == letter) return &entry;
  }
  return nullptr;
}

// Moves next only when the argument is used up. In "-vo file", v leaves next in place, and o, the
// last letter, takes "file" and moves next by 2. In "-ofile" the rest of the bundle is the value,
// and next moves by 1.
Step shortOption(Parser& p, const OptionEntry*& found) {
  char letter = *p.bundle++;
  found = shortEntry(letter);  // no entry carries ':', so it is always invalid
  bool lastLetter = *p.bundle == '\0';
  if (found == nullptr || !found->needsValue) {
    if (lastLetter) ++p.next;
    if (found != nullptr) return Step::option;
    optionDiagnostic(std::string(": invalid option -- ") + letter);
    return Step::bad;
  }
  if (!lastLetter) {
    takeValue(p, p.bundle);
    ++p.next;
  } else if (p.next + 1 < p.argc) {
    takeValue(p, p.argv[p.next + 1]);
    p.next += 2;
  } else {
    ++p.next;
    p.bundle = nullptr;
    optionDiagnostic(std::string(": option requires an argument -- ") + letter);
    return Step::bad;
  }
  p.bundle = nullptr;
  return Step::option;
}

Step nextOption(Parser& p, const OptionEntry*& found) {
  p.value.clear();
  // Letters left in a bundle come first, since next still points at their argument and skipping
  // now would misplace it.
  if (p.bundle != nullptr && *p.bundle != '\0') return shortOption(p, found);
  p.bundle = nullptr;
  if (!p.inOrder) skipNonOptions(p);
  if (p.next != p.argc && std::strcmp(p.argv[p.next], "--") == 0) endOptionsAtDoubleDash(p);
  if (p.next == p.argc) {
    // Steps back to the non-options gathered at the end, so that the caller finds the first one at
    // next.
    if (p.firstNonOption != p.lastNonOption) p.next = p.firstNonOption;
    return Step::end;
  }
  // Met only when inOrder is set; otherwise skipNonOptions has already passed every non-option.
  if (isNonOption(p.argv[p.next])) return Step::end;
  if (p.argv[p.next][1] == '-') return longOption(p, found);
  p.bundle = p.argv[p.next] + 1;
  return shortOption(p, found);
}

void applyOption(const OptionEntry& entry, const std::string& value) {
  switch (entry.shortLetter) {
    case 'h':
      // Needs no break, as printHelp does not return.
      printHelp();
    case 'v':
      settings.verbose = true;
      break;
    case 'd':
      settings.decode = true;
      break;
    case 'o':
      assignBounded(settings.outputName, value);
      break;
    case 'c':
      assignBounded(settings.comment, value);
      break;
    case 's':
      assignBounded(settings.sep, separatorText);
      break;
    case 'C':
      settings.cols = parseCount(value);
      break;
    case 'L':
      settings.lines = parseCount(value);
      break;
    case 'm':
      settings.max = true;
      break;
    case 'N':
      settings.pad = false;
      break;
  }
}

}  // namespace

void parseOptions(int argc, char** argv, char** envp) {
  Parser p;
  p.argc = argc;
  p.argv = argv;
  p.inOrder = posixlyCorrect(envp);
  // With argc 0, next would start beyond it and the end test, next == argc, would not hold.
  if (argc < 1) return;
  const OptionEntry* entry = nullptr;
  for (Step step; (step = nextOption(p, entry)) != Step::end;) {
    // A bad option is passed over and the run goes on.
    if (step == Step::option) applyOption(*entry, p.value);
  }
  // Only the first non-option is used; without one, inputName keeps its initial value.
  if (p.next < argc) assignBounded(settings.inputName, argv[p.next]);
}

}  // namespace dsig
