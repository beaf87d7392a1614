#pragma once

// Jobs run on a fixed set of threads, each with its own state, and their
// outcomes handed on in the order the jobs came in. At most window jobs are
// between submission and hand-over, and jobs of at most budget bytes (as
// their submitter weighs them) wait to run, so that memory stays bounded
// whatever the input's size. With no threads, or none that could be had,
// each job runs at once on the caller's thread. A job that throws is
// dropped and counted.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace dsig::mail {

template <class State, class Outcome>
class OrderedPool {
 public:
  using Job = std::function<Outcome(State&)>;
  // deliver returns false to stop: later jobs are then dropped.
  using Deliver = std::function<bool(Outcome&)>;

  OrderedPool(int threads, std::size_t window, const std::function<std::unique_ptr<State>()>& make,
              Deliver deliver, std::size_t budget = SIZE_MAX)
      : window_(std::max<std::size_t>(window, 1)),
        budget_(budget),
        deliver_(std::move(deliver)),
        done_(window_) {
    for (int i = 0; i < threads; ++i) states_.push_back(make());
    for (auto& state : states_) {
      try {
        workers_.emplace_back([this, s = state.get()] { work(*s); });
      } catch (const std::system_error&) {
        break;  // as many threads as could be had
      }
    }
    if (workers_.empty()) inline_ = states_.empty() ? make() : std::move(states_.front());
  }
  ~OrderedPool() { finish(); }
  OrderedPool(const OrderedPool&) = delete;
  OrderedPool& operator=(const OrderedPool&) = delete;

  // Waits while the window or the budget is full; false once a delivery
  // has stopped the pool.
  bool submit(Job job, std::size_t weight = 0) {
    if (inline_) {
      if (stopped_) return false;
      std::optional<Outcome> outcome = run(job, *inline_);
      if (outcome && !deliver_(*outcome)) stopped_ = true;
      return !stopped_;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    roomFreed_.wait(lock, [&] {
      return stopped_ ||
             (next_ - delivered_ < window_ && (waiting_ == 0 || waiting_ + weight <= budget_));
    });
    if (stopped_) return false;
    waiting_ += weight;
    queue_.push_back({next_++, std::move(job), weight});
    jobQueued_.notify_one();
    return true;
  }

  // Runs every job submitted, hands over their outcomes and ends the threads.
  void finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    jobQueued_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    states_.clear();
  }

  bool stopped() const { return stopped_; }
  // How many jobs threw.
  int64_t dropped() const { return dropped_; }
  int threads() const { return static_cast<int>(workers_.size()); }

 private:
  struct Queued {
    uint64_t sequence;
    Job job;
    std::size_t weight;
  };

  std::optional<Outcome> run(Job& job, State& state) {
    try {
      return job(state);
    } catch (const std::exception&) {
      ++dropped_;
      return std::nullopt;
    }
  }

  void work(State& state) {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      jobQueued_.wait(lock, [&] { return closed_ || !queue_.empty(); });
      if (queue_.empty()) return;
      Queued queued = std::move(queue_.front());
      queue_.pop_front();
      bool skip = stopped_;
      lock.unlock();
      std::optional<Outcome> outcome;
      if (!skip) outcome = run(queued.job, state);
      queued.job = nullptr;  // what the job holds goes before the next one starts
      {
        std::lock_guard<std::mutex> held(mutex_);
        waiting_ -= queued.weight;
      }
      roomFreed_.notify_all();
      handOver(queued.sequence, std::move(outcome));
    }
  }

  // Delivers the outcomes that are next in order. One thread at a time
  // delivers, outside the lock that submissions take.
  void handOver(uint64_t sequence, std::optional<Outcome> outcome) {
    std::unique_lock<std::mutex> lock(mutex_);
    slotOf(sequence) = Slot{true, std::move(outcome)};
    if (delivering_) return;
    delivering_ = true;
    while (slotOf(delivered_).filled) {
      Slot slot = std::move(slotOf(delivered_));
      slotOf(delivered_) = Slot{};
      lock.unlock();
      bool more = !slot.outcome || stopped_ || deliver_(*slot.outcome);
      slot.outcome.reset();
      lock.lock();
      if (!more) stopped_ = true;
      ++delivered_;
      roomFreed_.notify_all();
    }
    delivering_ = false;
  }

  struct Slot {
    bool filled = false;
    std::optional<Outcome> outcome;
  };

  // The window's place for an outcome: the remainder is below window_, a
  // size_t, whatever the width of size_t.
  Slot& slotOf(uint64_t sequence) { return done_[static_cast<std::size_t>(sequence % window_)]; }

  std::size_t window_;
  std::size_t budget_;
  std::size_t waiting_ = 0;  // the weight of the jobs that have not run yet
  Deliver deliver_;
  std::unique_ptr<State> inline_;
  std::vector<std::unique_ptr<State>> states_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable jobQueued_, roomFreed_;
  std::deque<Queued> queue_;
  std::vector<Slot> done_;
  uint64_t next_ = 0, delivered_ = 0;
  bool closed_ = false, delivering_ = false;
  std::atomic<bool> stopped_ = false;
  std::atomic<int64_t> dropped_ = 0;
};

}  // namespace dsig::mail
