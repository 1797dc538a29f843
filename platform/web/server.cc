/*
 * Runs the server's life in three calls. start() checks and logs the settings, builds the
 * dispatcher and a lane for streamed bodies, then binds, listens, installs the signal set and
 * posts the first accept onto the main context. accept() gives each new socket to a Session on the
 * next socket context and re-arms itself. wait() blocks until a shutdown is requested, closes the
 * acceptor and signals on their own thread, asks the sessions to close and waits through grace and
 * mercy. Pending operations hold the core weakly, and started, stopped and shutdown_requested
 * change under the core's mutex, signalled through `changed`.
 */
#include "platform/web/server.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <future>
#include <mutex>

#include "platform/web/runtime_impl.h"
#include "platform/web/server_core.h"
#include "platform/web/session.h"

namespace platform::web {

namespace beast = boost::beast;

namespace {

// The pause before accepting again after a failed accept.
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};
// The bound on wait()'s wait for the acceptor's context to run the closing step.
constexpr std::chrono::seconds kStopStepTimeout{1};

// An address with a ':' is taken as IPv6 and bracketed, so "::1" and 8000 give "[::1]:8000".
std::string endpoint_text(const std::string& address, std::uint16_t port) {
  bool v6 = address.find(':') != std::string::npos;
  return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

}  // namespace

void Server::Core::accept() {
  // Each connection lives on the next socket thread's context.
  net::io_context& context = runtime->impl().next_context();
  // Pending operations hold the core weakly: the core owns the acceptor, and
  // a strong reference from its own pending accept would keep it alive for
  // ever.
  acceptor->async_accept(context.get_executor(), [weak = weak_from_this()](beast::error_code error,
                                                                               Socket socket) {
    // The chain ends when the core is gone, the accept was cancelled or wait() closed the
    // acceptor; no accept is re-armed then.
    std::shared_ptr<Core> core = weak.lock();
    if (!core || error == net::error::operation_aborted || !core->acceptor->is_open()) return;
    if (error) {
      // Running out of descriptors and the like: try again a little later
      // rather than spinning.
      core->logger.debug("accepting a connection failed: " + error.message());
      core->accept_retry->expires_after(kAcceptRetryDelay);
      core->accept_retry->async_wait([weak](beast::error_code) {
        std::shared_ptr<Core> core = weak.lock();
        if (core && core->acceptor->is_open()) core->accept();
      });
      return;
    }
    // A socket accepted between `stopping` being set and the acceptor closing is closed at once
    // rather than served.
    if (core->stopping.load()) {
      beast::error_code ignored;
      socket.close(ignored);
    } else {
      // Answers go out in whole gathered writes, so nothing is gained by
      // holding back a short last segment until the one before is
      // acknowledged; with a large answer that wait met the client's delayed
      // acknowledgement and added some 40 ms to it.
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      auto session = std::make_shared<Session>(std::move(socket), core);
      // The session is registered before it starts, so wait() can find it through live_sessions()
      // and track it in `sessions`.
      core->register_session(session);
      session->start();
    }
    // The accept is re-armed after every outcome but the early returns, keeping one accept pending
    // at a time.
    core->accept();
  });
}

std::string LaunchError::message() const {
  switch (kind_) {
    case Kind::Bind: return "aborting due to socket bind error";
    case Kind::InvalidConfiguration: return "aborting due to invalid configuration";
    case Kind::Io: return "aborting due to i/o error";
    case Kind::Runtime: return "aborting due to runtime failure";
  }
  // Reached only for a kind outside the enumerators, so every path returns.
  return "aborting due to runtime failure";
}

Server::Server(ServerSettings settings) : core_(std::make_shared<Core>(std::move(settings))) {
  // This fairing is attached first, so those attached later come after it.
  core_->fairings.push_back(std::make_shared<SecurityHeaders>());
}

Server::~Server() {
  bool running;
  {
    std::lock_guard lock(core_->mutex);
    // Only a started, not yet stopped server is shut down here; wait()'s result is dropped since a
    // destructor cannot report it.
    running = core_->started && !core_->stopped;
  }
  if (running) {
    shutdown();
    (void)wait();
  }
}

State& Server::state() { return core_->state; }

void Server::attach(std::shared_ptr<Fairing> fairing) { core_->fairings.push_back(std::move(fairing)); }

Expected<void, std::string> Server::mount(std::string_view prefix, std::vector<Route> routes) {
  return core_->router.mount(prefix, std::move(routes));
}

std::uint16_t Server::port() const { return core_->port; }


void Server::shutdown() { core_->request_shutdown(); }

Expected<void, LaunchError> Server::launch(Runtime& runtime) {
  // TRY returns start()'s error at once, so wait() runs only after a successful start.
  TRY(start(runtime));
  return wait();
}

Expected<void, LaunchError> Server::start(Runtime& runtime) {
  Core& core = *core_;
  const ServerSettings& s = core.settings;
  // Every problem is logged, then all are joined into the detail: problems "a" and "b" give "a;
  // b".
  std::vector<std::string> problems = validate(s);
  if (!problems.empty()) {
    std::string detail;
    for (const std::string& problem : problems) {
      core.logger.error("invalid configuration: " + problem);
      detail += (detail.empty() ? "" : "; ") + problem;
    }
    return Unexpected(LaunchError(LaunchError::Kind::InvalidConfiguration, detail));
  }
  for (const std::string& line : deprecation_warnings(s)) core.logger.warn(line);
  for (const std::string& line : describe(s)) core.logger.info(line);
  core.logger.info("Routes:");
  for (const MountedRoute& m : core.router.routes()) {
    core.logger.info("   >> (" + m.route.name + ") " + std::string(method_name(m.route.method)) + " " +
                     m.pattern.to_string());
  }
  core.logger.info("Fairings:");
  for (const auto& fairing : core.fairings) core.logger.info("   >> " + fairing->name());

  core.runtime = &runtime;
  net::io_context& context = runtime.impl().main_context();
  core.body_limit = 0;
  // The body limit is the largest configured one: limits of 1 MiB and 8 MiB give 8 MiB; with none
  // configured it stays 0.
  for (const auto& [kind, bytes] : s.limits) core.body_limit = std::max(core.body_limit, bytes);
  core.dispatcher.emplace(core.router, core.state, core.fairings, core.logger, s.ident);
  // The lane is given half the pool's thread count, rounded down: 7 threads give 3.
  core.streaming_lane = runtime.work_pool().make_lane("streamed bodies", runtime.work_pool().thread_count() / 2);

  beast::error_code error;
  net::ip::address address = net::ip::make_address(s.address, error);
  tcp::endpoint endpoint(address, static_cast<std::uint16_t>(s.port));
  // The acceptor, retry timer and signal set all live on the main context, where wait()'s closing
  // step is posted.
  core.acceptor.emplace(context.get_executor());
  core.accept_retry.emplace(core.acceptor->get_executor());
  auto bind_failure = [&](const beast::error_code& cause) {
    std::string detail = "failed to bind the network socket to " + endpoint_text(s.address, static_cast<std::uint16_t>(s.port)) + ": " + cause.message();
    core.logger.error(detail);
    core.acceptor.reset();
    return Unexpected(LaunchError(LaunchError::Kind::Bind, detail));
  };
  // Each failure here resets the acceptor, so a failed start leaves no socket open. reuse_address
  // lets a restart bind while old connections linger.
  if (core.acceptor->open(endpoint.protocol(), error)) return bind_failure(error);
  if (core.acceptor->set_option(net::socket_base::reuse_address(true), error)) return bind_failure(error);
  if (core.acceptor->bind(endpoint, error)) return bind_failure(error);
  // A listen failure is reported as an i/o error, not a bind error.
  if (core.acceptor->listen(net::socket_base::max_listen_connections, error)) {
    std::string detail = "failed to listen on " + endpoint_text(s.address, static_cast<std::uint16_t>(s.port)) + ": " + error.message();
    core.logger.error(detail);
    core.acceptor.reset();
    return Unexpected(LaunchError(LaunchError::Kind::Io, detail));
  }
  // The port is read back, so port 0 in the settings reports the one the system chose.
  core.port = core.acceptor->local_endpoint(error).port();

  core.signals.emplace(core.acceptor->get_executor());
  std::vector<int> numbers;
  if (s.shutdown.ctrlc) numbers.push_back(SIGINT);
  for (const std::string& name : s.shutdown.signals) numbers.push_back(*signal_number(name));
  for (int number : numbers) {
    if (core.signals->add(number, error)) {
      std::string detail = "failed to install the handler of signal " + std::to_string(number) + ": " + error.message();
      core.logger.error(detail);
      core.signals.reset();
      core.acceptor.reset();
      return Unexpected(LaunchError(LaunchError::Kind::Io, detail));
    }
  }
  {
    std::lock_guard lock(core.mutex);
    // `started` is set only after binding and signals succeeded, so wait() after a failed start
    // reports "the server was not started".
    core.started = true;
  }
  // The strong capture keeps the core alive only until this posted lambda has run on the main
  // context.
  net::post(core.acceptor->get_executor(), [core = core_] {
    // The signal wait is not re-armed: one signal requests the shutdown, and wait() later clears
    // the set so the next one gets its default action.
    core->signals->async_wait([weak = std::weak_ptr<Core>(core)](beast::error_code error, int number) {
      std::shared_ptr<Core> core = weak.lock();
      if (error || !core) return;
      core->logger.warn("received signal " + std::to_string(number) + ", shutting down gracefully");
      core->request_shutdown();
    });
    core->accept();
  });
  core.logger.info("Serving at http://" + endpoint_text(s.address, core.port));
  return {};
}

Expected<void, LaunchError> Server::wait() {
  Core& core = *core_;
  std::unique_lock lock(core.mutex);
  if (!core.started) return Unexpected(LaunchError(LaunchError::Kind::Runtime, "the server was not started"));
  // A wait() after the server has stopped returns success at once.
  if (core.stopped) return {};
  // Blocks until `shutdown_requested` is true, checked under the core's mutex and woken through
  // `changed`.
  core.changed.wait(lock, [&] { return core.shutdown_requested; });
  lock.unlock();

  // Set before the acceptor closes, so accept() closes any socket accepted meanwhile.
  core.stopping.store(true);
  // Stop accepting and give the signals their default actions back, so a
  // second Ctrl-C ends the process at once.
  // The acceptor and signal set are used on their context's thread only. The wait for
  // this step is bounded, since every worker may be busy in a handler.
  auto closed = std::make_shared<std::promise<void>>();
  // The promise is shared, so the posted step can still set it after this thread has stopped
  // waiting.
  net::post(core.acceptor->get_executor(), [core = core_, closed] {
    beast::error_code ignored;
    core->acceptor->close(ignored);
    core->accept_retry->cancel();
    core->signals->clear(ignored);
    core->signals->cancel(ignored);
    closed->set_value();
  });
  // When the main context's thread is busy, the stop goes on without confirmation, and the closing
  // step runs whenever that thread gets to it.
  closed->get_future().wait_for(kStopStepTimeout);
  // Sessions are asked to close with the core's mutex released.
  for (const auto& session : core.live_sessions()) session->request_close();

  lock.lock();
  auto all_closed = [&] { return core.sessions.empty(); };
  const std::chrono::seconds grace(core.settings.shutdown.grace);
  const std::chrono::seconds mercy(core.settings.shutdown.mercy);
  // Grace, then mercy, then either force_close() on what remains or an unbounded wait when `force`
  // is off: grace 2 s and mercy 3 s allow up to 5 s before forcing.
  if (!core.changed.wait_for(lock, grace, all_closed)) {
    core.logger.info("grace period over; waiting for the last connections to close");
    if (!core.changed.wait_for(lock, mercy, all_closed)) {
      if (core.settings.shutdown.force) {
        // The mutex is released around force_close() and retaken; `stopped` is then set without
        // waiting for those sessions to leave `sessions`.
        lock.unlock();
        core.logger.info("mercy period over; closing the remaining connections");
        for (const auto& session : core.live_sessions()) session->force_close();
        lock.lock();
      } else {
        core.changed.wait(lock, all_closed);
      }
    }
  }
  // Set under the mutex, so the destructor sees the server stopped and does not shut it down
  // again.
  core.stopped = true;
  lock.unlock();
  core.logger.info("Server stopped.");
  return {};
}

}  // namespace platform::web
