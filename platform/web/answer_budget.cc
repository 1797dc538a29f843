#include "platform/web/answer_budget.h"

#include <utility>

namespace platform::web {

AnswerBudget::Reservation& AnswerBudget::Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    (void)resize(0);
    count_ = std::move(other.count_);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

bool AnswerBudget::Reservation::resize(std::uint64_t bytes) {
  if (count_ == nullptr) {
    bytes_ = bytes;
    return true;
  }
  std::atomic<std::uint64_t>& in_use = count_->in_use;
  if (bytes <= bytes_) {
    in_use.fetch_sub(bytes_ - bytes, std::memory_order_relaxed);
    bytes_ = bytes;
    return true;
  }
  const std::uint64_t growth = bytes - bytes_;
  const std::uint64_t before = in_use.fetch_add(growth, std::memory_order_relaxed);
  if (bytes > count_->always_allowed && before + growth > count_->limit) {
    in_use.fetch_sub(growth, std::memory_order_relaxed);
    return false;
  }
  bytes_ = bytes;
  return true;
}

}  // namespace platform::web
