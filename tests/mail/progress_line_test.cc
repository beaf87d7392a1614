#include <gtest/gtest.h>

#include "mail/run/progress.h"

namespace {

using dsig::mail::progressLine;

TEST(ProgressLine, TellsBytesMailsRateAndTimeLeft) {
  EXPECT_EQ(progressLine(12'345'678, 4567, 2.0, -1), "12.3 MB, 4,567 mails, 6.2 MB/s");
  EXPECT_EQ(progressLine(10'000'000, 1, 2.0, 40'000'000), "10.0 MB, 1 mail, 5.0 MB/s, 0:06 left");
  EXPECT_EQ(progressLine(1'000, 1'234'567, 10.0, 3'601'000),
            "1.0 kB, 1,234,567 mails, 100 B/s, 10:00:00 left");
  EXPECT_EQ(progressLine(0, 0, 0.0, 100), "0 B, 0 mails, 0 B/s");
  // A total below what is done (files that grew) tells no time left.
  EXPECT_EQ(progressLine(5'000, 2, 1.0, 4'000), "5.0 kB, 2 mails, 5.0 kB/s");
}

}  // namespace
