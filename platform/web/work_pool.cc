#include "platform/web/work_pool.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/web/log.h"

namespace platform::web {

namespace {

// How many tasks of one lane a thread runs one after the other before it
// hands the lane's next task back to the pool.
constexpr int kTurnsOnOneThread = 32;

// Runs a task; what it throws is reported, never passed on, so that neither
// the pool's thread nor the task's lane is lost to it.
void run_reporting(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& error) {
    print_failure({"work pool task failed: ", error.what()});
  } catch (...) {
    print_failure({"work pool task failed: unknown exception"});
  }
}

}  // namespace

WorkPool::WorkPool(std::size_t threads) {
  threads = std::max<std::size_t>(threads, 1);
  running_threads_ = threads;
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run_thread(); });
}

WorkPool::~WorkPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    stopped_.store(true, std::memory_order_relaxed);
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  // Tasks queued in the meantime go only now, with no lock held: destroying
  // one may end a connection.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(ready_);
  }
}

std::shared_ptr<WorkLane> WorkPool::make_lane(std::string name, std::size_t max_threads) {
  return std::make_shared<WorkLane>(*this, std::move(name), std::max<std::size_t>(max_threads, 1));
}

bool WorkPool::stop(std::chrono::milliseconds wait) {
  std::deque<std::function<void()>> dropped;
  std::unique_lock lock(mutex_);
  stopping_ = true;
  stopped_.store(true, std::memory_order_relaxed);
  dropped.swap(ready_);
  wake_.notify_all();
  bool ended = ended_.wait_for(lock, wait, [this] { return running_threads_ == 0; });
  lock.unlock();
  return ended;
}

void WorkPool::enqueue(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  // A dropped task is destroyed on return, after the lock is released.
  if (stopping_) return;
  ready_.push_back(std::move(task));
  lock.unlock();
  wake_.notify_one();
}

void WorkPool::run_thread() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
    if (stopping_) break;
    std::function<void()> task = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    run_reporting(task);
    task = nullptr;
    lock.lock();
  }
  --running_threads_;
  ended_.notify_all();
}

WorkLane::WorkLane(WorkPool& pool, std::string name, std::size_t max_threads)
    : pool_(pool), name_(std::move(name)), max_threads_(max_threads) {}

void WorkLane::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (running_ >= max_threads_) {
      waiting_.push_back(std::move(task));
      return;
    }
    ++running_;
  }
  pool_.enqueue(admitted(std::move(task)));
}

std::function<void()> WorkLane::admitted(std::function<void()> task) {
  return [lane = shared_from_this(), task = std::move(task)]() mutable {
    run_reporting(task);
    // What the task holds (an answer's share of the answer budget, say) goes
    // now, not after the tasks that follow it on this thread.
    task = nullptr;
    // The lane's waiting work goes on on this thread, which is awake and has
    // the lane's place already: no hand-over and no other thread to wake.
    // Now and then the rest goes back through the pool, so that work of
    // other lanes waiting for a thread gets its turn.
    for (int turn = 1; turn < kTurnsOnOneThread && !lane->pool_.stopping(); ++turn) {
      std::function<void()> next = lane->next_or_leave();
      if (next == nullptr) return;
      run_reporting(next);
    }
    lane->finished();
  };
}

std::function<void()> WorkLane::next_or_leave() {
  std::lock_guard lock(mutex_);
  if (waiting_.empty()) {
    --running_;
    return nullptr;
  }
  std::function<void()> next = std::move(waiting_.front());
  waiting_.pop_front();
  return next;
}

void WorkLane::finished() {
  std::function<void()> next;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      --running_;
      return;
    }
    next = std::move(waiting_.front());
    waiting_.pop_front();
  }
  try {
    pool_.enqueue(admitted(std::move(next)));
  } catch (...) {
    // Out of memory for the hand-over: that task is dropped (its request
    // ends with its connection) and the lane's place is given back, so that
    // the tasks still waiting go on with the lane's next task.
    std::lock_guard lock(mutex_);
    --running_;
  }
}

}  // namespace platform::web
