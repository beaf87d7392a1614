#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dsig::mail {

enum class OutputMode { lines, json, raw, names };

struct Options {
  std::string comment;
  OutputMode mode = OutputMode::lines;
  bool quoted = false;
  bool progress = true;
  int jobs = 0;  // 0: one per core
  int64_t maxPartSize = int64_t{64} << 20;
  int maxDepth = 32;
  std::vector<std::string> inputs;  // none: standard input
};

// What the command line asks for: a run, or help or the version to print,
// or a usage error (its text in message).
struct Parsed {
  enum class Action { run, help, version, usage } action = Action::run;
  Options options;
  std::string message;
};

Parsed parseOptions(int argc, char** argv);

// The help text.
std::string helpText();

}  // namespace dsig::mail
