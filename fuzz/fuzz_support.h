#pragma once

// Runs whole program runs inside the fuzzing process (memory_run.h), and
// takes the fuzz input apart.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "memory_run.h"

namespace fuzzsupport {

// Big enough for every layout a fuzz input can ask for, small enough that a
// huge one ends with failure 853 instead of exhausting the machine.
constexpr int64_t allocationLimit = 64 << 20;

[[noreturn]] inline void failCheck(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz check failed: %s\n%.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// Bytes as escaped text, for the report of a failed check.
inline std::string escaped(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127 && c != '\\') {
      text.push_back(static_cast<char>(c));
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      text += code;
    }
  }
  return text;
}

using support::MemoryFile;
using support::RunResult;
using support::StandardFiles;
using support::standardFiles;

inline RunResult runInProcess(const std::vector<std::string>& args, std::string_view input,
                              const std::vector<std::string>& env = {},
                              const dsig::CodecChoice& choice = {}) {
  return support::runInMemory(args, input, allocationLimit, env, choice);
}

// Takes the fuzz input apart from the front.
class InputReader {
 public:
  InputReader(const uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  uint8_t byte() {
    if (rest_.empty()) return 0;
    auto value = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }

  std::string_view bytes(std::size_t count) {
    std::string_view taken = rest_.substr(0, count);
    rest_.remove_prefix(taken.size());
    return taken;
  }

  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

}  // namespace fuzzsupport
