// The default number of workers: the processors this process may run on.

#include <gtest/gtest.h>
#include <sched.h>

#include "mail/run/processors.h"

namespace {

using namespace dsig::mail;

TEST(Workers, FollowTheAffinityOfTheProcess) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  int all = CPU_COUNT(&before);
  EXPECT_EQ(processorsToRunOn(), all);
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(processorsToRunOn(), 1);
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(processorsToRunOn(), all);
}

}  // namespace
