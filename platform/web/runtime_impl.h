// The inside of Runtime, for the few files that talk to Asio directly.
//
// Each socket thread runs an I/O context of its own, and a connection lives
// on one of them from its accept to its end. With one context shared by all
// the threads, every completion went through that context's one queue and
// lock, and threads put each other to sleep and woke each other on it: under
// many keep-alive clients of quick answers that hand-over cost more than the
// answers. With a context per thread, a connection's reads, writes and quick
// answers run on the thread whose poll saw them ready, and a thread only
// sleeps in its own poll. Work of the pool comes back to a connection by a
// post to its own context.
#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/web/runtime.h"

namespace platform::web {

struct Runtime::Impl {
  // An I/O context whose pending operations can be dropped ahead of its
  // destruction (see Contexts).
  class SocketContext : public boost::asio::io_context {
   public:
    // Only its own thread runs the context: Asio may skip the hand-overs
    // between threads (other threads still post to it safely).
    SocketContext() : boost::asio::io_context(1) {}
    using boost::asio::io_context::shutdown;
  };

  // One socket thread's context, kept running while it has no work.
  struct Context {
    SocketContext context;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{context.get_executor()};
  };

  explicit Impl(std::size_t work_threads) : pool(work_threads) {}

  // The context of the acceptor, the signals and the repeating tasks.
  boost::asio::io_context& main_context() { return contexts[0]->context; }
  // The context a new connection lives on: each in turn.
  boost::asio::io_context& next_context() {
    return contexts[next.fetch_add(1, std::memory_order_relaxed) % contexts.size()]->context;
  }
  // Lets the threads end once their contexts run out of work, or at once.
  void release_contexts() {
    for (auto& c : contexts.list) c->work.reset();
  }
  void stop_contexts() {
    for (auto& c : contexts.list) c->context.stop();
  }

  // The contexts, one per socket thread. Their operations refer to each
  // other's objects: the acceptor's pending accept holds the socket of the
  // next connection on another context, and the last connection to end
  // releases the server's core, whose acceptor and signal set live on the
  // first. So every context drops its pending operations (and with them
  // the connections) while all of them still stand, as one context would
  // in its destructor, and only then are they destroyed.
  struct Contexts {
    std::vector<std::unique_ptr<Context>> list;
    ~Contexts() {
      for (auto& c : list) c->context.shutdown();
      list.clear();
    }
    std::unique_ptr<Context>& operator[](std::size_t i) { return list[i]; }
    std::size_t size() const { return list.size(); }
  };
  Contexts contexts;
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  WorkPool pool;

  // The socket threads that have not ended yet, for stop_within().
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t running_workers = 0;
};

}  // namespace platform::web
