#include "filter/cli/count.h"

#include "filter/streams/run_end.h"

namespace dsig {

namespace {

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Reads one or more digits of the base from position i; the magnitude wraps
// modulo 2^32, which is all the result keeps. saturated tells whether the
// true value exceeded 36, so that a base such as 2^32 + 16 is refused.
bool readDigits(std::string_view value, std::size_t& i, unsigned base, uint32_t& magnitude,
                bool& saturated) {
  std::size_t start = i;
  magnitude = 0;
  saturated = false;
  uint64_t exact = 0;
  for (; i < value.size() && digitValue(value[i]) < static_cast<int>(base); ++i) {
    unsigned digit = static_cast<unsigned>(digitValue(value[i]));
    magnitude = magnitude * base + digit;
    exact = exact * base + digit;
    if (exact > 36) {
      saturated = true;
      exact = 37;
    }
  }
  return i > start;
}

}  // namespace

int32_t parseCount(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t' || value[i] == '\n')) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  uint32_t magnitude = 0;
  bool saturated = false;
  bool ok;
  if (i < value.size() && value[i] == '$') {
    ++i;
    ok = readDigits(value, i, 16, magnitude, saturated);
  } else {
    ok = readDigits(value, i, 10, magnitude, saturated);
    if (ok && i < value.size() && value[i] == '#') {
      ok = !saturated && magnitude >= 2;
      ++i;
      unsigned base = magnitude;
      ok = ok && readDigits(value, i, base, magnitude, saturated);
    }
  }
  if (!ok || i != value.size()) fatalError("invalid number");
  return static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
}

}  // namespace dsig
