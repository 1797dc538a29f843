// Running independent pieces of work side by side.
//
// Loading reads several files that do not depend on each other. Running them
// on threads of their own shortens start-up without changing any result: each
// result is still collected, and each failure checked, in the caller's own
// order. When the system refuses a new thread the work runs on the caller's
// thread instead, with the same results.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

// One function run on a thread of its own while the caller does other work;
// get() waits for it and hands over its result, or rethrows what it threw (as
// if it had run on the caller's thread). The object stays in place (the
// thread refers to it) and joins the thread when destroyed, so a caller that
// returns early never leaves work running behind it.
template <typename T>
class BackgroundTask {
 public:
  explicit BackgroundTask(std::function<T()> work) : work_(std::move(work)) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread: get() runs the work itself.
    }
  }
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;
  ~BackgroundTask() {
    if (thread_.joinable()) thread_.join();
  }

  // The function's result; call once.
  T get() {
    if (thread_.joinable()) {
      thread_.join();
    } else {
      run();
    }
    if (thrown_) std::rethrow_exception(thrown_);
    return std::move(*result_);
  }

 private:
  void run() {
    try {
      result_.emplace(work_());
    } catch (...) {
      thrown_ = std::current_exception();
    }
  }

  std::function<T()> work_;
  std::optional<T> result_;
  std::exception_ptr thrown_;
  std::thread thread_;
};

// Calls work(i, worker) once for every i in [0, count), on the caller's
// thread and up to `threads - 1` helper threads, each taking the next index
// not yet taken; returns when every call has returned. `worker` (below
// `threads`) names the thread making the call, so that each thread can reuse
// state of its own from call to call. The calls must not depend on one
// another's order. When a call throws, the indices not yet taken are skipped
// and the first exception is rethrown on the caller's thread.
inline void for_each_index(std::size_t count, std::size_t threads,
                           const std::function<void(std::size_t index, std::size_t worker)>& work) {
  std::atomic<std::size_t> next{0};
  std::mutex thrown_mutex;
  std::exception_ptr thrown;
  auto drain = [&](std::size_t worker) {
    try {
      for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) work(i, worker);
    } catch (...) {
      next = count;
      std::lock_guard lock(thrown_mutex);
      if (!thrown) thrown = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  // Threads in all, the caller's own (worker 0) included.
  const std::size_t total = std::min(count, std::max<std::size_t>(threads, 1));
  for (std::size_t worker = 1; worker < total; ++worker) {
    try {
      helpers.emplace_back(drain, worker);
    } catch (const std::system_error&) {
      break;  // fewer helpers; the caller's own share grows
    }
  }
  drain(0);
  for (std::thread& helper : helpers) helper.join();
  if (thrown) std::rethrow_exception(thrown);
}

// The first index of part `part` when [0, count) is cut into `parts`
// nearly equal parts, the first count % parts of them one longer; part
// `parts` begins at count.
inline std::size_t part_begin(std::size_t count, std::size_t parts, std::size_t part) {
  return count / parts * part + std::min(part, count % parts);
}

// How many parts to cut `count` items into for up to `threads` threads:
// parts of fewer than some sixteen thousand items are not worth a thread.
inline std::size_t parts_worth_threads(std::size_t count, std::size_t threads) {
  constexpr std::size_t kLeastPart = 1 << 14;
  return std::max<std::size_t>(1, std::min(threads, count / kLeastPart));
}

// The number of threads worth using for loading: the processors available,
// at least one.
inline std::size_t loading_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace platform
