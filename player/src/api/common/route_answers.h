// How the routes' results become HTTP answers.
//
//  - a record envelope: status 200, Content-Type "application/json", the
//    envelope's compact JSON text as body;
//  - a TovrelError: status 500 with the error's message as the whole body,
//    sent with its Content-Length and no Content-Type, so that clients read
//    the store's own text. It is a normal answer, not a handler failure, so
//    the framework's error pages are not used and the response fairings run
//    on it as on any other;
//  - any other failure (a date that does not parse, an undecodable site
//    delta): a handler failure, which the framework answers with its default
//    500 page while the cause goes to standard error.
#pragma once

#include <string>
#include <utility>

#include "platform/web/response.h"
#include "tovrel_lib/src/err.h"

namespace tovrel::player {

platform::web::Response error_answer(const TovrelError& error);
platform::web::HandlerResult failure_answer(const Failure& failure);

template <typename Envelope>
platform::web::Response json_answer(const Envelope& envelope) {
  std::string text;
  envelope.append_json(text);
  return platform::web::Response::json(std::move(text));
}

// The answer of an operation that yields an envelope or a failure.
template <typename Envelope>
platform::web::HandlerResult envelope_answer(const Outcome<Envelope>& outcome) {
  if (!outcome) return failure_answer(outcome.error());
  return json_answer(*outcome);
}

}  // namespace tovrel::player
