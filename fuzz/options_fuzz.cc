// The option parser and the number syntax over arbitrary argument vectors.
// The first byte chooses the environment (POSIXLY_CORRECT in two spellings,
// or an empty argument vector); the rest, split on NUL bytes, is the vector.
// parseCount is checked against a reference reading of the number syntax;
// parseOptions must end with status 0 or 1 or return with settings that keep
// their bounds and an argument vector that is only reordered.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bounded.h"
#include "filter/cli/count.h"
#include "filter/cli/driver.h"
#include "filter/cli/options.h"
#include "filter/procedures/run_settings.h"
#include "filter/streams/run_end.h"
#include "fuzz_support.h"

namespace {

using fuzzsupport::failCheck;

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Reads digits of the base from position i on; none at all is a failure.
std::optional<uint32_t> digitsIn(std::string_view value, std::size_t& i, unsigned base) {
  std::size_t first = i;
  uint32_t magnitude = 0;  // modulo 2^32, as the result is
  while (i < value.size() && static_cast<unsigned>(digitValue(value[i])) < base)
    magnitude = magnitude * base + static_cast<uint32_t>(digitValue(value[i++]));
  if (i == first) return std::nullopt;
  return magnitude;
}

std::optional<int32_t> referenceCount(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t' || value[i] == '\n')) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  std::optional<uint32_t> magnitude;
  if (i < value.size() && value[i] == '$') {
    ++i;
    magnitude = digitsIn(value, i, 16);
  } else {
    std::size_t first = i;
    magnitude = digitsIn(value, i, 10);
    if (magnitude && i < value.size() && value[i] == '#') {
      // The base is the decimal number itself, not its value modulo 2^32.
      std::string_view decimal = value.substr(first, i - first);
      decimal.remove_prefix(std::min(decimal.find_first_not_of('0'), decimal.size()));
      if (decimal.size() > 2 || *magnitude < 2 || *magnitude > 36) return std::nullopt;
      ++i;
      magnitude = digitsIn(value, i, *magnitude);
    }
  }
  if (!magnitude || i != value.size()) return std::nullopt;
  return static_cast<int32_t>(negative ? 0u - *magnitude : *magnitude);
}

std::optional<int32_t> libraryCount(std::string_view value) {
  dsig::resetProgramState();
  try {
    return dsig::parseCount(value);
  } catch (const dsig::RunEnd& end) {
    if (end.status != 1) failCheck("parseCount ended with a status other than 1");
    return std::nullopt;
  }
}

std::vector<std::string> splitOnNul(std::string_view bytes) {
  std::vector<std::string> parts;
  for (;;) {
    std::size_t end = bytes.find('\0');
    parts.emplace_back(bytes.substr(0, end));
    if (end == std::string_view::npos) return parts;
    bytes.remove_prefix(end + 1);
  }
}

void checkSettings() {
  const dsig::Settings& s = dsig::settings;
  for (const std::string* text : {&s.inputName, &s.outputName, &s.sep, &s.comment})
    if (text->size() > dsig::boundedCapacity) failCheck("a text setting exceeds its bound");
  if (!s.sep.empty() && s.sep != dsig::separatorText) failCheck("sep holds another text");
}

void checkOptions(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  fuzzsupport::StandardFiles& files = fuzzsupport::standardFiles();
  files.out.fill({});
  files.err.fill({});
  dsig::resetProgramState();
  dsig::initSettings();
  dsig::invocationName = args.empty() ? std::string_view() : std::string_view(args.front());
  support::CArray argv(args);
  support::CArray envp(env);
  std::vector<char*> before(argv.data(), argv.data() + argv.size());
  try {
    dsig::parseOptions(argv.size(), argv.data(), envp.data());
  } catch (const dsig::RunEnd& end) {
    if (end.status != 0 && end.status != 1)
      failCheck("parseOptions ended with a status other than 0 or 1", files.err.contents());
    return;
  }
  checkSettings();
  std::vector<char*> after(argv.data(), argv.data() + argv.size());
  if (!before.empty() && before.front() != after.front()) failCheck("argv[0] moved");
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  if (before != after) failCheck("the argument vector was changed, not reordered");
}

}  // namespace

// parseCount reports on standard error before checkOptions first needs the
// memory files.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::standardFiles();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzsupport::InputReader input(data, size);
  uint8_t flags = input.byte();
  std::vector<std::string> env{"HOME=/"};
  if ((flags & 1) != 0) env.push_back((flags & 2) != 0 ? "posixly_Correct=" : "POSIXLY_CORRECT=1");
  std::vector<std::string> args = splitOnNul(input.rest());
  if ((flags & 4) != 0) args.clear();

  for (const std::string& arg : args) {
    std::optional<int32_t> expected = referenceCount(arg);
    std::optional<int32_t> actual = libraryCount(arg);
    if (expected != actual) failCheck("parseCount differs from the number syntax", arg);
  }
  checkOptions(args, env);
  return 0;
}
