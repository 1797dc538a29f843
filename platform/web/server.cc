#include "platform/web/server.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/web/catchers.h"
#include "platform/web/dispatcher.h"
#include "platform/web/http_date.h"
#include "platform/web/response_head.h"
#include "platform/web/runtime_impl.h"
#include "platform/web/status.h"

namespace platform::web {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

// Each connection's socket and timer run on the connection's own strand.
using Strand = net::strand<net::io_context::executor_type>;
using Socket = tcp::socket::rebind_executor<Strand>::other;
using Timer = net::steady_timer::rebind_executor<Strand>::other;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kAcceptRetryDelay{100};
constexpr std::chrono::seconds kStopStepTimeout{1};

std::string_view view(beast::string_view text) { return std::string_view(text.data(), text.size()); }

std::string endpoint_text(const std::string& address, std::uint16_t port) {
  bool v6 = address.find(':') != std::string::npos;
  return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

}  // namespace

class Session;

struct Server::Core : std::enable_shared_from_this<Server::Core> {
  explicit Core(ServerSettings s) : settings(std::move(s)), logger(settings.log_level, settings.cli_colors) {}

  void register_session(const std::shared_ptr<Session>& session) {
    std::lock_guard lock(mutex);
    sessions.emplace(session.get(), session);
  }
  void unregister_session(Session* session) {
    std::lock_guard lock(mutex);
    sessions.erase(session);
    changed.notify_all();
  }
  std::vector<std::shared_ptr<Session>> live_sessions() {
    std::lock_guard lock(mutex);
    std::vector<std::shared_ptr<Session>> live;
    for (auto& [key, weak] : sessions) {
      if (auto session = weak.lock()) live.push_back(std::move(session));
    }
    return live;
  }
  void request_shutdown() {
    std::lock_guard lock(mutex);
    shutdown_requested = true;
    changed.notify_all();
  }

  void accept();

  ServerSettings settings;
  Logger logger;
  State state;
  std::vector<std::shared_ptr<Fairing>> fairings;
  Router router;
  std::optional<Dispatcher> dispatcher;
  Runtime* runtime = nullptr;
  std::optional<tcp::acceptor> acceptor;
  std::optional<net::signal_set> signals;
  std::optional<net::steady_timer> accept_retry;
  std::uint16_t port = 0;
  std::uint64_t body_limit = 0;
  std::atomic<bool> stopping{false};

  std::mutex mutex;
  std::condition_variable changed;
  bool shutdown_requested = false;
  bool started = false;
  bool stopped = false;
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
};

// One connection: read a request, answer it, and loop while the connection
// is kept alive. Everything of a session runs on its own strand.
//
// Time limits: reading a request may take the keep-alive time (kReadTimeout
// when keep-alive is off) and writing an answer the write timeout of the
// settings; when the limit of the operation under way passes, the connection
// closes. The limits are
// kept as one deadline, moved at the start of each read and write, and
// watched by one timer that is only re-armed when it fires before the current
// deadline or when the deadline moves earlier than it. A connection that
// serves requests back to back thus touches no timer at all per request.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Socket socket, std::shared_ptr<Server::Core> core)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), core_(std::move(core)) {}
  ~Session() { core_->unregister_session(this); }

