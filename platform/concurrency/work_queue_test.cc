#include "platform/concurrency/work_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/concurrency/background_task.h"

namespace platform {
namespace {

// Consumers that start waiting before anything is pushed get every item
// exactly once, in the order pushed, and all of them end once the queue is
// closed and drained.
TEST(WorkQueueTest, EveryItemReachesOneConsumerAndCloseReleasesThemAll) {
  constexpr int kItems = 2000;
  WorkQueue<int> queue;
  std::vector<std::atomic<int>> seen(kItems);
  std::atomic<bool> out_of_order{false};
  std::thread producer([&] {
    for (int i = 0; i < kItems; ++i) queue.push(i);
    queue.close();
  });
  for_each_index(4, 4, [&](std::size_t, std::size_t) {
    int last = -1;
    while (std::optional<int> item = queue.pop()) {
      ++seen[static_cast<std::size_t>(*item)];
      if (*item <= last) out_of_order = true;  // each consumer takes them in pushed order
      last = *item;
    }
  });
  producer.join();
  for (int i = 0; i < kItems; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)].load(), 1) << i;
  EXPECT_FALSE(out_of_order.load());
  EXPECT_EQ(queue.pop(), std::nullopt);
}

}  // namespace
}  // namespace platform
