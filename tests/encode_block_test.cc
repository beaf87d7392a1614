// The core's encoder of a block, as the web page calls it: each outcome of
// encodeBlock, with the block that it writes, against the program's block
// of the same message. The rows run in turn on one codec, as a caller that
// encodes one block after another: what a refusal leaves is gone with the
// next block.

#include "codec/encode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/scan.h"
#include "memory_run.h"

namespace {

using dsig::Encoding;

// The program's block of the message without padding.
std::string programBlock(const dsig::Layout& layout, const std::string& message) {
  support::RunResult run =
      support::runInMemory({"drimblesig", "-N", "-C", std::to_string(layout.cols), "-L",
                            std::to_string(layout.lines), "-c", std::string(layout.comment)},
                           message, -1);
  dsig::setStandardHandles(0, 1, 2);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

struct Row {
  const char* name;
  dsig::Layout layout;
  std::string message;
  int64_t allocationLimit;
  Encoding encoding;
  int64_t refusedSize;
  std::string text;  // for a block that is done, the program's
};

TEST(EncodeBlock, EachOutcomeOnOneCodec) {
  const dsig::Layout standard{72, 4, dsig::defaultComment};
  // 100 digits of 81 bytes: a limit between the two refuses the digits.
  const dsig::Layout line{100, 1, ""};
  // A comment longer than the first line: 5 digits, and the second line
  // asks for 10.
  const dsig::Layout overlong{10, 2, "0123456789abcde"};
  const std::vector<Row> rows = {
      {"a message", standard, "Hi\n", -1, Encoding::done, 0, programBlock(standard, "Hi\n")},
      {"one byte past the capacity", standard, std::string(223, 'm'), -1, Encoding::messageTooLong,
       0, ""},
      {"far past it", standard, std::string(400, 'm'), -1, Encoding::messageTooLong, 0, ""},
      {"the whole capacity", standard, std::string(222, 'm'), -1, Encoding::done, 0,
       programBlock(standard, std::string(222, 'm'))},
      {"the number's storage refused", line, "x", 80, Encoding::storageRefused, 81, ""},
      {"the digits' storage refused", line, "x", 90, Encoding::storageRefused, 100, ""},
      {"a message after a refusal", standard, "Hi\n", -1, Encoding::done, 0,
       programBlock(standard, "Hi\n")},
      {"a layout that asks for more digits", overlong, "", -1, Encoding::digitsRunOut, 0,
       "0123456789abcde\n!!!!!"},
  };
  dsig::Codec codec;
  for (const Row& row : rows) {
    codec.allocationLimit = row.allocationLimit;
    std::string text = "what was there";
    const auto* bytes = reinterpret_cast<const uint8_t*>(row.message.data());
    EXPECT_EQ(dsig::encodeBlock(codec, row.layout, {bytes, row.message.size()}, nullptr, text),
              row.encoding)
        << row.name;
    EXPECT_EQ(codec.refusedSize, row.refusedSize) << row.name;
    EXPECT_EQ(text, row.text) << row.name;
  }
}

}  // namespace
