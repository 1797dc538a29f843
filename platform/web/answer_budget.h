// A server-wide bound on the memory held by answers in flight: answers being
// built and answers waiting to be written to their clients.
//
// An answer that must be built whole before it is sent (its length goes out
// first) takes a Reservation and grows it as the answer grows; a growth that
// would take the budget past its limit is refused, and the answer's builder
// then stops and answers answer_too_large() (response.h) instead. Small
// answers (at most `always_allowed` bytes) are counted but never refused, so
// that a budget taken up by large answers never fails the common small ones.
// Releasing is automatic: a Reservation gives its bytes back when it is
// destroyed, which for an answer is once its last byte has been written. A
// reservation keeps the budget's count alive, so it may outlive the server.
//
// What a byte of a reservation stands for is the reserver's estimate of the
// memory its answer holds (records being gathered, then the text written).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace platform::web {

class AnswerBudget {
  struct Count {
    Count(std::uint64_t l, std::uint64_t a) : limit(l), always_allowed(a) {}
    const std::uint64_t limit;
    const std::uint64_t always_allowed;
    std::atomic<std::uint64_t> in_use{0};
  };

 public:
  AnswerBudget(std::uint64_t limit, std::uint64_t always_allowed)
      : count_(std::make_shared<Count>(limit, always_allowed)) {}
  AnswerBudget(const AnswerBudget&) = delete;
  AnswerBudget& operator=(const AnswerBudget&) = delete;

  class Reservation {
   public:
    Reservation() = default;  // held against no budget: every size is granted
    Reservation(Reservation&& other) noexcept = default;
    Reservation& operator=(Reservation&& other) noexcept;
    ~Reservation() { (void)resize(0); }

    // Makes the reservation `bytes` large. Shrinking always succeeds;
    // growing fails (and nothing changes) when it would take the budget past
    // its limit and `bytes` is more than the always allowed size.
    bool resize(std::uint64_t bytes);
    std::uint64_t bytes() const { return bytes_; }

   private:
    friend class AnswerBudget;
    explicit Reservation(std::shared_ptr<Count> count) : count_(std::move(count)) {}

    std::shared_ptr<Count> count_;
    std::uint64_t bytes_ = 0;
  };

  Reservation reserve() const { return Reservation(count_); }

  std::uint64_t limit() const { return count_->limit; }
  std::uint64_t always_allowed() const { return count_->always_allowed; }
  std::uint64_t in_use() const { return count_->in_use.load(std::memory_order_relaxed); }

 private:
  std::shared_ptr<Count> count_;
};

}  // namespace platform::web