  void start() {
    net::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->read(); });
  }

  // Closes the connection when it is idle now, or after the answer it is
  // working on.
  void request_close() {
    net::post(socket_.get_executor(), [self = shared_from_this()] {
      self->closing_ = true;
      beast::error_code ignored;
      if (self->reading_) self->socket_.cancel(ignored);
    });
  }

  // Ends the connection now, even while a handler runs on the session's
  // strand: the socket is shut down at the system level from this thread, so
  // the client sees the connection end and the session's own operations fail
  // and close it. The descriptor stays open until the session closes it.
  void force_close() {
    std::lock_guard lock(descriptor_mutex_);
    if (!descriptor_closed_) ::shutdown(descriptor_, SHUT_RDWR);
  }

 private:
  bool keep_alive_enabled() const { return core_->settings.keep_alive > 0; }

  void read() {
    if (closing_ || core_->stopping.load()) return close();
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(core_->body_limit);
    expire_after(keep_alive_enabled() ? std::chrono::seconds(core_->settings.keep_alive) : kReadTimeout);
    reading_ = true;
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) { self->on_read(error); });
  }

  void on_read(beast::error_code error) {
    reading_ = false;
    if (error) {
      if (error == http::error::header_limit) return answer_bad_input(status::kHeaderFieldsTooLarge);
      if (error == http::error::body_limit) return answer_bad_input(status::kPayloadTooLarge);
      if (error == http::error::end_of_stream || error == http::error::partial_message) return close();
      if (error.category() == http::make_error_code(http::error::bad_method).category()) {
        return answer_bad_input(status::kBadRequest);
      }
      return close();  // timeout, cancellation or a socket error
    }
    auto& message = parser_->get();
    // Only a body whose last transfer coding is chunked has a length one can
    // find (RFC 9112, section 6.3). The parser takes a request with any other
    // Transfer-Encoding ("gzip", "chunked, identity") as one without a body,
    // and would then read the body as the next request: refuse it, close.
    if (message.count(http::field::transfer_encoding) != 0 && !parser_->chunked()) {
      return answer_bad_input(status::kBadRequest);
    }
    std::optional<Request> request = Request::from_target(view(message.method_string()), view(message.target()));
    if (!request) return answer_bad_input(status::kBadRequest);
    for (const auto& field : message) request->headers.add(std::string(view(field.name_string())), std::string(view(field.value())));
    const bool keep_alive = message.keep_alive() && keep_alive_enabled() && !closing_ && !core_->stopping.load();
    Response response = core_->dispatcher->handle(*request);
    write(std::move(response), Framing{message.version(), keep_alive, request->method == Method::Head});
  }

  // An answer to bytes that are no acceptable request; the connection closes
  // after it.
  void answer_bad_input(int code) {
    Request request;
    request.method = Method::Other;
    Response response = default_catcher(code);
    core_->dispatcher->finish(request, response);
    write(std::move(response), Framing{11, false, false});
  }

  // A plain answer goes out as its head and body in one gathered write; any
  // other through Beast's serializer (see response_head.h).
  void write(Response response, const Framing& framing) {
    const std::string_view date = http_date_now();
    const bool keep_alive = framing.keep_alive;
    head_.clear();
    if (append_plain_head(head_, response, framing, date)) {
      body_.clear();
      if (!framing.head && !status_forbids_body(response.status)) body_ = std::move(response.body);
      expire_after(core_->settings.write_timeout);
      const std::array<net::const_buffer, 2> buffers{net::buffer(head_), net::buffer(body_)};
      net::async_write(socket_, buffers, WriteDone{shared_from_this(), keep_alive, nullptr});
      return;
    }
    auto out = std::make_shared<WireMessage>(framed_message(std::move(response), framing, date, [this](const std::string& name) {
      core_->logger.error("dropped a header field whose name or value would break the answer: " + name);
    }));
    expire_after(core_->settings.write_timeout);
    http::async_write(socket_, *out, WriteDone{shared_from_this(), keep_alive, out});
  }

  // The end of an answer's write. It continues the connection's own chain of
  // work, and says so: a write that finishes at once (the usual case) then
  // completes on this thread right after the current handler, rather than
  // waking another worker to run it.
  struct WriteDone {
    std::shared_ptr<Session> self;
    bool keep_alive;
    std::shared_ptr<WireMessage> message;  // the general writer's message, kept until written

    void operator()(beast::error_code error, std::size_t) const { self->on_write(error, keep_alive); }
    friend bool asio_handler_is_continuation(WriteDone*) { return true; }
  };

  void on_write(beast::error_code error, bool keep_alive) {
    // An idle keep-alive connection holds no answer: the body's memory goes
    // back now rather than at the next answer, which may never come.
    std::string().swap(body_);
    if (error || !keep_alive) return close();
    read();
  }

  // Moves the deadline to `limit` from now; arms the timer when it is idle or
  // would fire only after the new deadline.
  void expire_after(Clock::duration limit) {
    deadline_ = Clock::now() + limit;
    if (!timer_armed_ || deadline_ < timer_expiry_) arm_timer();
  }

  void arm_timer() {
    timer_armed_ = true;
    timer_expiry_ = deadline_;
    timer_.expires_at(deadline_);
    // The wait holds the session weakly, so that a pending wait never keeps a
    // finished connection alive; an aborted wait was replaced or cancelled.
    timer_.async_wait([weak = weak_from_this()](beast::error_code error) {
      if (error) return;
      if (std::shared_ptr<Session> self = weak.lock()) self->on_timer();
    });
  }

  void on_timer() {
    timer_armed_ = false;
    if (Clock::now() < deadline_) return arm_timer();
    close();  // the read or write under way fails and ends the session
  }

  void close() {
    std::lock_guard lock(descriptor_mutex_);
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    socket_.close(ignored);
    descriptor_closed_ = true;
    timer_.cancel();
  }

  Socket socket_;
  Timer timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string head_;  // the head of the answer being written
  std::string body_;  // the body of the plain answer being written
  std::shared_ptr<Server::Core> core_;
  const int descriptor_ = socket_.native_handle();
  std::mutex descriptor_mutex_;
  bool descriptor_closed_ = false;  // guarded by descriptor_mutex_
  bool reading_ = false;
  bool closing_ = false;
  Clock::time_point deadline_{};
  bool timer_armed_ = false;
  Clock::time_point timer_expiry_{};  // when the armed timer fires
};

