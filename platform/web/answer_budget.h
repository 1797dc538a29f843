// A server-wide bound on the memory held for clients: answers being built,
// answers and chunks of answers waiting to be written, whatever the route
// and whatever their size.
//
// Whatever holds bytes for a client takes a Reservation and grows it as it
// grows; a growth that the budget cannot hold is refused (and nothing
// changes). The holder then lets go: an answer that has not begun to go out
// is answered with answer_too_large() (response.h) instead, a chunk of one
// that has waits for room. Releasing is automatic: a Reservation gives its
// bytes back when it shrinks or is destroyed, which for an answer is once
// its last byte has been written. A reservation keeps the budget's count
// alive, so it may outlive the server.
//
// Small answers and the rest: most answers are small (one team, a short
// page) and cost little each, while a few large ones (long listings, stream
// answers) can take the whole budget between them. So the last `small_room`
// bytes of the limit are for small answers only: a reservation of at most
// `small_answer` bytes may grow while the total in use stays within the
// limit, a larger one only while it stays within limit - small_room. However
// many large answers are in flight, the small ones keep that room; they are
// refused only when they fill it themselves.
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
    Count(std::uint64_t l, std::uint64_t s, std::uint64_t r) : limit(l), small_answer(s), small_room(r) {}
    const std::uint64_t limit;
    const std::uint64_t small_answer;
    const std::uint64_t small_room;
    std::atomic<std::uint64_t> in_use{0};
  };

 public:
  // `small_room` is taken as at most `limit`.
  AnswerBudget(std::uint64_t limit, std::uint64_t small_answer, std::uint64_t small_room)
      : count_(std::make_shared<Count>(limit, small_answer, small_room < limit ? small_room : limit)) {}
  AnswerBudget(const AnswerBudget&) = delete;
  AnswerBudget& operator=(const AnswerBudget&) = delete;

  class Reservation {
   public:
    Reservation() = default;  // held against no budget: every size is granted
    Reservation(Reservation&& other) noexcept = default;
    Reservation& operator=(Reservation&& other) noexcept;
    ~Reservation() { release(); }

    // Makes the reservation `bytes` large. Shrinking always succeeds;
    // growing fails (and nothing changes) when the budget cannot hold it
    // (see above).
    bool resize(std::uint64_t bytes);
    // Makes it `bytes` large even past the limit: for bytes that are already
    // held and can only be let go by writing them. They still count, so
    // that others wait until they have gone.
    void resize_anyway(std::uint64_t bytes) noexcept;
    void release() noexcept { resize_anyway(0); }
    std::uint64_t bytes() const { return bytes_; }

   private:
    friend class AnswerBudget;
    explicit Reservation(std::shared_ptr<Count> count) : count_(std::move(count)) {}

    std::shared_ptr<Count> count_;
    std::uint64_t bytes_ = 0;
  };

  Reservation reserve() const { return Reservation(count_); }

  std::uint64_t limit() const { return count_->limit; }
  std::uint64_t small_answer() const { return count_->small_answer; }
  std::uint64_t small_room() const { return count_->small_room; }
  std::uint64_t in_use() const { return count_->in_use.load(std::memory_order_relaxed); }

 private:
  std::shared_ptr<Count> count_;
};

}  // namespace platform::web
