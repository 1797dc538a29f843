/*
 * Builds test servers that stay quiet and ties each server's lifetime to a wait on a background
 * thread.
 */
#include "platform/web/testing/test_server.h"

#include <utility>

namespace platform::web::testing {

ServerSettings quiet_settings() {
  ServerSettings settings;
  settings.port = 0;
  settings.log_level = LogLevel::Off;
  settings.shutdown.ctrlc = false;
  settings.shutdown.signals = {};
  return settings;
}

TestServer::TestServer(std::int64_t worker_threads, ServerSettings settings)
    : runtime_(std::move(Runtime::create(worker_threads).value())),
      server_(std::make_unique<Server>(std::move(settings))) {}

// Shutdown comes first so that the waiting thread's wait returns. The server is destroyed before
// the runtime it runs on.
TestServer::~TestServer() {
  server_->shutdown();
  if (waiter_.valid()) waiter_.wait();
  server_.reset();
  runtime_.reset();
}

Expected<void, LaunchError> TestServer::start() {
  TRY(server_->start(*runtime_));
  // server_->wait() blocks, so it runs on its own thread. The destructor waits for it through the
  // future.
  waiter_ = std::async(std::launch::async, [this] { return server_->wait(); });
  return {};
}

}  // namespace platform::web::testing
