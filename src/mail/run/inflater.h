#pragma once

// One gzip member inflated at a time. Two inflaters stand behind this:
// zlib's, and ISA-L's, several times faster on the machines it is written
// for; the build takes ISA-L's where it finds the library. Both give the
// same bytes and see the same faults.

#include <algorithm>
#include <cstddef>
#include <limits>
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

// One step of zlib's or ISA-L's inflate, whose streams name their fields
// alike but count in types of their own, which may be narrower than
// size_t: lends the stream as much of in and of the room as its counts
// hold, runs step, moves out and room on by what it wrote, and gives
// step's result. The stream's next_in tells how far it read.
template <typename Stream, typename Step>
auto inflateStep(Stream& stream, std::string_view in, char*& out, std::size_t& room, Step step) {
  using Count = decltype(stream.avail_in);
  constexpr auto most = static_cast<std::size_t>(std::numeric_limits<Count>::max());
  std::size_t space = std::min(room, most);
  stream.next_in = reinterpret_cast<decltype(stream.next_in)>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<Count>(std::min(in.size(), most));
  stream.next_out = reinterpret_cast<decltype(stream.next_out)>(out);
  stream.avail_out = static_cast<Count>(space);
  auto result = step();
  out += space - stream.avail_out;
  room -= space - stream.avail_out;
  return result;
}

using InflaterMaker = std::unique_ptr<Inflater> (*)();

std::unique_ptr<Inflater> zlibInflater();
// Null where the build has no ISA-L.
std::unique_ptr<Inflater> isalInflater();
// The build's choice.
std::unique_ptr<Inflater> fastestInflater();

}  // namespace dsig::mail
