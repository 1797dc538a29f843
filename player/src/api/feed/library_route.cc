// GET /tovrel/feed/story?id=<story id>[&time=<milliseconds>]: the stored
// document of one library story, an entity of the type "librarystory", as it
// was at the moment (default: now).
//
// `id` is required (its first occurrence counts); without it the route steps
// aside, so the feed route, when mounted, answers the path as the kind
// "story". The story's document is answered only when it is a JSON array; a
// story that does not exist yet at the moment has the empty object as its
// document, and that, like any other non-array, is a handler failure.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/json/json.h"
#include "platform/web/form.h"
#include "player/src/api/common/route_lanes.h"
#include "player/src/api/common/route_answers.h"
#include "player/src/api/feed/feed_moments.h"
#include "player/src/api/feed/feed_routes.h"
#include "tovrel_lib/src/entity_store/multi_database.h"

namespace tovrel::player::api {
namespace {

using platform::web::Forward;
using platform::web::HandlerFailure;
using platform::web::HandlerResult;
using platform::web::parse_integer;
using platform::web::parse_text;
using platform::web::QueryForm;
using platform::web::Request;
using platform::web::Response;
using platform::web::State;

constexpr const char* kLibraryStoryType = "librarystory";

HandlerResult library_handler(Request& request, const State& state) {
  QueryForm form(request.query_text());
  const auto time = form.optional("time", parse_integer<std::int64_t>);
  const auto id = form.required("id", parse_text);
  if (form.failed()) return Forward::query_mismatch(form.errors());

  platform::time::UtcDateTime moment = current_utc_time();
  if (time) {
    auto requested = moment_from_millis(*time);
    if (!requested) return HandlerFailure{500, "library `time` " + std::to_string(*time) + " is out of range"};
    moment = *requested;
  }

  const auto& store = state.get<entity_store::MultiDatabase>();
  auto entity = store.read_entity(kLibraryStoryType, *id, entity_store_moment(moment));
  if (!entity) return error_answer(entity.error());
  if (!(*entity)->data.is_array()) {
    return HandlerFailure{500, "library story " + *id + " is not a JSON array at that moment"};
  }
  std::string body;
  platform::json::write_json(body, (*entity)->data);
  return Response::json(std::move(body));
}

}  // namespace

std::vector<platform::web::Route> library_routes() {
  return {platform::web::Route{"library", platform::web::Method::Get, "/feed/story", library_handler,
                               pick_lane(library_lane)}};
}

}  // namespace tovrel::player::api
