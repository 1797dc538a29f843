// The HTTP answer of a library error: status 500, the error's message as the
// whole body (sent with its Content-Length) and no Content-Type. It is a
// normal answer, not a handler failure, so the framework's error pages are not
// used and the response fairings run on it as on any other.
#pragma once

#include <utility>

#include "platform/web/response.h"
#include "tovrel_lib/src/err.h"

namespace tovrel::player::api {

inline platform::web::Response error_answer(const TovrelError& error) {
  TovrelError::HttpAnswer answer = error.http_answer();
  return platform::web::Response::raw(answer.status, std::move(answer.body));
}

}  // namespace tovrel::player::api
