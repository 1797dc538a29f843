// The HTTP/1.1 server: settings, shared state, fairings and mounted routes,
// launched on a Runtime.
//
// Life of a server:
//   Server server(settings);          // attaches the security-header fairing
//   server.state().manage(...);       // shared state, once per type
//   server.attach(fairing);           // response fairings run in this order
//   server.mount("/prefix", routes);
//   auto launched = server.launch(runtime);  // serves until stopped
//
// launch() checks the settings (each problem is logged, then "aborting due to
// invalid configuration"), logs the settings, routes and fairings at
// information level and the deprecation warnings at warning level, binds the
// address (a failure is logged with the system's reason, then "aborting due
// to socket bind error"), and serves until a shutdown signal or shutdown().
//
// Connections: each request is read with a header limit and a body limit
// (the largest of the configured limits); a malformed request answers 400, a
// header block that is too large 431, a body that is too large 413, and the
// connection closes after them. A request whose target or Host field is not
// acceptable is malformed (request_head.h). A body is read and dropped (no
// route reads one), after "100 Continue" when the client expects it. HEAD
// gets the answer of GET without its body. An idle or unfinished request is
// dropped after the keep-alive time (or kReadTimeout when keep-alive is off),
// and a connection whose answer is not written within the write timeout is
// closed.
//
// Stopping: on Ctrl-C (when `ctrlc`), on the configured signals, or on
// shutdown(), the server stops accepting at once and closes idle
// connections; running requests get the grace period to finish, and their
// connections close after their answers; then the mercy period; then, with
// `force`, the remaining connections are closed, the work still running for
// them is cancelled (see cancellation.h), and launch() returns successfully
// without waiting for handlers still running.
//
// Handlers of routes that name a lane run on the runtime's work pool (see
// route.h, work_pool.h); every answer holds a share of the server's answer
// budget until written, or is refused (answer_budget.h); streamed bodies go
// out in chunks past a few MiB (response.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/expected.h"
#include "platform/web/fairing.h"
#include "platform/web/route.h"
#include "platform/web/runtime.h"
#include "platform/web/settings.h"
#include "platform/web/state.h"

namespace platform::web {

inline constexpr std::chrono::seconds kReadTimeout{5};
inline constexpr std::uint32_t kHeaderLimit = 32 * 1024;

class LaunchError {
 public:
  enum class Kind { Bind, InvalidConfiguration, Io, Runtime };
  LaunchError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind() const { return kind_; }
  // "aborting due to socket bind error", "... invalid configuration",
  // "... i/o error" or "... runtime failure".
  std::string message() const;
  // The reason that was logged before it.
  const std::string& detail() const { return detail_; }

 private:
  Kind kind_;
  std::string detail_;
};

class Server {
 public:
  explicit Server(ServerSettings settings);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  State& state();
  void attach(std::shared_ptr<Fairing> fairing);
  Expected<void, std::string> mount(std::string_view prefix, std::vector<Route> routes);

  // start() then wait().
  Expected<void, LaunchError> launch(Runtime& runtime);
  // Everything up to serving; returns once the address is bound and the
  // server accepts connections.
  Expected<void, LaunchError> start(Runtime& runtime);
  // Blocks until the server has stopped.
  Expected<void, LaunchError> wait();
  // Starts the graceful stop; safe to call from any thread, at any time.
  void shutdown();

  // The bound port (useful when port 0 asked for any free one); 0 before start.
  std::uint16_t port() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace platform::web
