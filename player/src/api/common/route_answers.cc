/*
 * Maps results to answers: a TovrelError becomes a raw 500 response carrying only its message,
 * while any other Failure becomes a HandlerFailure whose cause the framework reports instead.
 */
#include "player/src/api/common/route_answers.h"

#include "platform/web/status.h"

namespace tovrel::player {

platform::web::Response error_answer(const TovrelError& error) {
  return platform::web::Response::raw(platform::web::status::kInternalServerError, error.message());
}

platform::web::HandlerResult failure_answer(const Failure& failure) {
  if (failure.is_tovrel_error()) return error_answer(failure.tovrel_error());
  return platform::web::HandlerFailure{platform::web::status::kInternalServerError, failure.internal().cause};
}

}  // namespace tovrel::player
