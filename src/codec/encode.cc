/*
 * Turns a message into one block's text: the layout sizes the codec, message and pad bytes fill
 * the number, and its digits come out highest position first. The steps share the codec's buffers,
 * so padding must finish before toDigits, which leaves the number zero. A failure stops the work
 * at that step.
 */
#include "codec/encode.h"

#include <algorithm>
#include <cstring>

#include "codec/arithmetic.h"
#include "codec/block_size.h"
#include "codec/codec.h"
#include "codec/number.h"

namespace dsig {

int nextDigit(DigitBuffer& digits, int32_t& remaining) {
  if (remaining <= 0) return -1;
  // Digit 0 becomes '!' (33) and 93 becomes '~' (126).
  return digits.at(remaining--) + 33;
}

std::span<uint8_t> messageRoom(Codec& codec) {
  if (codec.maxMessageBytes <= 0) return {};
  return {codec.number.storage.get(), static_cast<std::size_t>(codec.maxMessageBytes)};
}

void padMessage(Codec& codec, int32_t from, PadSource* pad) {
  for (int32_t i = from; i <= codec.maxMessageBytes; ++i) {
    codec.number.at(i) = pad != nullptr ? pad->nextPadByte() : 0;
  }
}

int64_t digitsOnLine(const Layout& layout, int32_t line) {
  int64_t cols = layout.cols;
  int64_t count = line == 1 ? cols - static_cast<int64_t>(layout.comment.size()) : cols;
  return std::max<int64_t>(count, 0);
}

namespace {

bool appendDigits(Codec& codec, int64_t count, int32_t& remaining, std::string& text) {
  for (; count > 0; --count) {
    int digit = nextDigit(codec.digitBuffer, remaining);
    if (digit < 0) return false;
    text.push_back(static_cast<char>(digit));
  }
  return true;
}

}  // namespace

Encoding encodeBlock(Codec& codec, const Layout& layout, std::span<const uint8_t> message,
                     PadSource* pad, std::string& text) {
  text.clear();
  sizeBlock(codec, layout.lines, layout.cols, layout.comment.size());
  if (!createBuffers(codec)) return Encoding::storageRefused;
  std::span<uint8_t> room = messageRoom(codec);
  // Must precede the copy, which has no bound of its own.
  if (message.size() > room.size()) return Encoding::messageTooLong;
  if (!message.empty()) std::memcpy(room.data(), message.data(), message.size());
  padMessage(codec, static_cast<int32_t>(message.size()) + 1, pad);
  if (!toDigits(codec)) return Encoding::storageRefused;
  int32_t remaining = codec.digitBuffer.size;
  text.append(layout.comment);
  for (int32_t line = 1; line == 1 || line <= layout.lines; ++line) {
    if (!appendDigits(codec, digitsOnLine(layout, line), remaining, text)) {
      return Encoding::digitsRunOut;
    }
    text.push_back('\n');
  }
  return Encoding::done;
}

}  // namespace dsig
