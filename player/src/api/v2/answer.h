// Turning a v2 handler's outcome into the HTTP answer.
//
//  - a response envelope: status 200, Content-Type "application/json", the
//    compact JSON text;
//  - a TovrelError: status 500, the error's message as the whole body, with
//    its Content-Length and no Content-Type;
//  - an InternalFailure: a handler failure, which the web framework answers
//    with its default 500 page after printing the cause.
#pragma once

#include "platform/web/response.h"
#include "tovrel_lib/src/envelopes.h"
#include "tovrel_lib/src/err.h"

namespace tovrel::player::api {

platform::web::HandlerResult entity_page_answer(Outcome<MemorantResponse<MemorantEntity>> outcome);

}  // namespace tovrel::player::api
