// GET /tovrel/feed/<kind>: feed events chosen by time, by season and phase, or
// by a team, player or game.
//
// Query values, all optional (missing, malformed, out-of-range or repeated
// values are absent, so the route never steps aside for its query):
//   id        UUID of the team, player or game (tag kinds only)
//   time      moment in milliseconds since the epoch
//   start     moment as RFC 3339 text; wins over `time`
//   category  signed 8-bit category filter; default: every category
//   limit     most events to answer; default 1000 by phase, else 100
//   phase     unsigned 8-bit phase  } both present: the first events of that
//   season    signed 8-bit season   } phase ("global" only)
// Without `start` and `time` the moment is the current time.
//
// The feed store is held under its mutex for the whole request: reading
// events moves the data file's position and fills the event cache. The
// events gathered count against the answer budget, and the selection stops
// at the next event when the budget cannot hold more (the answer is then
// answer_too_large()) or the client has gone.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/uuid/uuid.h"
#include "platform/web/form.h"
#include "player/src/api/common/route_lanes.h"
#include "player/src/api/common/whole_answer.h"
#include "player/src/api/common/route_answers.h"
#include "player/src/api/common/route_state.h"
#include "player/src/api/feed/feed_moments.h"
#include "player/src/api/feed/feed_routes.h"
#include "tovrel_lib/src/feed/feed_database.h"

namespace tovrel::player::api {
namespace {

using platform::time::UtcDateTime;
using platform::web::HandlerFailure;
using platform::web::HandlerResult;
using platform::web::parse_integer;
using platform::web::parse_text;
using platform::web::QueryForm;
using platform::web::Request;
using platform::web::Response;
using platform::web::State;

constexpr std::size_t kDefaultPhaseLimit = 1000;
constexpr std::size_t kDefaultLimit = 100;

struct FeedQuery {
  std::optional<std::string> id;
  std::optional<std::int64_t> time;
  std::optional<std::string> start;
  std::optional<std::int8_t> category;
  std::optional<std::uint64_t> limit;
  std::optional<std::uint8_t> phase;
  std::optional<std::int8_t> season;
};

FeedQuery read_query(const Request& request) {
  QueryForm form(request.query_text());
  FeedQuery query;
  query.id = form.optional("id", parse_text);
  query.time = form.optional("time", parse_integer<std::int64_t>);
  query.start = form.optional("start", parse_text);
  query.category = form.optional("category", parse_integer<std::int8_t>);
  query.limit = form.optional("limit", parse_integer<std::uint64_t>);
  query.phase = form.optional("phase", parse_integer<std::uint8_t>);
  query.season = form.optional("season", parse_integer<std::int8_t>);
  return query;
}

std::optional<feed::TagKind> tag_kind(const std::string& kind) {
  if (kind == "team") return feed::TagKind::Team;
  if (kind == "player") return feed::TagKind::Player;
  if (kind == "game") return feed::TagKind::Game;
  return std::nullopt;
}

// The events as a JSON array, in a buffer sized from what was gathered;
// answer_too_large() when the selection was stopped.
Response events_answer(const std::vector<feed::FeedEvent>& events, WholeAnswer& whole) {
  if (whole.stopped()) return platform::web::answer_too_large();
  std::string body;
  body.reserve(WholeAnswer::text_room(whole.gathered()));
  feed::append_json(body, events);
  return whole.finish(Response::json(std::move(body)));
}

HandlerResult answer_feed(const std::string& kind, const FeedQuery& query, feed::FeedDatabase& db,
                          WholeAnswer& whole) {
  // The moments are read before the kind is looked at, so a bad `start` or
  // `time` fails the request whatever the kind.
  std::optional<UtcDateTime> start;
  if (query.start) {
    auto parsed = read_date_time("feed `start`", *query.start);
    if (!parsed) return HandlerFailure{500, std::move(parsed).error()};
    start = *parsed;
  }
  const UtcDateTime now = current_utc_time();
  std::optional<UtcDateTime> time;
  if (query.time) {
    time = moment_from_millis(*query.time);
    if (!time) return HandlerFailure{500, "feed `time` " + std::to_string(*query.time) + " is out of range"};
  }
  const UtcDateTime moment = start ? *start : time ? *time : now;
  const std::int8_t category = query.category.value_or(feed::kAnyCategory);

  const StopCheck stop = whole.stop_check();
  if (kind == "global") {
    if (query.phase && query.season) {
      auto events = db.events_by_phase(*query.season, *query.phase, query.limit.value_or(kDefaultPhaseLimit), stop);
      return events ? events_answer(*events, whole) : error_answer(events.error());
    }
    auto events = db.events_before(moment, query.limit.value_or(kDefaultLimit), category, stop);
    return events ? events_answer(*events, whole) : error_answer(events.error());
  }
  std::optional<feed::TagKind> tag = tag_kind(kind);
  if (!tag) return error_answer(TovrelError::entity_type_not_found());
  if (!query.id) return error_answer(TovrelError::entity_not_found());
  auto uuid = platform::parse_uuid(*query.id);
  if (!uuid) return HandlerFailure{500, "feed `id` is not a UUID: " + uuid.error()};
  auto events = db.events_by_tag_and_time(moment, *uuid, *tag, query.limit.value_or(kDefaultLimit), category, stop);
  return events ? events_answer(*events, whole) : error_answer(events.error());
}

HandlerResult feed_handler(Request& request, const State& state) {
  const FeedQuery query = read_query(request);
  LockedFeed& feed = state.get<LockedFeed>();
  WholeAnswer whole(request, kEventMemoryPerByte);
  std::lock_guard lock(feed.mutex);
  return answer_feed(*request.param("kind"), query, feed.db, whole);
}

}  // namespace

std::vector<platform::web::Route> feed_routes() {
  return {platform::web::Route{"feed", platform::web::Method::Get, "/feed/<kind>", feed_handler, pick_lane(feed_lane)}};
}

}  // namespace tovrel::player::api
