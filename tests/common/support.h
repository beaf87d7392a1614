#pragma once

// Helpers shared by the test suite and the fuzz targets; free of GoogleTest,
// which the fuzz targets do not link.

#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "extended.h"

namespace support {

// The capacity of a block of this many digits as the program computes it:
// log2(94) / 8 bytes a digit in extended precision, truncated toward zero;
// in long double where that is extended precision, in integers elsewhere.
inline int64_t capacityOf(int64_t digits) {
  if constexpr (LDBL_MANT_DIG != 64) return extendedCapacityOf(digits);
  long double bitsPerDigit =
      static_cast<long double>(std::log(94.0)) / static_cast<long double>(std::log(2.0));
  return static_cast<int64_t>(bitsPerDigit * static_cast<long double>(digits) * 0.125L);
}

// Every byte of the file behind fd, read from its start without moving its
// offset; false when a read fails.
inline bool readWhole(int fd, std::string& bytes) {
  bytes.clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// Mutable copies of the strings, terminated by a null pointer, as the
// program reorders its argument vector in place.
class CArray {
 public:
  explicit CArray(const std::vector<std::string>& strings) : copies_(strings) {
    for (std::string& s : copies_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  CArray(const CArray&) = delete;
  CArray& operator=(const CArray&) = delete;
  char** data() { return pointers_.data(); }
  int size() const { return static_cast<int>(copies_.size()); }

 private:
  std::vector<std::string> copies_;
  std::vector<char*> pointers_;
};

inline std::string randomBytes(std::mt19937& generator, std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(generator() & 0xffu);
  return bytes;
}

}  // namespace support
