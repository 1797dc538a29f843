// Threads for handler work that may wait or take long: work that waits on a
// lock, rebuilds documents or builds a large answer. They are apart from the
// runtime's threads that read and write sockets, so such work never holds up
// the reading and writing of other connections.
//
// Work is posted to a lane: a queue of its own with a cap on how many of the
// pool's threads its work may hold at once. Work beyond the cap waits in the
// lane's queue, in order of posting, and holds no thread. With one lane per
// lock that requests queue on, any number of requests waiting for that lock
// hold at most the lane's cap of threads, and the rest of the pool stays
// free for the other lanes.
//
//   WorkPool pool(16);
//   std::shared_ptr<WorkLane> feed = pool.make_lane("feed", 1);
//   feed->post([] { ... });
//
// A task that throws has the cause printed on standard error; its lane goes
// on with the next task. A task is destroyed, with all it holds, as soon as
// it has run. stop() ends the pool: tasks not yet started are
// dropped (destroyed without running), a task that runs finishes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::web {

class WorkLane;

class WorkPool {
 public:
  // Starts `threads` threads (at least one).
  explicit WorkPool(std::size_t threads);
  // stop(), then waits for the running tasks.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // A lane whose work holds at most `max_threads` (at least one) threads at
  // once. Lanes must not be posted to after the pool is destroyed.
  std::shared_ptr<WorkLane> make_lane(std::string name, std::size_t max_threads);

  std::size_t thread_count() const { return threads_.size(); }
  bool stopping() const { return stopped_.load(std::memory_order_relaxed); }

  // Drops every task not yet started, from now on too, and lets the threads
  // end once their current task has. True when all had ended within `wait`.
  bool stop(std::chrono::milliseconds wait);

 private:
  friend class WorkLane;
  // Queues a task that its lane has admitted; dropped once stopping.
  void enqueue(std::function<void()> task);
  void run_thread();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> ready_;
  bool stopping_ = false;  // guarded by mutex_
  std::atomic<bool> stopped_{false};
  std::size_t running_threads_ = 0;
  std::vector<std::thread> threads_;
};

class WorkLane : public std::enable_shared_from_this<WorkLane> {
 public:
  WorkLane(WorkPool& pool, std::string name, std::size_t max_threads);

  // Runs `task` on a thread of the pool once the lane has room.
  void post(std::function<void()> task);

  const std::string& name() const { return name_; }
  std::size_t max_threads() const { return max_threads_; }

 private:
  // The task wrapped so that its end lets the lane's next task go.
  std::function<void()> admitted(std::function<void()> task);
  // The next waiting task, or null (and the lane's place given back).
  std::function<void()> next_or_leave();
  void finished();

  WorkPool& pool_;
  const std::string name_;
  const std::size_t max_threads_;
  std::mutex mutex_;
  std::size_t running_ = 0;
  std::deque<std::function<void()>> waiting_;
};

}  // namespace platform::web
