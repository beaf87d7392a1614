#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// Prose that holds the marker word now and then, so that the decoder must
// look closely at lines that still start no block.
std::string proseLine(std::mt19937& random) {
  static const char* const words[] = {"mail", "the", "Tulk", "of", "tulk-ish", "reply", "x"};
  std::string line;
  std::size_t length = 40 + random() % 39;
  while (line.size() < length) line += std::string(words[random() % 7]) + " ";
  if (random() % 3 == 0) line.insert(random() % line.size(), 1, '\r');
  return line;
}

// Puts a carriage return at random places of a block, or at its line ends:
// text input drops every one of them.
std::string withCarriageReturns(const std::string& block, std::mt19937& random) {
  std::string out;
  for (char c : block) {
    if (c == '\n' && random() % 2 == 0) out += '\r';
    if (random() % 40 == 0) out += '\r';
    out += c;
  }
  return out;
}

// Blocks that stand at every kind of offset in a mail of a few MB, across
// the boundaries of the reader's buffer, with carriage returns in and around
// them, all come back in order.
TEST(MailboxScan, FindsEveryBlockWhereverItStands) {
  std::mt19937 random(20261222);
  std::vector<std::string> messages;
  std::vector<std::string> blocks;
  for (int i = 0; i < 12; ++i) {
    messages.push_back("message " + std::to_string(i) + " " + std::string(i * 17 % 200, 'q'));
    blocks.push_back(encodeUnpadded(messages.back()));
  }
  std::string mail;
  std::string expected;
  for (std::size_t round = 0; round < 40; ++round) {
    std::size_t prose = random() % 40000;
    for (std::size_t start = mail.size(); mail.size() - start < prose;) {
      mail += proseLine(random) + (random() % 2 ? "\n" : "\r\n");
    }
    mail += withCarriageReturns(blocks[round % blocks.size()], random) + "\n";
    expected += messages[round % messages.size()];
  }
  ChildResult result = runProgram({"-d"}, mail);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, expected);
}

}  // namespace
