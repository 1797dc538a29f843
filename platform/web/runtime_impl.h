// The inside of Runtime, for the few files that talk to Asio directly.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>
#include <vector>

#include "platform/web/runtime.h"

namespace platform::web {

struct Runtime::Impl {
  boost::asio::io_context context;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{context.get_executor()};
  std::vector<std::thread> workers;
};

}  // namespace platform::web
