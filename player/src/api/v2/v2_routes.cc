/*
 * Defines the two handlers under /tovrel/v2 and the route table that mounts them. Each handler
 * first reads its query form, and a form that does not fit is forwarded with the form's errors
 * instead of failing. Entities answers and ordinary versions answers are built whole with a stop
 * check. Versions in stream mode are handed to answer_stream with the configured step and the
 * request's cancellation. Entities also has a quick path that is tried where the request is read.
 */
#include "player/src/api/v2/v2_routes.h"

#include "player/src/api/common/page_cache.h"
#include "player/src/api/common/route_answers.h"
#include "player/src/api/common/route_state.h"
#include "player/src/api/common/route_lanes.h"
#include "player/src/api/v2/entities.h"
#include "player/src/api/v2/requests.h"
#include "player/src/api/v2/versions.h"
#include "player/src/api/common/whole_answer.h"
#include "tovrel_lib/src/entity_store/multi_database.h"

namespace tovrel::player::api {
namespace {

using platform::web::Forward;
using platform::web::HandlerResult;
using platform::web::Method;
using platform::web::Request;
using platform::web::Route;
using platform::web::State;

HandlerResult entities_handler(Request& request, const State& state) {
  auto req = read_entity_req(request.query_text());
  if (!req) return Forward::query_mismatch(req.error());
  return answer_built_whole(request, kDocumentMemoryPerByte, [&](const StopCheck& stop) {
    return answer_entities(*req, state.get<entity_store::MultiDatabase>(), state.get<PageCache>(), stop);
  });
}

// A cached entity, or a few, answered where the request was read.
std::optional<platform::web::Response> entities_quick(Request& request, const State& state) {
  auto req = read_entity_req(request.query_text());
  // nullopt means no quick answer: a form that does not fit, no ready page, or a failure whose
  // answer is not a plain Response.
  if (!req) return std::nullopt;
  auto page = ready_entities(*req, state.get<entity_store::MultiDatabase>());
  if (!page) return std::nullopt;
  if (!*page) {
    HandlerResult failed = failure_answer(page->error());
    // failure_answer may give something other than a Response, and only a plain Response is
    // answered here.
    auto* response = std::get_if<platform::web::Response>(&failed.value());
    return response != nullptr ? std::optional(std::move(*response)) : std::nullopt;
  }
  return WholeAnswer(request, kDocumentMemoryPerByte).json(**page);
}

HandlerResult versions_handler(Request& request, const State& state) {
  auto req = read_versions_req(request.query_text());
  if (!req) return Forward::query_mismatch(req.error());
  const auto& store = state.get<entity_store::MultiDatabase>();
  // Stream mode is chosen before the whole-answer path, because its body is streamed rather than
  // built whole.
  if (is_stream_request(*req)) return answer_stream(*req, state.get<StreamDataStep>(), store, request.cancellation);
  return answer_built_whole(request, kDocumentMemoryPerByte, [&](const StopCheck& stop) {
    return answer_versions(*req, store, state.get<PageCache>(), stop);
  });
}

}  // namespace

std::vector<Route> v2_routes() {
  return {
      Route{"entities", Method::Get, "/entities", entities_handler, pick_lane(paged_listing_lane), entities_quick},
      Route{"versions", Method::Get, "/versions", versions_handler, pick_lane(versions_lane)},
  };
}

}  // namespace tovrel::player::api
