// An in-process server for tests: a Server on a Runtime of its own, bound to
// a free loopback port, that logs nothing and leaves the process's signals
// alone, so a test run can host many of them.
//
//   TestServer test(4);
//   test.state().manage(...);                  // state, fairings, routes
//   test.server().mount("/prefix", routes);    // through server()
//   auto started = test.start();               // serving from here on
//   ... http_get(test.port(), "/prefix/...") ...
//
// start() binds and returns; the server then runs until it is destroyed,
// waited for on a thread of the test. Destruction stops it gracefully
// (shutdown, then that wait) before its runtime goes.
#pragma once

#include <cstdint>
#include <future>
#include <memory>

#include "platform/core/expected.h"
#include "platform/web/runtime.h"
#include "platform/web/server.h"
#include "platform/web/settings.h"

namespace platform::web::testing {

// Port 0 (any free one), log level Off, no Ctrl-C handling and no signals.
ServerSettings quiet_settings();

class TestServer {
 public:
  explicit TestServer(std::int64_t worker_threads, ServerSettings settings = quiet_settings());
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  Server& server() { return *server_; }
  State& state() { return server_->state(); }
  Runtime& runtime() { return *runtime_; }

  // Starts serving; a launch failure is returned and nothing is waited for.
  Expected<void, LaunchError> start();
  std::uint16_t port() const { return server_->port(); }

 private:
  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<Server> server_;
  std::future<Expected<void, LaunchError>> waiter_;
};

}  // namespace platform::web::testing
