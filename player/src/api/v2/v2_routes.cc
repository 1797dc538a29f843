#include "player/src/api/v2/v2_routes.h"

#include "player/src/api/common/page_cache.h"
#include "player/src/api/common/route_answers.h"
#include "player/src/api/common/route_state.h"
#include "player/src/api/v2/entities.h"
#include "player/src/api/v2/requests.h"
#include "player/src/api/v2/versions.h"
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
  return envelope_answer(answer_entities(*req, state.get<entity_store::MultiDatabase>(), state.get<PageCache>()));
}

HandlerResult versions_handler(Request& request, const State& state) {
  auto req = read_versions_req(request.query_text());
  if (!req) return Forward::query_mismatch(req.error());
  return envelope_answer(answer_versions(*req, state.get<StreamDataStep>(),
                                         state.get<entity_store::MultiDatabase>(), state.get<PageCache>()));
}

}  // namespace

std::vector<Route> v2_routes() {
  return {
      Route{"entities", Method::Get, "/entities", entities_handler},
      Route{"versions", Method::Get, "/versions", versions_handler},
  };
}

}  // namespace tovrel::player::api
