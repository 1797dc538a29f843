/*
 * Builds the runtime: create() starts one thread per socket context, and each thread reruns its
 * context after an exception escapes a handler. Running threads are counted under a mutex, so
 * stop_within() can wait for them against a deadline. A repeating task runs on a strand of the
 * main context. Each step holds a mutex that cancel() also takes, so once cancel() returns no step
 * runs or starts.
 */
#include "platform/web/runtime.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <mutex>
#include <system_error>

#include "platform/web/log.h"
#include "platform/web/runtime_impl.h"
#include "platform/web/settings.h"

namespace platform::web {

namespace net = boost::asio;

struct RepeatingTask::Shared : std::enable_shared_from_this<RepeatingTask::Shared> {
  Shared(net::io_context& context, std::chrono::nanoseconds period, std::function<bool()> step)
      : strand(net::make_strand(context)), timer(strand), period(period), step(std::move(step)) {}

  // The flag is checked under the mutex that cancel() sets it under, so a step either finishes
  // before cancel() locks or never starts. A false step ends the task without rearming the timer.
  void run() {
    {
      std::lock_guard lock(step_mutex);
      if (cancelled.load()) return;
      if (!step()) return;
    }
    timer.expires_after(period);
    // The handler holds the shared state strongly, so the task outlives a dropped handle while a
    // wait is pending; a cancelled wait gets an error and ends the chain.
    timer.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
      if (!error) self->run();
    });
  }

  net::strand<net::io_context::executor_type> strand;
  net::steady_timer timer;
  std::chrono::nanoseconds period;
  std::function<bool()> step;
  std::mutex step_mutex;  // held while a step runs, and by cancel()
  std::atomic<bool> cancelled{false};
};

void RepeatingTask::cancel() {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->step_mutex);
    shared_->cancelled.store(true);
  }
  // The timer is only touched on its strand; the flag already stops any later step.
  net::post(shared_->strand, [shared = shared_] { shared->timer.cancel(); });
}

Runtime::Runtime(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Runtime::~Runtime() {
  // Stopping makes each run() return, so the joins end once handlers running now finish.
  impl_->release_contexts();
  impl_->stop_contexts();
  for (std::thread& worker : impl_->workers) {
    if (worker.joinable()) worker.join();
  }
}

bool Runtime::stop_within(std::chrono::milliseconds wait) {
  // The deadline is fixed first, so the socket threads get only what remains of `wait` after the
  // pool's stop, not a second full `wait`.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  impl_->release_contexts();
  impl_->stop_contexts();
  bool pool_ended = impl_->pool.stop(wait);
  std::unique_lock lock(impl_->mutex);
  bool workers_ended = impl_->ended.wait_until(lock, deadline, [&] { return impl_->running_workers == 0; });
  return pool_ended && workers_ended;
}

std::int64_t Runtime::default_worker_count() { return ServerSettings::default_worker_count(); }

// For example, 2 socket threads give max(4, 6) = 6 and 1 gives 4.
std::int64_t Runtime::default_work_threads(std::int64_t worker_threads) { return std::max<std::int64_t>(4, 3 * worker_threads); }

Expected<std::unique_ptr<Runtime>, std::string> Runtime::create(std::int64_t worker_threads, std::int64_t work_threads) {
  if (worker_threads <= 0) return Unexpected(std::string("Worker threads cannot be set to 0"));
  if (work_threads <= 0) work_threads = default_work_threads(worker_threads);
  try {
    auto impl = std::make_unique<Impl>(static_cast<std::size_t>(work_threads));
    std::unique_ptr<Runtime> runtime(new Runtime(std::move(impl)));
    Impl* shared = runtime->impl_.get();
    // Every context exists before any thread starts; each thread captures a reference to its own.
    for (std::int64_t i = 0; i < worker_threads; ++i) shared->contexts.list.push_back(std::make_unique<Impl::Context>());
    for (std::int64_t i = 0; i < worker_threads; ++i) {
      {
        std::lock_guard lock(shared->mutex);
        // The count rises before the thread starts, so a thread that ends at once cannot make
        // stop_within() see zero early.
        ++shared->running_workers;
      }
      net::io_context& context = shared->contexts[static_cast<std::size_t>(i)]->context;
      runtime->impl_->workers.emplace_back([shared, &context] {
        // A worker survives an exception escaping a completion handler, so
        // one faulty request cannot take a thread away from the server.
        for (;;) {
          // After an exception the same context runs again; only a normal return ends the loop.
          try {
            context.run();
            break;
          } catch (const std::exception& error) {
            print_failure({"runtime worker: ", error.what()});
          } catch (...) {
            print_failure({"runtime worker: unknown exception"});
          }
        }
        // The decrement and notify happen under the mutex, so stop_within()'s wait_until sees the
        // change.
        std::lock_guard lock(shared->mutex);
        --shared->running_workers;
        shared->ended.notify_all();
      });
    }
    return runtime;
  } catch (const std::system_error& error) {
    return Unexpected(std::string(error.what()));
  }
}


std::int64_t Runtime::worker_count() const { return static_cast<std::int64_t>(impl_->workers.size()); }

WorkPool& Runtime::work_pool() { return impl_->pool; }

RepeatingTask Runtime::spawn_repeating(std::chrono::nanoseconds period, std::function<bool()> step) {
  auto shared = std::make_shared<RepeatingTask::Shared>(impl_->main_context(), period, std::move(step));
  // The first step is posted rather than run here, so it too runs on a worker thread through the
  // strand.
  net::post(shared->strand, [shared] { shared->run(); });
  return RepeatingTask(shared);
}

}  // namespace platform::web
