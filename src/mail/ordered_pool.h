#pragma once

// Jobs run on a fixed set of threads, each with its own state, and their
// outcomes handed on in the order the jobs came in. At most window jobs are
// between submission and hand-over, so that memory stays bounded whatever
// the input's size. With no threads, each job runs at once on the caller's
// thread.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
              Deliver deliver)
      : window_(std::max<std::size_t>(window, 1)), deliver_(std::move(deliver)), done_(window_) {
    if (threads == 0) inline_ = make();
    // Every state is made before any thread starts: a state may start a
    // process, which a process with threads must not do.
    for (int i = 0; i < threads; ++i) states_.push_back(make());
    for (auto& state : states_) workers_.emplace_back([this, s = state.get()] { work(*s); });
  }
  ~OrderedPool() { finish(); }
  OrderedPool(const OrderedPool&) = delete;
  OrderedPool& operator=(const OrderedPool&) = delete;

  // Waits while the window is full; false once a delivery has stopped the
  // pool.
  bool submit(Job job) {
    if (inline_) {
      if (stopped_) return false;
      Outcome outcome = job(*inline_);
      if (!deliver_(outcome)) stopped_ = true;
      return !stopped_;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    roomFreed_.wait(lock, [&] { return stopped_ || next_ - delivered_ < window_; });
    if (stopped_) return false;
    queue_.push_back({next_++, std::move(job)});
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

 private:
  struct Queued {
    uint64_t sequence;
    Job job;
  };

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
      if (!skip) outcome.emplace(queued.job(state));
      queued.job = nullptr;  // what the job holds goes before the next one starts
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
};

}  // namespace dsig::mail
