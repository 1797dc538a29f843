// WorkQueue: items handed from a thread that is still producing them to
// threads that work on them as they come.
//
// Decoding a big file yields pieces of it one after another; when each piece
// needs further work of its own, that work can start as soon as the piece is
// decoded rather than after the whole file. The queue is unbounded, so a
// producer never waits for its consumers.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {

template <typename T>
class WorkQueue {
 public:
  // Adds an item; only before close().
  void push(T item) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    changed_.notify_one();
  }

  // No item follows: consumers waiting for one are released once the queue
  // is empty.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

  // The oldest item, waiting for one while the queue is open; nullopt once it
  // is closed and empty.
  std::optional<T> pop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !items_.empty() || closed_; });
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace platform
