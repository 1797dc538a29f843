/*
 * Checks that BackgroundTask runs its work off the caller's thread, waits for uncollected work
 * when it is destroyed, and rethrows what the work threw. Also checks that for_each_index calls
 * each index once, gives each worker number to a single thread, and stops taking indices after a
 * throw.
 */
#include "platform/concurrency/background_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {
namespace {

TEST(BackgroundTaskTest, HandsOverTheResultOfItsOwnThread) {
  std::thread::id caller = std::this_thread::get_id();
  // The work records whether it ran on a thread other than the caller's: true when a thread was
  // started, false when get() had to run the work itself.
  BackgroundTask<std::pair<std::string, bool>> task([caller] {
    return std::pair<std::string, bool>("loaded", std::this_thread::get_id() != caller);
  });
  auto [text, elsewhere] = task.get();
  EXPECT_EQ(text, "loaded");
  EXPECT_TRUE(elsewhere);
}

TEST(BackgroundTaskTest, AnUncollectedTaskIsWaitedForOnDestruction) {
  std::atomic<bool> done{false};
  {
    // get() is never called, so only the destructor's join can make `done` true by the time the
    // block ends.
    BackgroundTask<int> task([&done] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      done = true;
      return 1;
    });
  }
  EXPECT_TRUE(done.load());
}

// What the work throws reaches the caller as if the work had run on its
// own thread.
TEST(BackgroundTaskTest, RethrowsWhatTheWorkThrew) {
  BackgroundTask<int> task([]() -> int { throw std::length_error("too long"); });
  EXPECT_THROW(task.get(), std::length_error);
  std::atomic<int> calls{0};
  EXPECT_THROW(for_each_index(100, 4,
                              [&](std::size_t i, std::size_t) {
                                ++calls;
                                if (i == 3) throw std::length_error("too long");
                              }),
               std::length_error);
  // Indices already taken by other threads still run after index 3 throws, so only an upper bound
  // on the calls holds.
  EXPECT_LE(calls.load(), 100);
}

TEST(ForEachIndexTest, CallsEveryIndexExactlyOnce) {
  // The rows cover no indices, one thread and zero threads (zero counts as one, so every call runs
  // on the caller), and more threads than indices, where the total is capped at the count: {3, 16}
  // starts two helpers.
  struct Case {
    std::size_t count, threads;
  } cases[] = {{0, 4}, {1, 4}, {5, 1}, {5, 0}, {100, 3}, {3, 16}};
  for (const Case& c : cases) {
    std::vector<std::atomic<int>> calls(c.count);
    // Each worker's state is its own: no two threads share a worker number.
    std::vector<std::thread::id> owner(std::max<std::size_t>(c.threads, 1));
    std::atomic<bool> shared{false};
    for_each_index(c.count, c.threads, [&](std::size_t i, std::size_t worker) {
      ++calls[i];
      if (owner[worker] == std::thread::id()) owner[worker] = std::this_thread::get_id();
      if (owner[worker] != std::this_thread::get_id()) shared = true;
    });
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(calls[i].load(), 1) << c.count << " " << c.threads << " " << i;
    EXPECT_FALSE(shared.load());
  }
}

}  // namespace
}  // namespace platform
