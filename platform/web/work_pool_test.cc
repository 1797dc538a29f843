#include "platform/web/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace platform::web {
namespace {

using namespace std::chrono_literals;

// Tasks that wait until the test opens the gate, counting how many wait at
// once.
struct Gate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};
  std::atomic<int> done{0};

  std::function<void()> task() {
    return [this] {
      int now = ++inside;
      int most = most_inside.load();
      while (now > most && !most_inside.compare_exchange_weak(most, now)) {
      }
      opened.wait();
      --inside;
      ++done;
    };
  }
};

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// Twenty tasks queued on a lane of one thread take that one thread only: the
// other lane's tasks run at once on the rest of the pool.
TEST(WorkPool, WorkWaitingOnALaneHoldsNoThread) {
  WorkPool pool(3);
  std::shared_ptr<WorkLane> narrow = pool.make_lane("narrow", 1);
  std::shared_ptr<WorkLane> other = pool.make_lane("other", 2);
  Gate gate;
  for (int i = 0; i < 20; ++i) narrow->post(gate.task());
  std::atomic<int> others{0};
  for (int i = 0; i < 10; ++i) other->post([&] { ++others; });
  EXPECT_TRUE(eventually([&] { return others == 10; }));
  EXPECT_EQ(gate.done, 0);
  gate.open.set_value();
  EXPECT_TRUE(eventually([&] { return gate.done == 20; }));
  EXPECT_EQ(gate.most_inside, 1);
}

TEST(WorkPool, ALaneUsesUpToItsCapOfThreads) {
  WorkPool pool(6);
  std::shared_ptr<WorkLane> lane = pool.make_lane("three", 3);
  Gate gate;
  for (int i = 0; i < 9; ++i) lane->post(gate.task());
  EXPECT_TRUE(eventually([&] { return gate.inside == 3; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(gate.inside, 3);
  gate.open.set_value();
  EXPECT_TRUE(eventually([&] { return gate.done == 9; }));
  EXPECT_EQ(gate.most_inside, 3);
}

TEST(WorkPool, AThrowingTaskIsReportedAndItsLaneGoesOn) {
  WorkPool pool(1);
  std::shared_ptr<WorkLane> lane = pool.make_lane("lane", 1);
  std::atomic<int> ran{0};
  lane->post([] { throw std::runtime_error("task failed on purpose"); });
  lane->post([] { throw 42; });
  lane->post([&] { ++ran; });
  EXPECT_TRUE(eventually([&] { return ran == 1; }));
}

// A lane's tasks that wait run one after the other on the thread that ran
// the lane's first task: what each task holds goes as soon as it has run,
// the first one's included, not once that thread is done with the lane.
TEST(WorkPool, WhatATaskHoldsGoesOnceItHasRun) {
  WorkPool pool(1);
  std::shared_ptr<WorkLane> lane = pool.make_lane("lane", 1);
  Gate gate;
  std::vector<std::weak_ptr<int>> held;
  std::atomic<bool> gone_when_next_ran[2] = {false, false};
  for (std::size_t i = 0; i < 3; ++i) {
    auto token = std::make_shared<int>(0);
    held.push_back(token);
    lane->post([&, i, token, first = i == 0] {
      if (first) gate.task()();
      if (i > 0) gone_when_next_ran[i - 1] = held[i - 1].expired();
    });
  }
  gate.open.set_value();
  EXPECT_TRUE(eventually([&] { return held[2].expired(); }));
  EXPECT_TRUE(gone_when_next_ran[0]) << "the lane's first task was kept while the next ran";
  EXPECT_TRUE(gone_when_next_ran[1]);
}

// stop() drops what waits, lets what runs finish, and says whether the
// threads ended in time.
TEST(WorkPool, StopDropsWaitingTasksAndWaitsForRunningOnes) {
  WorkPool pool(1);
  std::shared_ptr<WorkLane> lane = pool.make_lane("lane", 1);
  Gate gate;
  lane->post(gate.task());
  std::atomic<int> dropped_ran{0};
  auto witness = std::make_shared<int>(0);
  std::weak_ptr<int> dropped_alive = witness;
  lane->post([&, witness] { ++dropped_ran; });
  witness.reset();
  EXPECT_TRUE(eventually([&] { return gate.inside == 1; }));
  EXPECT_FALSE(pool.stop(50ms));
  gate.open.set_value();
  EXPECT_TRUE(pool.stop(5s));
  EXPECT_EQ(gate.done, 1);
  EXPECT_EQ(dropped_ran, 0);
  EXPECT_TRUE(dropped_alive.expired());
  lane->post([&] { ++dropped_ran; });  // after the stop: dropped at once
  EXPECT_EQ(dropped_ran, 0);
}

}  // namespace
}  // namespace platform::web
