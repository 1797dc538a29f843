/*
 * Maps a v2 entity-page outcome to its HTTP answer: a page is appended as JSON text to a string
 * and sent as a JSON response, a TovrelError becomes a raw response with the status and body it
 * chooses, and any other failure becomes a handler failure with status 500 carrying its cause.
 */
#include "player/src/api/v2/answer.h"

namespace tovrel::player::api {
namespace {

platform::web::Response tovrel_error_answer(const TovrelError& error) {
  TovrelError::HttpAnswer http = error.http_answer();
  return platform::web::Response::raw(http.status, std::move(http.body));
}

}  // namespace

platform::web::HandlerResult entity_page_answer(Outcome<MemorantResponse<MemorantEntity>> outcome) {
  if (!outcome) {
    const Failure& failure = outcome.error();
    if (failure.is_tovrel_error()) return tovrel_error_answer(failure.tovrel_error());
    return platform::web::HandlerFailure{platform::web::status::kInternalServerError, failure.internal().cause};
  }
  std::string body;
  outcome->append_json(body);
  return platform::web::Response::json(std::move(body));
}

}  // namespace tovrel::player::api