void Server::Core::accept() {
  net::io_context& context = runtime->impl().context;
  // Pending operations hold the core weakly: the core owns the acceptor, and
  // a strong reference from its own pending accept would keep it alive for
  // ever.
  acceptor->async_accept(net::make_strand(context), [weak = weak_from_this()](beast::error_code error,
                                                                               Socket socket) {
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
    if (core->stopping.load()) {
      beast::error_code ignored;
      socket.close(ignored);
    } else {
      auto session = std::make_shared<Session>(std::move(socket), core);
      core->register_session(session);
      session->start();
    }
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
  return "aborting due to runtime failure";
}

Server::Server(ServerSettings settings) : core_(std::make_shared<Core>(std::move(settings))) {
  core_->fairings.push_back(std::make_shared<SecurityHeaders>());
}

Server::~Server() {
  bool running;
  {
    std::lock_guard lock(core_->mutex);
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
  TRY(start(runtime));
  return wait();
}

Expected<void, LaunchError> Server::start(Runtime& runtime) {
  Core& core = *core_;
  const ServerSettings& s = core.settings;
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
  net::io_context& context = runtime.impl().context;
  core.body_limit = 0;
  for (const auto& [kind, bytes] : s.limits) core.body_limit = std::max(core.body_limit, bytes);
  core.dispatcher.emplace(core.router, core.state, core.fairings, core.logger, s.ident);

  beast::error_code error;
  net::ip::address address = net::ip::make_address(s.address, error);
  tcp::endpoint endpoint(address, static_cast<std::uint16_t>(s.port));
  core.acceptor.emplace(net::make_strand(context));
  core.accept_retry.emplace(core.acceptor->get_executor());
  auto bind_failure = [&](const beast::error_code& cause) {
    std::string detail = "failed to bind the network socket to " + endpoint_text(s.address, static_cast<std::uint16_t>(s.port)) + ": " + cause.message();
    core.logger.error(detail);
    core.acceptor.reset();
    return Unexpected(LaunchError(LaunchError::Kind::Bind, detail));
  };
  if (core.acceptor->open(endpoint.protocol(), error)) return bind_failure(error);
  if (core.acceptor->set_option(net::socket_base::reuse_address(true), error)) return bind_failure(error);
  if (core.acceptor->bind(endpoint, error)) return bind_failure(error);
  if (core.acceptor->listen(net::socket_base::max_listen_connections, error)) {
    std::string detail = "failed to listen on " + endpoint_text(s.address, static_cast<std::uint16_t>(s.port)) + ": " + error.message();
    core.logger.error(detail);
    core.acceptor.reset();
    return Unexpected(LaunchError(LaunchError::Kind::Io, detail));
  }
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
    core.started = true;
  }
  net::post(core.acceptor->get_executor(), [core = core_] {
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
  if (core.stopped) return {};
  core.changed.wait(lock, [&] { return core.shutdown_requested; });
  lock.unlock();

  core.stopping.store(true);
  // Stop accepting and give the signals their default actions back, so a
  // second Ctrl-C ends the process at once.
  // The acceptor and signal set are used on their strand only. The wait for
  // this step is bounded, since every worker may be busy in a handler.
  auto closed = std::make_shared<std::promise<void>>();
  net::post(core.acceptor->get_executor(), [core = core_, closed] {
    beast::error_code ignored;
    core->acceptor->close(ignored);
    core->accept_retry->cancel();
    core->signals->clear(ignored);
    core->signals->cancel(ignored);
    closed->set_value();
  });
  closed->get_future().wait_for(kStopStepTimeout);
  for (const auto& session : core.live_sessions()) session->request_close();

  lock.lock();
  auto all_closed = [&] { return core.sessions.empty(); };
  const std::chrono::seconds grace(core.settings.shutdown.grace);
  const std::chrono::seconds mercy(core.settings.shutdown.mercy);
  if (!core.changed.wait_for(lock, grace, all_closed)) {
    core.logger.info("grace period over; waiting for the last connections to close");
    if (!core.changed.wait_for(lock, mercy, all_closed)) {
      if (core.settings.shutdown.force) {
        lock.unlock();
        core.logger.info("mercy period over; closing the remaining connections");
        for (const auto& session : core.live_sessions()) session->force_close();
        lock.lock();
      } else {
        core.changed.wait(lock, all_closed);
      }
    }
  }
  core.stopped = true;
  lock.unlock();
  core.logger.info("Server stopped.");
  return {};
}

}  // namespace platform::web
