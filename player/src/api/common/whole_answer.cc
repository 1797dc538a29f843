#include "player/src/api/common/whole_answer.h"

#include <algorithm>
#include <memory>

namespace tovrel::player::api {

bool WholeAnswer::keep_going(std::int64_t change) {
  if (stopped_) return false;
  gathered_ = std::max<std::int64_t>(0, gathered_ + change);
  if (request_.cancellation.requested() ||
      !reservation_.resize(static_cast<std::uint64_t>(gathered_) * memory_per_byte_)) {
    stopped_ = true;
  }
  return !stopped_;
}

platform::web::Response WholeAnswer::finish(platform::web::Response response) {
  // The gathered records go with the handler's return; from then on the
  // answer holds its text only. A body larger than what was reckoned for it
  // must still fit.
  if (!reservation_.resize(std::max<std::uint64_t>(reservation_.bytes(), response.body_bytes().size()))) {
    return platform::web::answer_too_large();
  }
  (void)reservation_.resize(response.body_bytes().size());
  response.reservation = std::make_shared<platform::web::AnswerBudget::Reservation>(std::move(reservation_));
  return response;
}

}  // namespace tovrel::player::api
