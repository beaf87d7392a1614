// The decoder over hostile text, through the built program: long lines, NUL
// bytes, invalid UTF-8, no line end, blocks of thousands of lines and of a
// megabyte. Every run ends normally, and the decoded bytes are checked
// wherever they are known.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "reference.h"
#include "support.h"

namespace {

using namespace std::string_literals;

const std::string comment = "http://tulk.sig ";

ChildResult decode(const std::string& text, std::vector<std::string> args = {}) {
  args.insert(args.begin(), "--decode");
  return runProgram(args, text);
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Deterministic bytes that end in a non-zero one, so that none is lost.
std::string pseudoRandomMessage(std::size_t length) {
  std::string bytes;
  uint32_t state = 12345;
  for (std::size_t i = 0; i < length; ++i) {
    state = state * 1103515245u + 12345u;
    bytes.push_back(static_cast<char>(state >> 24));
  }
  bytes.back() = 'z';
  return bytes;
}

struct HostileCase {
  std::string name;
  std::string input;
  std::string decoded;
};

TEST(HostileInput, DecodesWithoutCrashing) {
  const std::string message = "hostile input survives\x01"s;
  const std::string block = encodeUnpadded(message);
  const std::string crlfBlock = replaceAll(block, "\n", "\r\n");
  const HostileCase cases[] = {
      {"lines of 100 kB around a block",
       std::string(100000, 'x') + "\n" + block + std::string(100000, 'y') + "\n", message},
      {"NUL bytes around a block",
       "a\0b\0\0c\n"s + std::string(300, '\0') + "\n" + block + "\0\0\n"s, message},
      {"invalid UTF-8 around a block",
       "\xC3\x28 \xA0\xA1 \xF0\x28\x8C\xBC \xFF\xFE\xFD\n" + block + "\xED\xA0\x80\xC0\xAF\n",
       message},
      {"a block without its last line end", block.substr(0, block.size() - 1), message},
      {"a mail with CR LF line ends", "Hi,\r\n\r\n-- \r\n" + crlfBlock + "bye\r\n", message},
      {"a megabyte without any line end", std::string(1 << 20, 'a'), ""},
      {"a comment and a megabyte of zero digits without a line end",
       comment + std::string(1 << 20, '!'), "\0"s},
      // Codes outside the digits count all the same: NUL is -33, which wraps
      // the lowest byte; 255 is 222; the UTF-8 lead byte 0xC3 is 162.
      {"a NUL digit", comment + "\0\n"s, "\xDF"},
      {"a digit of code 255", comment + "\xFF\n", "\xDE"},
      {"a lone UTF-8 lead byte as digit", comment + "\xC3\n", "\xA2"},
      {"NUL bytes only", std::string(70000, '\0'), ""},
  };
  for (const HostileCase& c : cases) {
    ChildResult result = decode(c.input);
    EXPECT_EQ(result.signal, 0) << c.name;
    EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
    EXPECT_EQ(result.err, "") << c.name;
    EXPECT_EQ(result.out, c.decoded) << c.name;
  }
}

// A block whose lines are 100 kB long is read from the first 2048 characters
// of each line: it decodes exactly like the block cut to those characters.
TEST(HostileInput, BlockOfLongLinesDecodesFromTheirFirstCharacters) {
  std::string digits;
  for (int i = 0; i < 100000; ++i) digits.push_back(static_cast<char>('!' + (i * 7919) % 94));
  const std::string first = comment + digits.substr(0, 100000 - comment.size());
  std::string longBlock = first + "\n";
  std::string cutBlock = first.substr(0, 2048) + "\n";
  for (int line = 1; line < 4; ++line) {
    std::string text = digits.substr(static_cast<std::size_t>(line) * 11) + digits.substr(0, 11);
    longBlock += text + "\n";
    cutBlock += text.substr(0, 2048) + "\n";
  }
  ChildResult longResult = decode(longBlock + "end\n");
  ChildResult cutResult = decode(cutBlock + "end\n");
  EXPECT_EQ(longResult.status, 0) << longResult.err;
  EXPECT_GT(longResult.out.size(), 4 * 2048 * 8 / 10);
  EXPECT_EQ(longResult.out, cutResult.out);
}

// A block of 5000 lines of two columns carries an 8000-byte message.
TEST(HostileInput, BlockOfThousandsOfLines) {
  const std::vector<std::string> layout{"--comment", "Z", "--cols", "2", "--lines", "5000"};
  const std::string message = pseudoRandomMessage(8000);
  const std::string block = encodeUnpadded(message, layout);
  EXPECT_EQ(block.size(), 5000u * 3);
  ChildResult result = decode("before\n" + block + "after\n", {"--comment", "Z"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, message);
}

// An attachment of lines as long as a line that starts a block is all one
// block: its number is built at once, not digit by digit.
TEST(HostileInput, AttachmentAfterALineThatStartsABlock) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  uint32_t state = 7;
  auto base64Line = [&] {
    std::string line;
    for (int i = 0; i < 72; ++i) {
      state = state * 1103515245u + 12345u;
      line += alphabet[state >> 26];
    }
    return line;
  };
  std::string first = comment + base64Line().substr(comment.size());
  std::string text = first + "\n";
  std::string digits = first.substr(comment.size());
  for (int i = 0; i < 500; ++i) {
    std::string line = base64Line();
    text += line + "\n";
    digits += line;
  }
  ChildResult result = decode(text + "--\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, referenceBytes(digits));
}

// A mail that is one block of a megabyte in lines of 2048 characters.
TEST(HostileInput, BlockOfAMegabyteRoundTrips) {
  if (!DRIMBLESIG_GMP) GTEST_SKIP() << "built without GMP, where this block takes many minutes";
  const std::vector<std::string> layout{"--cols", "2048", "--lines", "512"};
  const std::string message =
      pseudoRandomMessage(static_cast<std::size_t>(support::capacityOf(2048 * 512 - 16)));
  const std::string block = encodeUnpadded(message, layout);
  EXPECT_EQ(block.size(), 2049u * 512);
  ChildResult result = decode("Subject: one block\n\n" + block);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, message);
}

// Many small blocks one after another in a long mail, each found on its own.
TEST(HostileInput, ThousandsOfBlocksInOneText) {
  const std::string block = encodeUnpadded("m");
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "-- \n" + block + "some prose in between\n";
  ChildResult result = decode(text);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, std::string(3000, 'm'));
}

}  // namespace
