// The pool hands outcomes on in the order of the jobs, whatever order the
// threads finish them in, and never holds more jobs than its window.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "mail/run/ordered_pool.h"

namespace {

struct State {
  int thread;
};

using Pool = dsig::mail::OrderedPool<State, int>;

TEST(OrderedPool, DeliversInTheOrderOfSubmission) {
  for (int threads : {0, 1, 3, 8}) {
    SCOPED_TRACE(threads);
    std::vector<int> delivered;
    std::atomic<int> inFlight = 0, mostInFlight = 0;
    std::atomic<int> made = 0;
    constexpr std::size_t window = 5;
    {
      Pool pool(
          threads, window, [&] { return std::make_unique<State>(State{made++}); },
          [&](int& n) {
            delivered.push_back(n);
            --inFlight;
            return true;
          });
      std::mt19937 random(42);
      for (int i = 0; i < 200; ++i) {
        int pause = static_cast<int>(random() % 300);
        int now = ++inFlight;
        for (int seen = mostInFlight;
             now > seen && !mostInFlight.compare_exchange_weak(seen, now);) {
        }
        ASSERT_TRUE(pool.submit([i, pause](State&) {
          std::this_thread::sleep_for(std::chrono::microseconds(pause));
          return i;
        }));
      }
      pool.finish();
    }
    ASSERT_EQ(delivered.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(delivered[i], i);
    EXPECT_LE(mostInFlight, threads == 0 ? 1 : static_cast<int>(window) + 1);
    EXPECT_EQ(made, threads == 0 ? 1 : threads);
  }
}

TEST(OrderedPool, StopsWhenADeliveryFails) {
  for (int threads : {0, 4}) {
    std::vector<int> delivered;
    Pool pool(
        threads, 3, [] { return std::make_unique<State>(); },
        [&](int& n) {
          delivered.push_back(n);
          return n < 10;
        });
    int accepted = 0;
    for (int i = 0; i < 1000 && pool.submit([i](State&) { return i; }); ++i) ++accepted;
    pool.finish();
    EXPECT_TRUE(pool.stopped());
    EXPECT_LT(accepted, 1000);
    ASSERT_EQ(delivered.size(), 11u);
    EXPECT_EQ(delivered.back(), 10);
  }
}

}  // namespace

// Jobs that wait to run weigh no more than the budget together, unless one
// alone is heavier; a job that throws is dropped and counted.
TEST(OrderedPool, KeepsTheWaitingJobsWithinTheBudget) {
  std::atomic<int> waiting = 0, mostWaiting = 0;
  std::vector<int> delivered;
  {
    Pool pool(
        2, 64, [] { return std::make_unique<State>(); },
        [&](int& n) {
          delivered.push_back(n);
          return true;
        },
        100);
    for (int i = 0; i < 60; ++i) {
      int weight = i == 30 ? 250 : 40;
      int now = waiting += weight;
      for (int seen = mostWaiting; now > seen && !mostWaiting.compare_exchange_weak(seen, now);) {
      }
      ASSERT_TRUE(pool.submit(
          [i, weight, &waiting](State&) -> int {
            waiting -= weight;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (i == 45) throw std::bad_alloc();
            return i;
          },
          static_cast<std::size_t>(weight)));
    }
    pool.finish();
    EXPECT_EQ(pool.dropped(), 1);
  }
  // Counted from before each submission: what the budget admits, and the
  // job that waits to be admitted.
  EXPECT_LE(mostWaiting, 100 + 250);
  ASSERT_EQ(delivered.size(), 59u);
  EXPECT_EQ(delivered[45], 46);
}
