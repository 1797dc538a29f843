// The inside of Server, shared by the server and its connections (session.h):
// settings, routes, fairings, the answer budget, the acceptor and the list
// of live connections that a stop goes through.
#pragma once

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/web/answer_budget.h"
#include "platform/web/dispatcher.h"
#include "platform/web/server.h"

namespace platform::web {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// Each connection's socket and timer run on the I/O context of one socket
// thread (runtime_impl.h), whose one thread runs its handlers one at a time:
// a connection needs no strand of its own.
using ConnectionExecutor = net::io_context::executor_type;
using Socket = tcp::socket::rebind_executor<ConnectionExecutor>::other;

class Session;

struct Server::Core : std::enable_shared_from_this<Server::Core> {
  explicit Core(ServerSettings s)
      : settings(std::move(s)),
        logger(settings.log_level, settings.cli_colors),
        answer_budget(settings.answer_budget, settings.small_answer, settings.small_answer_room) {}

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
  AnswerBudget answer_budget;
  // Where a streamed body of an answer made on a socket thread is pulled.
  std::shared_ptr<WorkLane> streaming_lane;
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

}  // namespace platform::web
