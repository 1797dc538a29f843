// The inside of Runtime, for the few files that talk to Asio directly.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/web/runtime.h"

namespace platform::web {

struct Runtime::Impl {
  explicit Impl(std::size_t work_threads) : pool(work_threads) {}

  boost::asio::io_context context;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{context.get_executor()};
  std::vector<std::thread> workers;
  WorkPool pool;

  // The socket threads that have not ended yet, for stop_within().
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t running_workers = 0;
};

}  // namespace platform::web
