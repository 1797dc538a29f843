#include "platform/web/answer_budget.h"

#include <utility>


namespace platform::web {

AnswerBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

AnswerBudget::Reservation& AnswerBudget::Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    (void)resize(0);
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

bool AnswerBudget::Reservation::resize(std::uint64_t bytes) {
  if (budget_ == nullptr) {
    bytes_ = bytes;
    return true;
  }
  std::atomic<std::uint64_t>& in_use = budget_->in_use_;
  if (bytes <= bytes_) {
    in_use.fetch_sub(bytes_ - bytes, std::memory_order_relaxed);
    bytes_ = bytes;
    return true;
  }
  const std::uint64_t growth = bytes - bytes_;
  const std::uint64_t before = in_use.fetch_add(growth, std::memory_order_relaxed);
  if (bytes > budget_->always_allowed_ && before + growth > budget_->limit_) {
    in_use.fetch_sub(growth, std::memory_order_relaxed);
    return false;
  }
  bytes_ = bytes;
  return true;
}

}  // namespace platform::web
