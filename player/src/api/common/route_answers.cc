#include "player/src/api/common/route_answers.h"

namespace tovrel::player {

platform::web::Response error_answer(const TovrelError& error) {
  TovrelError::HttpAnswer answer = error.http_answer();
  return platform::web::Response::raw(answer.status, std::move(answer.body));
}

platform::web::HandlerResult failure_answer(const Failure& failure) {
  if (failure.is_tovrel_error()) return error_answer(failure.tovrel_error());
  return platform::web::HandlerFailure{platform::web::status::kInternalServerError, failure.internal().cause};
}

}  // namespace tovrel::player
