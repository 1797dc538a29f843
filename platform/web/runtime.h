// The async runtime: one I/O context served by a fixed number of worker
// threads, on which the server's connections and handlers run, plus
// cancellable repeating tasks (the start-up's progress animation).
//
// The runtime must outlive every Server started on it. Destroying it stops
// the context and joins the workers; a handler still running is waited for.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/expected.h"

namespace platform::web {

class RepeatingTask;

class Runtime {
 public:
  struct Impl;

  // Fails with "Worker threads cannot be set to 0" for a count of 0, and with
  // the system's error when a thread cannot be created.
  static Expected<std::unique_ptr<Runtime>, std::string> create(std::int64_t worker_threads);
  // The number of processors available to the process (at least 1).
  static std::int64_t default_worker_count();

  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `step` on a worker thread at once and then every `period` until the
  // task is cancelled or `step` returns false.
  RepeatingTask spawn_repeating(std::chrono::nanoseconds period, std::function<bool()> step);

  Impl& impl() { return *impl_; }

 private:
  explicit Runtime(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The handle of a repeating task. cancel() returns at once without waiting:
// a step already running completes, no further step starts. Dropping the
// handle does not cancel the task.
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
