// The async runtime: a fixed number of worker threads, each with an I/O
// context of its own, on which the server's connections (each on one of
// them) and quick handlers run; a work
// pool (work_pool.h) for the handlers that may wait or take long; and
// cancellable repeating tasks (the start-up's progress animation).
//
// The runtime must outlive every Server started on it. Destroying it stops
// the context and the pool and joins their threads; a handler still running
// is waited for. stop_within() does the same with a deadline, for a program
// that must end promptly whatever its handlers are doing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/expected.h"
#include "platform/web/work_pool.h"

namespace platform::web {

class RepeatingTask;

class Runtime {
 public:
  struct Impl;

  // Fails with "Worker threads cannot be set to 0" for a count of 0, and with
  // the system's error when a thread cannot be created. The work pool gets
  // `work_threads` threads, or default_work_threads() when 0.
  static Expected<std::unique_ptr<Runtime>, std::string> create(std::int64_t worker_threads,
                                                               std::int64_t work_threads = 0);
  // The number of processors available to the process (at least 1).
  static std::int64_t default_worker_count();
  // Threads in the work pool for so many socket threads: enough that each
  // of several lanes can hold a few while work of others waits on locks.
  static std::int64_t default_work_threads(std::int64_t worker_threads);

  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  std::int64_t worker_count() const;
  WorkPool& work_pool();

  // Stops the context and the work pool (tasks not yet started are
  // dropped) and waits up to `wait` for their threads to end. True when all
  // ended, and then destruction waits for nothing; false when a handler
  // still runs.
  bool stop_within(std::chrono::milliseconds wait);

  // Runs `step` on a worker thread at once and then every `period` until the
  // task is cancelled or `step` returns false.
  RepeatingTask spawn_repeating(std::chrono::nanoseconds period, std::function<bool()> step);

  Impl& impl() { return *impl_; }

 private:
  explicit Runtime(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The handle of a repeating task. cancel() waits for a step that is running
// to complete, and no further step starts: once it returns, the task has
// done all it will (a spinner draws no frame after its line was ended). It
// must not be called from a step of the same task. Dropping the handle does
// not cancel the task.
class RepeatingTask {
 public:
  struct Shared;
  RepeatingTask() = default;
  explicit RepeatingTask(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void cancel();

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace platform::web
