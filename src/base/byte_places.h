#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace dsig {

using BytePlaces = std::array<uint64_t, 2>;

// One byte a place for the sixteen bytes at p: all ones where the byte with
// the bits of set added equals value, else zero. This is the program's only
// vector code (a GNU extension), and it pays: on the sparse 200 MiB text of
// bench/run the decoder takes 1.7 times the time of `wc -l` with it and 3.1
// times with memchr searches in its place; on the CR LF copy, 2.3 and 4.0.
inline BytePlaces placesWhere(const unsigned char* p, unsigned char set, unsigned char value) {
  using Bytes = unsigned char __attribute__((vector_size(16)));
  Bytes bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  auto equal = (bytes | set) == value;
  BytePlaces places;
  std::memcpy(places.data(), &equal, sizeof places);
  return places;
}

}  // namespace dsig
