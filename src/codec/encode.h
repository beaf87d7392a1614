#pragma once

// A message into a block: the number's positions 1 to maxMessageBytes hold
// the message and its pad bytes, the digits come out most significant
// first, and the block's lines ask for them in a fixed shape.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dsig {

struct Codec;
struct DigitBuffer;

struct Layout {
  int32_t cols;
  int32_t lines;
  std::string_view comment;
};

// Gives the pad bytes, one a call.
class PadSource {
 public:
  virtual uint8_t nextPadByte() = 0;

 protected:
  ~PadSource() = default;
};

// The character of the next digit, most significant first, and one fewer
// remaining; -1 when none is left.
int nextDigit(DigitBuffer& digits, int32_t& remaining);

// Where the message goes: positions 1 to maxMessageBytes.
std::span<uint8_t> messageRoom(Codec& codec);

// Positions from to maxMessageBytes, in increasing order, get a pad byte
// each, or 0 without a pad source.
void padMessage(Codec& codec, int32_t from, PadSource* pad);

// How many digits line (from 1) of the block asks for: the first what is
// left of cols after the comment, the others cols; none when that is not
// positive.
int64_t digitsOnLine(const Layout& layout, int32_t line);

enum class Encoding { done, messageTooLong, storageRefused, digitsRunOut };

// The whole block of the message, its lines ended by line feeds, into text:
// sizes the codec for the layout, fills and pads the number and converts it.
// digitsRunOut: the layout asks for more digits than the block has (text
// then holds what came before the missing digit).
Encoding encodeBlock(Codec& codec, const Layout& layout, std::span<const uint8_t> message,
                     PadSource* pad, std::string& text);

}  // namespace dsig
