/*
 * Moves and resizes Reservations against the shared atomic count. resize grants a growth only
 * under the ceiling that matches the reservation's new size, while resize_anyway moves the count
 * without a check. release and the destructor both go through resize_anyway.
 */
#include "platform/web/answer_budget.h"

#include <utility>

namespace platform::web {

AnswerBudget::Reservation& AnswerBudget::Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    release();
    count_ = std::move(other.count_);
    // Zeroing the moved-from bytes keeps its destructor from giving them back a second time.
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

bool AnswerBudget::Reservation::resize(std::uint64_t bytes) {
  if (count_ == nullptr || bytes <= bytes_) {
    resize_anyway(bytes);
    return true;
  }
  const Count& count = *count_;
  // With limit 100, small_room 20 and small_answer 10, growing to 8 bytes may bring the total to
  // 100, but growing to 50 only to 80.
  const std::uint64_t ceiling = bytes <= count.small_answer ? count.limit : count.limit - count.small_room;
  const std::uint64_t growth = bytes - bytes_;
  // Taken first and given back when too much, so that two growths at once
  // never both pass on the same room.
  const std::uint64_t before = count_->in_use.fetch_add(growth, std::memory_order_relaxed);
  if (before + growth > ceiling) {
    count_->in_use.fetch_sub(growth, std::memory_order_relaxed);
    return false;
  }
  bytes_ = bytes;
  return true;
}

void AnswerBudget::Reservation::resize_anyway(std::uint64_t bytes) noexcept {
  if (count_ != nullptr) {
    if (bytes >= bytes_) {
      count_->in_use.fetch_add(bytes - bytes_, std::memory_order_relaxed);
    } else {
      count_->in_use.fetch_sub(bytes_ - bytes, std::memory_order_relaxed);
    }
  }
  bytes_ = bytes;
}

}  // namespace platform::web
