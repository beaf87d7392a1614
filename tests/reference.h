#pragma once

// A second, deliberately different model of the block arithmetic (32-bit
// limbs instead of bytes), written without the program's code, against which
// the encoder's digits and the decoder's bytes are checked.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

// A non-negative integer, least significant limb first.
class Number {
 public:
  static Number fromLittleEndian(std::string_view bytes) {
    Number n;
    for (std::size_t i = bytes.size(); i-- > 0;) {
      n.mulAdd(256, static_cast<unsigned char>(bytes[i]));
    }
    return n;
  }
  void mulAdd(uint32_t factor, uint32_t addend) {
    uint64_t carry = addend;
    for (uint32_t& limb : limbs_) {
      uint64_t s = uint64_t{limb} * factor + carry;
      limb = static_cast<uint32_t>(s);
      carry = s >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<uint32_t>(carry));
  }
  uint32_t divide(uint32_t divisor) {
    uint64_t rest = 0;
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      uint64_t v = (rest << 32) | limbs_[i];
      limbs_[i] = static_cast<uint32_t>(v / divisor);
      rest = v % divisor;
    }
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
    return static_cast<uint32_t>(rest);
  }
  uint32_t lowByte() const { return limbs_.empty() ? 0 : limbs_[0] & 0xff; }
  // Only called when the low byte covers the amount, so nothing is borrowed.
  void subtractFromLowByte(uint32_t amount) { limbs_[0] -= amount; }
  // Little-endian, without zero bytes at the top, at least one byte.
  std::string bytes() const {
    std::string out;
    for (uint32_t limb : limbs_) {
      for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(limb >> shift));
    }
    while (out.size() > 1 && out.back() == '\0') out.pop_back();
    if (out.empty()) out.push_back('\0');
    return out;
  }

 private:
  std::vector<uint32_t> limbs_;
};

}  // namespace reference

// The count lowest base-94 digits of a little-endian number, as characters
// "!".."~", most significant first, leading "!" included.
inline std::string referenceDigits(std::string_view littleEndian, int32_t count) {
  reference::Number n = reference::Number::fromLittleEndian(littleEndian);
  std::string digits;
  for (int32_t i = 0; i < count; ++i) digits.push_back(static_cast<char>(33 + n.divide(94)));
  std::reverse(digits.begin(), digits.end());
  return digits;
}

// The bytes that feeding these characters gives: each adds the digit
// (code - 33) as number x 94 + digit; a negative digit that exceeds the low
// byte wraps that byte instead of borrowing. Every byte up to the highest
// non-zero one, least significant first, and at least one.
inline std::string referenceBytes(std::string_view characters) {
  reference::Number n;
  for (unsigned char c : characters) {
    int digit = c - 33;
    n.mulAdd(94, 0);
    if (digit >= 0) {
      n.mulAdd(1, static_cast<uint32_t>(digit));
    } else if (n.lowByte() >= static_cast<uint32_t>(-digit)) {
      n.subtractFromLowByte(static_cast<uint32_t>(-digit));
    } else {
      n.mulAdd(1, static_cast<uint32_t>(256 + digit));
    }
  }
  return n.bytes();
}

// What an unpadded block of the message decodes to: the message without its
// zero bytes at the top, and one zero byte for nothing at all.
inline std::string withoutTrailingZeros(std::string message) {
  while (!message.empty() && message.back() == '\0') message.pop_back();
  return message.empty() ? std::string(1, '\0') : message;
}
