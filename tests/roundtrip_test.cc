/*
 * Encodes messages and decodes the resulting block again, once for each of several block layouts,
 * and compares the bytes. Encoder and decoder run as separate child processes, and only the
 * content of the block file passes from one to the other. The parameterised tests draw their
 * messages from a generator seeded by the layout's capacity and judge the result with
 * withoutTrailingZeros, because zero bytes at the very top of a block are not given back.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "reference.h"
#include "support.h"

using namespace std::string_literals;

namespace {

struct Layout {
  const char* name;
  std::vector<std::string> encodeOptions;
  std::vector<std::string> decodeOptions;
  // The digits are columns times lines less the comment's characters: "ab " on two lines of 20
  // leaves 40 - 3 = 37 digits, and 37 × 6.5546 ÷ 8 = 30.3 gives 30.
  std::size_t capacity;  // floor(digits × log2(94) ÷ 8)
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

const Layout layouts[] = {
    {"defaults", {}, {}, 222},
    {"separator", {"--sep"}, {}, 222},
    {"three lines of 40", {"-C", "40", "-L", "3"}, {}, 85},
    {"one line", {"-L", "1"}, {}, 45},
    {"ten lines of 80", {"--cols=80", "--lines=10"}, {}, 642},
    {"short comment", {"-c", "ab ", "-C", "20", "-L", "2"}, {"-c", "ab "}, 30},
    {"foreign comment found by the marker", {"-c", "my.tulk.site "}, {}, 225},
};

ChildResult run(std::vector<std::string> args, std::map<std::string, std::string> files) {
  ChildRun child;
  child.argv.insert(child.argv.end(), args.begin(), args.end());
  child.files = std::move(files);
  return runChild(child);
}

// Encodes the message from a file with the layout, then decodes the block
// from a file; gives the decoded bytes.
std::string roundTrip(const Layout& layout, const std::string& message, bool pad) {
  std::vector<std::string> args = layout.encodeOptions;
  if (!pad) args.push_back("--nopad");
  args.insert(args.end(), {"-o", "block", "message"});
  ChildResult encoded = run(args, {{"message", message}});
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and this function
  // returns a string.
  EXPECT_EQ(encoded.status, 0) << encoded.err;
  EXPECT_EQ(encoded.out, "");

  args = layout.decodeOptions;
  args.insert(args.end(), {"-d", "block"});
  ChildResult decoded = run(args, {{"block", encoded.files["block"]}});
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_EQ(decoded.err, "");
  return decoded.out;
}

// Lengths from empty to full, the rest drawn at random.
std::vector<std::size_t> messageLengths(std::mt19937& generator, std::size_t capacity) {
  std::vector<std::size_t> lengths{0, 1, capacity - 1, capacity};
  // The modulus is capacity + 1, so that a full message can be drawn too.
  for (int i = 0; i < 4; ++i) lengths.push_back(generator() % (capacity + 1));
  return lengths;
}

class RoundTrip : public ::testing::TestWithParam<Layout> {};

// The decoder writes every byte up to the highest non-zero one, so a padded
// message comes back first, followed by some of its padding.
TEST_P(RoundTrip, PaddedMessageComesBackFirst) {
  const Layout& layout = GetParam();
  // A fixed seed makes a failure repeatable; 222 bytes give 222 × 7919 + 1 = 1758019.
  std::mt19937 generator(static_cast<unsigned>(layout.capacity) * 7919u + 1u);
  for (std::size_t length : messageLengths(generator, layout.capacity)) {
    std::string message = support::randomBytes(generator, length);
    std::string decoded = roundTrip(layout, message, true);
    SCOPED_TRACE("length " + std::to_string(length));
    EXPECT_LE(decoded.size(), layout.capacity);
    EXPECT_EQ(withoutTrailingZeros(decoded), decoded);
    // Only a message that itself ends in zero bytes can come back shorter: at full length, for
    // example, no padding follows to keep its last zero.
    if (decoded.size() >= message.size()) {
      EXPECT_EQ(decoded.substr(0, message.size()), message);
    } else {  // all the padding was zero
      EXPECT_EQ(decoded, withoutTrailingZeros(message));
    }
  }
}

TEST_P(RoundTrip, UnpaddedMessageLosesOnlyItsTrailingZeros) {
  const Layout& layout = GetParam();
  std::mt19937 generator(static_cast<unsigned>(layout.capacity) * 104729u + 3u);
  for (std::size_t length : messageLengths(generator, layout.capacity)) {
    std::string message = support::randomBytes(generator, length);
    std::size_t zeros = generator() % 4;
    // Overwrites the last 0 to 3 bytes and keeps the length. The test before it stops size() -
    // zeros from wrapping round.
    if (message.size() >= zeros) message.replace(message.size() - zeros, zeros, zeros, '\0');
    SCOPED_TRACE("length " + std::to_string(length));
    EXPECT_EQ(roundTrip(layout, message, false), withoutTrailingZeros(message));
  }
  EXPECT_EQ(roundTrip(layout, "", false), "\0"s);
  EXPECT_EQ(roundTrip(layout, std::string(layout.capacity / 2, '\0'), false), "\0"s);
  EXPECT_EQ(roundTrip(layout, std::string(layout.capacity, '\0'), false), "\0"s);
}

INSTANTIATE_TEST_SUITE_P(Layouts, RoundTrip, ::testing::ValuesIn(layouts),
                         [](const ::testing::TestParamInfo<Layout>& testInfo) {
                           std::string name;
                           // GoogleTest accepts only alphanumeric suffixes here, so "three lines
                           // of 40" becomes "threelinesof40"; two layouts must not shrink to the
                           // same name.
                           for (const char* p = testInfo.param.name; *p != '\0'; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

}  // namespace
