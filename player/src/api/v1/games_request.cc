/*
 * Reads the games listing's query into V1GamesReq, or into nullopt when the query strays outside
 * the form. Each field is read on its own by `optional` with its parser, so a bad or repeated
 * value clears just that field.
 */
#include "player/src/api/v1/games_request.h"

#include "platform/web/form.h"

namespace tovrel::player::api::v1 {

using platform::web::parse_bool;
using platform::web::parse_integer;
using platform::web::parse_text;

std::optional<V1GamesReq> read_games_request(std::string_view query) {
  platform::web::QueryForm form(query);
  // One stray key drops every filter, not just itself: "?season=3&id=x" lists all games. That is
  // why this check runs before any field is read.
  if (form.has_key_outside({"after", "before", "count", "day", "season", "finished", "order", "pitcher", "started",
                            "team", "tournament", "weather"})) {
    return std::nullopt;
  }
  V1GamesReq request;
  request.after = form.optional("after", parse_text);
  request.before = form.optional("before", parse_text);
  request.count = form.optional("count", parse_integer<std::uint64_t>);
  request.day = form.optional("day", parse_integer<std::int32_t>);
  request.season = form.optional("season", parse_integer<std::int32_t>);
  // `finished` maps to the document's "finalized" flag in the route, while `started` maps to
  // "started".
  request.finished = form.optional("finished", parse_bool);
  request.order = form.optional("order", parse_order);
  request.pitcher = form.optional("pitcher", parse_text);
  request.started = form.optional("started", parse_bool);
  request.team = form.optional("team", parse_text);
  request.tournament = form.optional("tournament", parse_integer<std::int32_t>);
  request.weather = form.optional("weather", parse_text);
  return request;
}

}  // namespace tovrel::player::api::v1
