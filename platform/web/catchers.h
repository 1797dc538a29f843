// The default answers for requests that no route answers, and for handler
// failures: a small HTML page with the status and its reason phrase.
//
//   status       the error's code, e.g. 404 or 500
//   Content-Type "text/html; charset=utf-8"
//   body         <!DOCTYPE html> page titled "<code> <reason>" with a heading
//                "<code>: <reason>", one sentence on the error, and the
//                server's name as a footer
//
// The sentences: 400 "The request could not be understood by the server due
// to malformed syntax.", 404 "The requested resource could not be found.",
// 413 "The request is larger than the server is willing or able to
// process.", 431 "The request's header fields are too large.", 500 "The
// server encountered an internal error while processing this request."; other
// codes have none.
#pragma once

#include <string_view>

#include "platform/web/response.h"

namespace platform::web {

Response default_catcher(int status);

}  // namespace platform::web
