/*
 * Reads the updates listing's query into V1GamesReq-like optional fields, one `optional` call per
 * key. A missing, repeated or unparsable value leaves only that field absent, and keys never asked
 * for are ignored, so reading never fails.
 */
#include "player/src/api/v1/game_updates_request.h"

#include "platform/web/form.h"

namespace tovrel::player::api::v1 {

using platform::web::parse_integer;
using platform::web::parse_text;

V1GameUpdatesReq read_game_updates_request(std::string_view query) {
  platform::web::QueryForm form(query);
  V1GameUpdatesReq request;
  request.after = form.optional("after", parse_text);
  request.before = form.optional("before", parse_text);
  request.count = form.optional("count", parse_integer<std::uint64_t>);
  request.day = form.optional("day", parse_integer<std::int32_t>);
  request.season = form.optional("season", parse_integer<std::int32_t>);
  request.order = form.optional("order", parse_order);
  request.tournament = form.optional("tournament", parse_integer<std::int32_t>);
  request.game = form.optional("game", parse_text);
  request.page = form.optional("page", parse_text);
  return request;
}

}  // namespace tovrel::player::api::v1
