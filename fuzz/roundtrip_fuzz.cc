// Encode, then decode, in-process, over arbitrary messages and small
// layouts. Input: a flag byte (no padding, separator, verbose, own comment,
// message and output by name), the comment's length and bytes, extra
// columns beyond the comment, the line count, then the message.
// The decoded bytes must be the message followed by its padding up to the
// last non-zero byte; without padding the message without its trailing zero
// bytes; an empty or all-zero message gives one zero byte. GMP's arithmetic
// and the byte-wise one must agree on every byte: of the block without
// padding, of the decoded run, and of the digits of the padded number; and
// the codec's own block of a message without padding must be the program's.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/arithmetic.h"
#include "codec/block_size.h"
#include "codec/codec.h"
#include "codec/encode.h"
#include "codec/scan.h"
#include "fuzz_support.h"
#include "reference_decoder.h"
#include "support.h"

namespace {

using fuzzsupport::failCheck;

struct Layout {
  bool pad;
  bool sep;
  bool verbose;
  bool ownComment;
  bool namedInput;
  bool namedOutput;
  std::string comment;
  int cols;
  int lines;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Any byte but NUL (an argument cannot hold it) and line ends; the first
// character is neither trimmed away nor the start of the separator, and the
// last is not trimmed away when no digit follows it on the first line.
std::string makeComment(std::string_view raw, bool digitsFollow) {
  std::string comment;
  for (char c : raw) comment.push_back(c == '\0' || c == '\r' || c == '\n' ? 'x' : c);
  if (!comment.empty() && (isBlank(comment.front()) || comment.front() == '-')) comment[0] = 'x';
  if (!comment.empty() && !digitsFollow && isBlank(comment.back())) comment.back() = 'x';
  return comment;
}

Layout readLayout(fuzzsupport::InputReader& input) {
  Layout layout{};
  uint8_t flags = input.byte();
  layout.pad = (flags & 1) == 0;
  layout.sep = (flags & 2) != 0;
  layout.verbose = (flags & 4) != 0;
  layout.ownComment = (flags & 8) != 0;
  layout.namedInput = (flags & 16) != 0;
  layout.namedOutput = (flags & 32) != 0;
  std::string_view raw = input.bytes(input.byte() % 21);
  int extraCols = input.byte() % 48;
  layout.lines = 1 + input.byte() % 6;
  layout.comment =
      layout.ownComment ? makeComment(raw, extraCols > 0) : std::string(dsig::defaultComment);
  if (!layout.ownComment && extraCols == 0) extraCols = 1;  // the default ends in a blank
  layout.cols = static_cast<int>(layout.comment.size()) + extraCols;
  return layout;
}

int capacity(const Layout& layout) {
  int digits = layout.lines * layout.cols - static_cast<int>(layout.comment.size());
  return static_cast<int>(support::capacityOf(digits));
}

std::vector<std::string> commonArgs(const Layout& layout) {
  std::vector<std::string> args{"drimblesig"};
  if (layout.verbose) args.push_back("--verbose");
  if (layout.ownComment) args.insert(args.end(), {"--comment", layout.comment});
  if (layout.namedOutput)
    args.insert(args.end(), {"--output", fuzzsupport::standardFiles().out.path()});
  if (layout.namedInput) args.push_back(fuzzsupport::standardFiles().in.path());
  return args;
}

void checkBlock(const Layout& layout, const std::string& block) {
  std::string_view rest = block;
  if (layout.sep) {
    if (rest.substr(0, 4) != "-- \n") failCheck("the separator line is missing", block);
    rest.remove_prefix(4);
  }
  if (rest.substr(0, layout.comment.size()) != layout.comment)
    failCheck("the block does not begin with the comment", block);
  rest.remove_prefix(layout.comment.size());
  std::size_t firstDigits = static_cast<std::size_t>(layout.cols) - layout.comment.size();
  for (int line = 1; line <= layout.lines; ++line) {
    std::size_t count = line == 1 ? firstDigits : static_cast<std::size_t>(layout.cols);
    for (std::size_t i = 0; i < count; ++i)
      if (i >= rest.size() || rest[i] < '!' || rest[i] > '~') failCheck("not a digit", block);
    if (rest.size() <= count || rest[count] != '\n')
      failCheck("a line has the wrong length", block);
    rest.remove_prefix(count + 1);
  }
  if (!rest.empty()) failCheck("text after the last line", block);
}

std::string withoutTrailingZeros(std::string_view bytes) {
  std::size_t end = bytes.find_last_not_of('\0');
  return end == std::string_view::npos ? std::string(1, '\0')
                                       : std::string(bytes.substr(0, end + 1));
}

// With random padding the pad bytes are unknown: the message must come back
// whole followed by at most the capacity, ending in a non-zero byte, unless
// the padding was all zero.
bool matchesMessage(const Layout& layout, std::string_view decoded, std::string_view message,
                    int maxBytes) {
  if (!layout.pad || decoded.size() < message.size())
    return decoded == withoutTrailingZeros(message);
  if (decoded.substr(0, message.size()) != message) return false;
  if (decoded.size() > static_cast<std::size_t>(maxBytes < 1 ? 1 : maxBytes)) return false;
  return decoded.back() != '\0' || decoded == std::string_view("\0", 1);
}

fuzzsupport::RunResult runOn(dsig::Arithmetic arithmetic, const std::vector<std::string>& args,
                             std::string_view input) {
  return fuzzsupport::runInProcess(args, input, {}, {arithmetic});
}

void expectSameOnBoth(const std::vector<std::string>& args, std::string_view input,
                      const char* what) {
  fuzzsupport::RunResult byteWise = runOn(dsig::Arithmetic::byteWise, args, input);
  fuzzsupport::RunResult gmp = runOn(dsig::Arithmetic::gmp, args, input);
  if (!(gmp == byteWise)) failCheck(what, gmp.err + byteWise.err);
}

// The digits and what is left of the number after toDigits on one path.
std::string digitsOn(dsig::Arithmetic arithmetic, const Layout& layout, const std::string& bytes) {
  dsig::Codec codec;
  codec.arithmetic = arithmetic;
  dsig::sizeBlock(codec, layout.lines, layout.cols, layout.comment.size());
  if (!dsig::createBuffers(codec)) failCheck("the codec's buffers were refused");
  std::copy(bytes.begin(), bytes.end(), codec.number.storage.get());
  if (!dsig::toDigits(codec)) failCheck("the codec's second buffer was refused");
  const uint8_t* digits = codec.digitBuffer.digits.get();
  const uint8_t* left = codec.number.storage.get();
  return std::string(digits, digits + codec.digitBuffer.size) +
         std::string(left, left + codec.number.size);
}

// The message with padding made from its own length, as the encoder stores it.
void checkConversions(const Layout& layout, std::string_view message) {
  std::string bytes(message);
  int32_t maxBytes = dsig::computeMaxMessageBytes(
      dsig::computeTotalDigits(layout.lines, layout.cols, layout.comment.size()));
  for (int32_t i = static_cast<int32_t>(bytes.size()); i < maxBytes; ++i)
    bytes.push_back(layout.pad ? static_cast<char>(i * 167 + message.size()) : '\0');
  if (digitsOn(dsig::Arithmetic::gmp, layout, bytes) !=
      digitsOn(dsig::Arithmetic::byteWise, layout, bytes))
    failCheck("toDigits on GMP differs from byte-wise", fuzzsupport::escaped(bytes));
}

// The block that the codec makes of the message without padding, after the
// separator line the program writes first.
void checkCodecBlock(const Layout& layout, std::string_view message, const std::string& block) {
  dsig::Codec codec;
  std::string text;
  const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
  dsig::Encoding result = dsig::encodeBlock(codec, {layout.cols, layout.lines, layout.comment},
                                            {bytes, message.size()}, nullptr, text);
  if (result != dsig::Encoding::done) failCheck("the codec did not encode the message");
  if ((layout.sep ? "-- \n" + text : text) != block)
    failCheck("the codec's block differs from the program's", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzsupport::InputReader input(data, size);
  Layout layout = readLayout(input);
  std::string_view message = input.rest();
  int maxBytes = capacity(layout);

  std::vector<std::string> encodeArgs = commonArgs(layout);
  encodeArgs.insert(encodeArgs.end(), {"--cols", std::to_string(layout.cols), "--lines",
                                       std::to_string(layout.lines)});
  if (!layout.pad) encodeArgs.push_back("--nopad");
  if (layout.sep) encodeArgs.push_back("--sep");
  fuzzsupport::RunResult encoded = fuzzsupport::runInProcess(encodeArgs, message);
  if (message.size() > static_cast<std::size_t>(maxBytes)) {
    std::string_view tail = "drimblesig: message too long\n";
    if (encoded.status != 1 || !encoded.out.empty() || !encoded.err.ends_with(tail))
      failCheck("a message beyond the capacity was not refused", encoded.err);
    dsig::Codec codec;
    std::string text;
    const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
    if (dsig::encodeBlock(codec, {layout.cols, layout.lines, layout.comment},
                          {bytes, message.size()}, nullptr, text) != dsig::Encoding::messageTooLong)
      failCheck("the codec took a message beyond the capacity");
    return 0;
  }
  if (encoded.status != 0) failCheck("encoding failed", encoded.err);
  checkBlock(layout, encoded.out);
  if (!layout.pad) {
    expectSameOnBoth(encodeArgs, message, "the block on GMP differs from byte-wise");
    checkCodecBlock(layout, message, encoded.out);
  }
  checkConversions(layout, message);

  std::vector<std::string> decodeArgs = commonArgs(layout);
  decodeArgs.insert(decodeArgs.begin() + 1, "--decode");
  fuzzsupport::RunResult decoded = fuzzsupport::runInProcess(decodeArgs, encoded.out);
  if (decoded.status != 0) failCheck("decoding failed", decoded.err);
  std::string reference = fuzzsupport::referenceDecode(encoded.out, layout.comment).bytes;
  if (decoded.out != reference) failCheck("decoded bytes differ from the reference decoder");
  expectSameOnBoth(decodeArgs, encoded.out, "the decoded run on GMP differs from byte-wise");
  if (layout.comment.empty() ? !decoded.out.empty()
                             : !matchesMessage(layout, decoded.out, message, maxBytes))
    failCheck("the round trip lost or changed bytes", encoded.out);
  return 0;
}
