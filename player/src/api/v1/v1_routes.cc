/*
 * Builds the v1 route table and the handlers behind it. The games and game-updates handlers parse
 * the query text, take the MultiDatabase (and, for updates, the PageCache) from the server state
 * and build the whole answer through answer_built_whole, which hands a StopCheck to the listing.
 * Site updates come straight from a SiteUpdatesAnswer held in the state. An asset has two
 * handlers: get_asset rebuilds the asked version from the ResourceManager, and get_asset_quick
 * answers from kept_asset_answer or returns nullopt when that has nothing.
 */
#include "player/src/api/v1/v1_routes.h"

#include "player/src/api/common/page_cache.h"
#include "player/src/api/common/route_answers.h"
#include "player/src/api/common/route_lanes.h"
#include "player/src/api/common/whole_answer.h"
#include "player/src/api/v1/game_updates.h"
#include "player/src/api/v1/games.h"
#include "player/src/api/v1/site_routes.h"
#include "player/src/api/v1/user_agent.h"
#include "tovrel_lib/src/entity_store/multi_database.h"
#include "tovrel_lib/src/site/manager.h"

namespace tovrel::player::api {
namespace {

using platform::web::HandlerResult;
using platform::web::Method;
using platform::web::Request;
using platform::web::Route;
using platform::web::State;

HandlerResult games(Request& request, const State& state) {
  // The User-Agent is read from the request so list_games can treat the replay client apart; the
  // end-to-end test shows a malformed `before` accepted for it but answered with 500 for others.
  return answer_built_whole(request, kDocumentMemoryPerByte, [&](const StopCheck& stop) {
    return v1::list_games(v1::read_games_request(request.query_text()), UserAgent::from_request(request),
                          state.get<entity_store::MultiDatabase>(), stop);
  });
}

HandlerResult game_updates(Request& request, const State& state) {
  return answer_built_whole(request, kDocumentMemoryPerByte, [&](const StopCheck& stop) {
    return v1::list_game_updates(v1::read_game_updates_request(request.query_text()),
                                 state.get<entity_store::MultiDatabase>(), state.get<PageCache>(), stop);
  });
}

HandlerResult site_updates(Request&, const State& state) {
  // The request is not read: the answer is whatever SiteUpdatesAnswer has prepared from the
  // resource manager.
  return state.get<v1::SiteUpdatesAnswer>().answer();
}

HandlerResult get_asset(Request& request, const State& state) {
  // Both segments are always there when the pattern matched.
  HandlerResult result =
      v1::asset_answer(state.get<site::ResourceManager>(), *request.param("r_type"), *request.param("r_idx"));
  // The version is rebuilt whole; it is answered within the answer budget.
  if (auto* response = std::get_if<platform::web::Response>(&result.value())) {
    // Only a successful Response goes through WholeAnswer; a handler failure or other result is
    // returned unchanged below.
    return WholeAnswer(request, 1).finish(std::move(*response));
  }
  return result;
}

// A version the store keeps whole, answered where the request was read.
std::optional<platform::web::Response> get_asset_quick(Request& request, const State& state) {
  auto answer =
      v1::kept_asset_answer(state.get<site::ResourceManager>(), *request.param("r_type"), *request.param("r_idx"));
  // No answer from kept_asset_answer: nullopt, and no response is produced here.
  if (!answer) return std::nullopt;
  return WholeAnswer(request, 1).finish(std::move(*answer));
}

}  // namespace

std::vector<Route> v1_routes() {
  return {
      Route{"get_asset", Method::Get, "/assets/<r_type>/<r_idx>", get_asset, pick_lane(asset_lane), get_asset_quick},
      Route{"site_updates", Method::Get, "/site/updates", site_updates},
      Route{"games", Method::Get, "/games", games, pick_lane(games_lane)},
      Route{"game_updates", Method::Get, "/games/updates", game_updates, pick_lane(game_updates_lane)},
  };
}

}  // namespace tovrel::player::api
