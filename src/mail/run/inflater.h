#pragma once

// One gzip member inflated at a time. Two inflaters stand behind this:
// zlib's, and ISA-L's, several times faster on the machines it is written
// for; the build takes ISA-L's where it finds the library. Both give the
// same bytes and see the same faults.

#include <cstddef>
#include <memory>
#include <string_view>

namespace dsig::mail {

class Inflater {
 public:
  enum class Step { going, memberEnded, corrupt };

  virtual ~Inflater() = default;
  // Makes ready for a new member, its header first.
  virtual void restart() = 0;
  // Inflates what it can of in into out, moving both on. going: it wants
  // more input or more room; memberEnded: the member's trailer was read and
  // matched; corrupt: the member cannot be inflated on. Where a member
  // ends, in may move back by up to inflateLookBehind bytes, over what was
  // given before: the caller keeps them, as they were, before in.
  virtual Step inflate(std::string_view& in, char*& out, std::size_t& room) = 0;
};

// How many bytes before the input an inflater may give back: ISA-L reads
// ahead a word at a time.
inline constexpr std::size_t inflateLookBehind = 16;

using InflaterMaker = std::unique_ptr<Inflater> (*)();

std::unique_ptr<Inflater> zlibInflater();
// Null where the build has no ISA-L.
std::unique_ptr<Inflater> isalInflater();
// The build's choice.
std::unique_ptr<Inflater> fastestInflater();

}  // namespace dsig::mail
