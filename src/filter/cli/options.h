#pragma once

#include <string_view>

namespace dsig {

struct OptionEntry {
  std::string_view longName;
  bool needsValue;
  char shortLetter;
};

inline constexpr OptionEntry optionTable[] = {
    {"help", false, 'h'},   {"verbose", false, 'v'}, {"decode", false, 'd'}, {"output", true, 'o'},
    {"comment", true, 'c'}, {"sep", false, 's'},     {"cols", true, 'C'},    {"lines", true, 'L'},
    {"max", false, 'm'},    {"nopad", false, 'N'},
};

// Reads the argument vector (reordering argv[1..] in place), applies every
// option to settings as it is met and finally sets inputName. envp is the
// environment (null-terminated), consulted only for POSIXLY_CORRECT.
void parseOptions(int argc, char** argv, char** envp);

}  // namespace dsig
