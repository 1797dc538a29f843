// Whether the answer to a request is still wanted.
//
// It is requested when the request's connection has ended before the answer
// is complete: the server notices that the client went away, or closes the
// connection itself at the end of its stop. Long handler work looks at it
// between its steps and ends early, since nobody will read its answer.
//
// While the answer is being made, the server gives the cancellation a probe
// that looks at the connection (a peek at the socket, without reading it).
// requested() asks the probe at most once every kProbeInterval, so work that
// looks often pays one clock read per look, and work that ends within the
// interval never probes at all. Copies share one state; any thread may ask.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform::web {

inline constexpr std::chrono::milliseconds kProbeInterval{50};

class Cancellation {
 public:
  // True when the answer's reader has gone.
  using Probe = std::function<bool()>;

  Cancellation() : state_(std::make_shared<State>()) {}

  // Set once, before the work that asks is started.
  void set_probe(Probe probe) const {
    state_->probe = std::move(probe);
    state_->next_probe.store(now() + kProbeInterval.count() * 1'000'000, std::memory_order_relaxed);
  }

  bool requested() const {
    State& state = *state_;
    if (state.flag.load(std::memory_order_relaxed)) return true;
    if (!state.probe) return false;
    std::int64_t due = state.next_probe.load(std::memory_order_relaxed);
    const std::int64_t at = now();
    // One asker probes at a time; the others go on with the flag as it is.
    if (at < due || !state.next_probe.compare_exchange_strong(due, at + kProbeInterval.count() * 1'000'000)) {
      return state.flag.load(std::memory_order_relaxed);
    }
    if (state.probe()) request();
    return state.flag.load(std::memory_order_relaxed);
  }
  void request() const { state_->flag.store(true, std::memory_order_relaxed); }

 private:
  struct State {
    std::atomic<bool> flag{false};
    std::atomic<std::int64_t> next_probe{0};  // steady-clock nanoseconds
    Probe probe;
  };
  static std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  std::shared_ptr<State> state_;
};

}  // namespace platform::web
